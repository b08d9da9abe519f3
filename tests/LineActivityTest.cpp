// The time-out rule replayed in fake time: each case plays a box, a driver and the
// loader's watch (a judgement every 100 ms) against LineActivity, in milliseconds.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>

#include "platform/LineActivity.h"

namespace norvell {
namespace {

using namespace std::chrono_literals;
using Verdict = LineActivity::Verdict;
using Ms = std::chrono::milliseconds;
using Queue = LineActivity::Queue;

const char* Name(Verdict v)
{
    return v == Verdict::Active ? "Active" : v == Verdict::NoRequest ? "NoRequest" : "LineStuck";
}

// The watch's side: the clock moves on in steps of 1 ms, judged every 100 ms unless
// the loader is held; the first verdict that gives up is kept, with its time.
struct World {
    explicit World(std::int32_t baud, Ms limit, LineActivity::Queue queue = LineActivity::Queue::Unknown) : Limit(limit)
    {
        Activity.Opened(baud, queue);
    }

    std::chrono::steady_clock::time_point Now{std::chrono::seconds(1000)};
    LineActivity Activity{[this] { return Now; }};
    Ms Limit;
    bool InputWaiting = false;
    Ms Elapsed{0};
    Ms MarkedAt{0};
    bool Marked = false;
    std::optional<Verdict> GaveUp;
    Ms GaveUpAt{0};
    bool GaveUpBeforeTheMark = false;

    bool Over() const { return GaveUp.has_value(); }
    // From here on the case counts: the box fell silent, or the wire stopped.
    void Mark()
    {
        MarkedAt = Elapsed;
        Marked = true;
    }
    void Advance(Ms span, bool judged = true)
    {
        for (Ms step{0}; step < span && !Over(); ++step) {
            Now += 1ms;
            Elapsed += 1ms;
            if (!judged || Elapsed.count() % 100 != 0)
                continue;
            const Verdict v = Activity.Judge(Limit, InputWaiting);
            if (v != Verdict::Active) {
                GaveUp = v;
                GaveUpAt = Elapsed - MarkedAt;
                GaveUpBeforeTheMark = !Marked;
            }
        }
    }
    // The loader is held (stopped, or the machine asleep) for span: nothing is judged;
    // with unread, the box's bytes wait unread meanwhile.
    void Held(Ms span, bool unread)
    {
        InputWaiting = unread;
        Advance(span, false);
    }
    // Bytes the driver takes as soon as the loader hands them over.
    void Hand(std::size_t n)
    {
        Activity.LoaderWaiting(true);
        Activity.Took(n);
        Activity.LoaderWaiting(false);
    }
    // A request and a reply that the line takes at once (the driver says nothing of its queue).
    void AskAndTake(std::size_t reply)
    {
        Activity.RequestHeard();
        Hand(reply);
    }
    // The box asks again every 200 ms, the driver's queue as it is, until given up on.
    void AskAgainAndAgain(int queued)
    {
        while (!Over() && Elapsed < std::chrono::seconds(60)) {
            Activity.RequestHeard();
            Activity.QueueSampled(queued);
            Advance(200ms);
        }
    }
};

struct RuleCase {
    const char* name;
    std::int32_t baud;
    Ms limit;
    void (*play)(World&);  // plays until it gives up, or for as long as the case lasts
    std::optional<Verdict> expected;  // nothing: never gives up
    Ms earliest, latest;  // from the mark
    friend void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }
};

class LineActivityRule : public testing::TestWithParam<RuleCase> {};

TEST_P(LineActivityRule, GivesUpOnlyWhenNothingMoves)
{
    const RuleCase& c = GetParam();
    World world(c.baud, c.limit);
    c.play(world);
    if (!c.expected) {
        EXPECT_FALSE(world.Over()) << "gave up with " << Name(*world.GaveUp) << " after " << world.GaveUpAt.count() << " ms";
        return;
    }
    ASSERT_TRUE(world.Over()) << "never gave up";
    EXPECT_FALSE(world.GaveUpBeforeTheMark) << "gave up with " << Name(*world.GaveUp) << " while the box was still busy";
    EXPECT_EQ(Name(*world.GaveUp), std::string(Name(*c.expected)));
    EXPECT_GE(world.GaveUpAt.count(), c.earliest.count());
    EXPECT_LE(world.GaveUpAt.count(), c.latest.count());
}

// The 8250's case: a block goes out, the driver's queue shrinking as the wire takes
// it, then the far end stops reading at the mark; the driver still accepts a small
// chunk a second into its buffer, which does not make the queue go down.
void StalledCountingDriver(World& w)
{
    const int chunk = 2304;  // 20 ms of line at 115200
    int queued = 0;
    w.Activity.RequestHeard();
    for (int i = 0; i < 50; ++i) {
        w.Hand(chunk);
        queued += chunk;
        for (int ms = 0; ms < 20; ++ms) {
            queued = std::max(0, queued - 11);
            w.Activity.QueueSampled(queued);
            w.Advance(1ms);
        }
    }
    w.Mark();
    while (!w.Over() && w.Elapsed < 60s) {
        w.Activity.LoaderWaiting(true);
        w.Activity.Took(230);
        queued += 230;
        w.Activity.QueueSampled(queued);
        w.Advance(1000ms);
    }
}

// Line time of bytes at baud, 10 bits a byte.
Ms WireMs(std::size_t bytes, std::int32_t baud)
{
    return Ms(static_cast<std::int64_t>(bytes) * 10 * 1000 / baud);
}

// A pseudo-terminal with a box behind it that reads at the line's pace, as the
// simulator paced at baud does: the driver holds 16 KiB, says nothing of its queue,
// and lets the writer in again only once 3.5 KiB are free (Linux's wakes the writer
// so: at 19200 bit/s it takes nothing for almost 2 s at a time). The loader hands
// each block over as the driver takes it, waiting meanwhile; the box asks for the
// next block once it has read the last. readBlocks: how many blocks the box reads
// whole; then it reads stopAfter bytes more of the next and falls silent (the mark).
void PacedPty(World& w, std::int32_t baud, std::size_t block, int readBlocks, std::size_t stopAfter)
{
    constexpr std::size_t Holds = 16384, Wakes = 3584;
    std::size_t inDriver = 0, toHand = 0, readOfBlock = 0;
    std::int64_t readMilliBytes = 0;  // the box's reading, in thousandths of a byte
    bool reading = true;
    int blocksRead = 0;
    const auto ask = [&] {
        w.Activity.RequestHeard();
        toHand = block;
        readOfBlock = 0;
        w.Activity.LoaderWaiting(true);
    };
    ask();
    while (!w.Over() && w.Elapsed < 120s) {
        if (toHand > 0 && (inDriver == 0 || Holds - inDriver >= Wakes)) {
            const std::size_t n = std::min(toHand, Holds - inDriver);
            w.Activity.Took(n);
            inDriver += n;
            toHand -= n;
            if (toHand == 0)
                w.Activity.LoaderWaiting(false);
        }
        if (reading) {
            readMilliBytes += baud / 10;
            const std::size_t n = std::min<std::size_t>(inDriver, static_cast<std::size_t>(readMilliBytes / 1000));
            readMilliBytes -= static_cast<std::int64_t>(n) * 1000;
            inDriver -= n;
            readOfBlock += n;
            if (blocksRead == readBlocks && readOfBlock >= stopAfter) {
                reading = false;
                w.Mark();
            } else if (readOfBlock == block) {
                ++blocksRead;
                if (blocksRead == readBlocks && stopAfter == 0) {
                    reading = false;
                    w.Mark();
                } else
                    ask();
            }
        }
        w.Advance(1ms);
        if (!reading && w.Elapsed - w.MarkedAt > 60s)
            break;
    }
}

// A TCP socket to a serial server whose own line runs at baud: the socket takes a
// whole block at once and the peer acknowledges it before the next sample, so the
// queue says 0; the far line carries the block at its pace, then the box asks for the
// next. After blocks blocks the box falls silent (the mark).
void SocketToSlowLine(World& w, std::int32_t baud, std::size_t block, int blocks)
{
    for (int i = 0; i < blocks && !w.Over(); ++i) {
        w.Activity.RequestHeard();
        w.Hand(block);
        w.Advance(50ms);
        w.Activity.QueueSampled(0);
        w.Advance(WireMs(block, baud) - 50ms);
    }
    w.Mark();
    w.Advance(60s);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineActivityRule,
    testing::Values(
        // Bytes that make no request, read as they come, every 20 ms.
        RuleCase{"Noise", 115200, 1000ms,
                 [](World& w) {
                     w.Mark();
                     w.Advance(20s);
                 },
                 Verdict::NoRequest, 1000ms, 1200ms},
        // Bytes that came but wait unread when the limit passes get a second to be read.
        RuleCase{"UnreadBytesGetASecond", 115200, 1000ms,
                 [](World& w) {
                     w.Mark();
                     w.Advance(500ms);
                     w.InputWaiting = true;
                     w.Advance(20s);
                 },
                 Verdict::NoRequest, 2000ms, 2200ms},
        // A whole request every 800 ms, each answered at once, within a limit of 1 s:
        // never given up on; once it falls silent, given up on a limit later.
        RuleCase{"TricklingBox", 115200, 1000ms,
                 [](World& w) {
                     for (int i = 0; i < 25; ++i) {
                         w.AskAndTake(64);
                         w.Advance(800ms);
                     }
                     w.AskAndTake(64);
                     w.Mark();
                     w.Advance(10s);
                 },
                 Verdict::NoRequest, 1000ms, 1200ms},
        // A megabyte in 32 blocks as fast as a pseudo-terminal takes it, then silence:
        // the line's nominal speed would hold the loader for 90 s more; each request
        // shows that the block before has arrived, so only the last block's line
        // time (2.8 s) is waited for beyond the limit.
        RuleCase{"FastLineThenSilence", 115200, 1000ms,
                 [](World& w) {
                     for (int i = 0; i < 32; ++i) {
                         w.AskAndTake(32768);
                         w.Advance(10ms);
                     }
                     w.Mark();
                     w.Advance(20s);
                 },
                 Verdict::NoRequest, 1000ms, 4000ms},
        // A block that takes 17 s to cross a slow line that does not count its queue is no silence.
        RuleCase{"LongBlockOnASlowLine", 9600, 2000ms,
                 [](World& w) {
                     w.AskAndTake(16000);
                     w.Advance(17s);
                 },
                 std::nullopt, 0ms, 0ms},
        // The loader is held for 3 s while the box's request waits unread: it is read
        // and answered once the loader runs again, not taken for silence.
        RuleCase{"StoppedLoaderWithARequestWaiting", 115200, 2000ms,
                 [](World& w) {
                     w.AskAndTake(4);
                     w.Advance(500ms);
                     w.Held(3s, true);
                     w.Advance(150ms);
                     w.InputWaiting = false;
                     w.AskAndTake(1000);
                     w.Advance(1500ms);
                 },
                 std::nullopt, 0ms, 0ms},
        // Held straight after the open, before the watch first looked, with nothing
        // left unread: the box's next request, once the loader runs again, is in time.
        RuleCase{"StoppedBeforeTheFirstJudgement", 115200, 2000ms,
                 [](World& w) {
                     w.AskAndTake(4);
                     w.AskAndTake(1000);
                     w.Held(3s, false);
                     w.Advance(300ms);
                     w.AskAndTake(1000);
                     w.Advance(1500ms);
                 },
                 std::nullopt, 0ms, 0ms},
        // The same, but what waited was noise: the grace passes, the time-out stands.
        RuleCase{"StoppedLoaderWithNoiseWaiting", 115200, 2000ms,
                 [](World& w) {
                     w.AskAndTake(4);
                     w.Advance(500ms);
                     w.Held(3s, true);
                     w.Mark();
                     w.Advance(150ms);
                     w.InputWaiting = false;
                     w.Advance(10s);
                 },
                 Verdict::NoRequest, 1000ms, 2100ms},
        // Given up on a limit after the wire stopped, not once the driver's buffer is
        // full (23 to 25 s at 115200, 66 to 69 s at 9600 before).
        RuleCase{"StalledDriverThatCountsItsQueue", 115200, 5000ms, StalledCountingDriver, Verdict::LineStuck, 5000ms, 5100ms},
        // A serial driver whose fast line empties its queue before anyone looks still
        // counts: once the wire stops, the bytes it took before are no movement.
        RuleCase{"StalledFastSerialLine", 115200, 5000ms,
                 [](World& w) {
                     w.Activity.Opened(115200, Queue::Counted);
                     w.Activity.RequestHeard();
                     for (int i = 0; i < 500; ++i) {
                         w.Hand(230);
                         w.Activity.QueueSampled(0);
                         w.Advance(2ms);
                     }
                     w.Mark();
                     int queued = 0;
                     while (!w.Over() && w.Elapsed < 60s) {
                         w.Activity.LoaderWaiting(true);
                         w.Activity.Took(230);
                         queued += 230;
                         w.Activity.QueueSampled(queued);
                         w.Advance(1000ms);
                     }
                 },
                 Verdict::LineStuck, 5000ms, 5200ms},
        // A pseudo-terminal takes what fits (18 KiB), then nothing: the bytes it took
        // count as moving for their line time (19.2 s at 9600), then the limit runs.
        // Taking nothing for a while is no sign of a stall: a pseudo-terminal read at
        // 9600 bit/s lets its writer in only every 3.7 s.
        RuleCase{"StalledDriverThatDoesNotCount", 9600, 3000ms,
                 [](World& w) {
                     w.Activity.RequestHeard();
                     w.Activity.LoaderWaiting(true);
                     w.Activity.Took(18432);
                     w.Mark();
                     w.Advance(60s);
                 },
                 Verdict::LineStuck, 22200ms, 22400ms},
        // A box that asks for the same block every 200 ms but reads nothing: the replies
        // wait in a queue that does not go down, and asking counts for nothing then.
        RuleCase{"BoxRepeatsItsRequestButNeverReads", 115200, 3000ms,
                 [](World& w) {
                     w.Activity.RequestHeard();
                     w.Hand(4096);
                     w.Activity.QueueSampled(4096);
                     w.Mark();
                     w.AskAgainAndAgain(4096);
                 },
                 // the first chunk, before the driver showed that it counts, is reckoned at the line's speed
                 Verdict::LineStuck, 3000ms, 3600ms},
        // The same on a pseudo-terminal: the replies wait in the loader, and the 18 KiB
        // the driver took count for their line time (1.6 s) only.
        RuleCase{"BoxRepeatsItsRequestOnAPseudoTerminal", 115200, 3000ms,
                 [](World& w) {
                     w.Activity.RequestHeard();
                     w.Activity.LoaderWaiting(true);
                     w.Activity.Took(18432);
                     w.Advance(1000ms);
                     w.Mark();
                     w.AskAgainAndAgain(0);
                 },
                 Verdict::LineStuck, 3500ms, 3800ms},
        // A counting driver whose queue keeps going down, for longer than the limit
        // and with no request meanwhile, is moving.
        RuleCase{"SlowLineThatCountsItsQueue", 9600, 2000ms,
                 [](World& w) {
                     w.Activity.RequestHeard();
                     w.Activity.Took(512);
                     w.Activity.QueueSampled(512);
                     // The wire takes 96 bytes each 100 ms and the loader tops the queue up.
                     for (int i = 0; i < 200; ++i) {
                         w.Advance(100ms);
                         w.Hand(96);
                         w.Activity.QueueSampled(512);
                     }
                 },
                 std::nullopt, 0ms, 0ms},
        // A healthy box at 19200 bit/s asking for 32770-byte blocks (17 s each) on a
        // pseudo-terminal, with a limit of 5 s: never given up on while it reads, though
        // the driver takes nothing for 1.9 s at a time and its last take leaves 6 s of
        // line to go; once it falls silent after its last block, a limit later.
        RuleCase{"PacedPtyAt19200With32770ByteBlocks", 19200, 5000ms,
                 [](World& w) { PacedPty(w, 19200, 32770, 3, 0); },
                 Verdict::NoRequest, 5000ms, 5200ms},
        RuleCase{"PacedPtyAt9600With32770ByteBlocks", 9600, 5000ms,
                 [](World& w) { PacedPty(w, 9600, 32770, 2, 0); },
                 Verdict::NoRequest, 5000ms, 5200ms},
        // It stops reading half way through a block: the driver's bytes count for
        // their line time, the loader waits on what the driver will not take, and the
        // line is given up on no later than a block's line time after the limit.
        RuleCase{"PacedPtyBoxStopsReadingMidBlock", 19200, 5000ms,
                 [](World& w) { PacedPty(w, 19200, 32770, 1, 10000); },
                 Verdict::LineStuck, 5000ms, 5000ms + WireMs(32770, 19200)},
        // A TCP socket to a serial server at 19200: the peer has every block at once,
        // its own line carries it for 17 s; the box is never given up on while it asks,
        // and a limit after its line fell silent once it does not.
        RuleCase{"SocketToA19200LineWith32770ByteBlocks", 19200, 5000ms,
                 [](World& w) {
                     w.Activity.Opened(19200, Queue::CountedThenFar);
                     SocketToSlowLine(w, 19200, 32770, 2);
                 },
                 Verdict::NoRequest, 5000ms, 5200ms},
        // The peer stops taking: what it acknowledged before counts for its line time
        // (12770 bytes, 1.1 s at 115200), then the queue that does not go down is a
        // line that takes nothing.
        RuleCase{"StalledTcpPeer", 115200, 3000ms,
                 [](World& w) {
                     w.Activity.Opened(115200, Queue::CountedThenFar);
                     w.Activity.RequestHeard();
                     w.Activity.LoaderWaiting(true);
                     w.Activity.Took(32770);
                     w.Activity.LoaderWaiting(false);
                     w.Advance(50ms);
                     w.Activity.QueueSampled(20000);
                     w.Mark();
                     while (!w.Over() && w.Elapsed < 60s) {
                         w.Advance(100ms);
                         w.Activity.QueueSampled(20000);
                         w.Activity.RequestHeard();  // asking while nothing leaves counts for nothing
                     }
                 },
                 Verdict::LineStuck, 4100ms, 4300ms}),
    [](const testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

// A new session forgets the last one: its queue, its reckoning and its grace.
TEST(LineActivity, OpenStartsAfresh)
{
    World w(9600, 1000ms);
    w.Activity.Took(4096);
    w.Activity.QueueSampled(4096);
    w.Activity.LoaderWaiting(true);
    EXPECT_TRUE(w.Activity.OutputWaiting());
    w.Held(5s, false);
    w.Activity.Opened(115200);
    EXPECT_FALSE(w.Activity.OutputWaiting());
    w.Mark();
    w.Advance(5s);
    ASSERT_TRUE(w.Over());
    EXPECT_EQ(Name(*w.GaveUp), std::string("NoRequest"));
    EXPECT_LE(w.GaveUpAt.count(), 1100);
}

}  // namespace
}  // namespace norvell
