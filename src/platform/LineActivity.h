#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace norvell {

// When a box is given up on (--timeout): after that many seconds in which the box
// asked for nothing and the line took nothing, saying which of the two it was.
//
// - Only a whole request counts as the box asking: noise, or an STX followed by
//   bytes that make no request, does not. While output waits for the line, asking
//   counts for nothing either: a box that repeats its request but never reads is
//   stuck however often it asks.
// - Where the driver counts its output queue (a serial port), the line moves only
//   while that queue shrinks: bytes the driver accepts into a queue that does not
//   go down have not crossed the wire.
// - Where it does not (a pseudo-terminal), a byte the driver took counts as moving
//   until the line's speed has carried it, reckoned at most a driver's buffer
//   (UncountedQueueLimit) ahead, so a long block on a slow line is no silence and a
//   box that falls silent after a fast transfer is still timed out soon after the
//   limit. A whole request shows that what went out before has arrived; a driver
//   that takes nothing offered for a whole write time-out shows it holds bytes that
//   do not move, so the reckoning ends at its last take.
// - Bytes from the box that wait unread when the limit passes, while nothing waits
//   to go out, get one second to be read first; if they make no request, the
//   time-out stands.
// - A judgement that comes more than a second after the one before (or after the
//   open) means the loader itself was held (stopped, or the machine asleep): nothing
//   is given up on for a second, so what the box sent or the line did meanwhile is
//   seen first.
//
// Any thread; the clock is injected so that the cases can be replayed in fake time.
class LineActivity {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    enum class Verdict { Active, NoRequest, LineStuck };

    explicit LineActivity(Clock clock = {});

    // The line was opened at bitsPerSecond: everything starts again from now. A
    // driver known to count its queue is trusted from the start: a fast line empties
    // it before anyone looks, which must not pass for a driver that cannot count.
    void Opened(std::int32_t bitsPerSecond, bool countsQueue = false);
    // A whole request frame arrived.
    void RequestHeard();
    // The driver accepted n bytes.
    void Took(std::size_t n);
    // The driver took nothing offered to it for a whole write time-out.
    void Refused();
    // The loader holds bytes, or is handing them over, that the driver has not taken.
    void LoaderWaiting(bool waiting);
    // The driver's count of its output queue; negative where it cannot tell. A
    // pseudo-terminal always says 0, so only a count above 0 shows the driver counts.
    void QueueSampled(int queued);

    // Whether to give up now on a limit of limit, asked regularly (every 100 ms);
    // inputWaiting: bytes from the box wait unread.
    Verdict Judge(std::chrono::milliseconds limit, bool inputWaiting);
    // Bytes wait for the line to take them.
    bool OutputWaiting() const;

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    TimePoint Now() const;
    TimePoint LastActivity() const;
    bool Stuck() const;
    // How long the line takes to carry bytes at its speed.
    std::chrono::steady_clock::duration Wire(std::size_t bytes) const;

    Clock ClockSource;
    mutable std::mutex Lock;
    std::int32_t Speed = 115200;
    TimePoint HeardAt{}, MovedUntil{}, LastTakeAt{}, QueueMovedAt{};
    bool Counted = false;  // the driver counts its queue: known, or it has reported a count above 0
    int Expected = 0;  // the queue as it would be had the line taken nothing since the last sample
    int Queued = 0;
    bool Holding = false;
    TimePoint LastJudged{}, HeldUntil{}, GraceFor{}, GraceUntil{};
};

}  // namespace norvell
