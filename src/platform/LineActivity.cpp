#include "platform/LineActivity.h"

#include <algorithm>

namespace norvell {

namespace {

constexpr std::chrono::seconds Grace{1};
// A judgement later than that after the one before: the loader was held.
constexpr std::chrono::seconds HeldGap{1};

}  // namespace

LineActivity::LineActivity(Clock clock) : ClockSource(std::move(clock))
{
    Opened(Speed);
}

LineActivity::TimePoint LineActivity::Now() const
{
    return ClockSource ? ClockSource() : std::chrono::steady_clock::now();
}

void LineActivity::Carry(TimePoint now, std::size_t bytes)
{
    const std::int64_t bitsPerSecond = Speed > 0 ? Speed : 115200;
    const auto wire = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::nanoseconds(static_cast<std::int64_t>(bytes) * 10 * 1000000000 / bitsPerSecond));
    MovedUntil = std::max(now, MovedUntil) + wire;
}

void LineActivity::Opened(std::int32_t bitsPerSecond, Queue queue)
{
    const TimePoint now = Now();
    std::lock_guard<std::mutex> guard(Lock);
    Speed = bitsPerSecond;
    HeardAt = now;
    MovedUntil = QueueMovedAt = TimePoint{};
    Kind = queue;
    Counted = queue == Queue::Counted || queue == Queue::CountedThenFar;
    Holding = false;
    Expected = Queued = 0;
    // A loader held before its first judgement is held all the same.
    LastJudged = now;
    HeldUntil = GraceFor = GraceUntil = TimePoint{};
}

bool LineActivity::Stuck() const
{
    return Holding || (Counted && Queued > 0);
}

void LineActivity::RequestHeard()
{
    const TimePoint now = Now();
    std::lock_guard<std::mutex> guard(Lock);
    if (Stuck())
        return;
    HeardAt = now;
    // The box asks only for what it wants next: what went out before has arrived.
    MovedUntil = std::min(MovedUntil, now);
}

void LineActivity::Took(std::size_t n)
{
    if (n == 0)
        return;
    const TimePoint now = Now();
    std::lock_guard<std::mutex> guard(Lock);
    Expected += static_cast<std::int64_t>(n);
    if (!Counted)
        Carry(now, n);
}

void LineActivity::LoaderWaiting(bool waiting)
{
    std::lock_guard<std::mutex> guard(Lock);
    Holding = waiting;
}

void LineActivity::QueueSampled(int queued)
{
    const TimePoint now = Now();
    std::lock_guard<std::mutex> guard(Lock);
    if (queued > 0 && Kind == Queue::Unknown)
        Counted = true;
    if (!Counted) {
        Expected = 0;
        return;
    }
    const std::int64_t count = std::max(queued, 0);
    if (count < Expected) {
        QueueMovedAt = now;
        if (Kind == Queue::CountedThenFar)
            Carry(now, static_cast<std::size_t>(Expected - count));
    }
    Expected = Queued = count;
}

LineActivity::TimePoint LineActivity::LastActivity() const
{
    return std::max({HeardAt, MovedUntil, QueueMovedAt});
}

bool LineActivity::OutputWaiting() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return Stuck();
}

LineActivity::Verdict LineActivity::Judge(std::chrono::milliseconds limit, bool inputWaiting)
{
    const TimePoint now = Now();
    std::lock_guard<std::mutex> guard(Lock);
    if (now - LastJudged > HeldGap)
        HeldUntil = now + Grace;
    LastJudged = now;
    if (now < HeldUntil)
        return Verdict::Active;
    const TimePoint last = LastActivity();
    if (now - last <= limit)
        return Verdict::Active;
    const bool stuck = Stuck();
    // Bytes the loader itself leaves unread while output waits are no sign of a box.
    if (!stuck && inputWaiting && last != GraceFor) {
        GraceFor = last;
        GraceUntil = now + Grace;
        return Verdict::Active;
    }
    if (last == GraceFor && now < GraceUntil)
        return Verdict::Active;
    return stuck ? Verdict::LineStuck : Verdict::NoRequest;
}

}  // namespace norvell
