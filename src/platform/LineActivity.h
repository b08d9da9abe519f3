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
// - Where the driver counts its output queue (a serial port, a TCP socket), the line
//   moves only while that queue shrinks: bytes the driver accepts into a queue that
//   does not go down have not left.
// - Bytes that nothing counts on the rest of their way count as moving for the time
//   the line's speed needs to carry them, one after another, however many were taken
//   at once: on a pseudo-terminal every byte the driver took (it takes a whole block
//   and says 0), on a TCP socket every byte that left its queue (the peer has it, and
//   its own serial line still has to carry it). A whole request shows that what went
//   out before has arrived. So a long block on a slow line is no silence, and a box
//   that falls silent, or a line that stops, after a fast transfer is given up on no
//   later than one block's line time (32770 bytes: 34 s at 9600 bit/s) after the limit.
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
    // What the driver can tell of the bytes it took.
    enum class Queue {
        // It counts its queue, and what leaves it is on the wire (a serial driver).
        Counted,
        // It counts its queue, and what leaves it reaches a far end that still has a
        // serial line to carry it over (a TCP socket to a serial server).
        CountedThenFar,
        // It counts nothing (a pseudo-terminal; a socket where the system has no count).
        Uncounted,
        // Not known: it counts once it has reported a count above 0 (a pseudo-terminal
        // always says 0).
        Unknown,
    };

    explicit LineActivity(Clock clock = {});

    // The line was opened at bitsPerSecond: everything starts again from now. A
    // driver known to count its queue is trusted from the start: a fast line empties
    // it before anyone looks, which must not pass for a driver that cannot count.
    void Opened(std::int32_t bitsPerSecond, Queue queue = Queue::Unknown);
    // A whole request frame arrived.
    void RequestHeard();
    // The driver accepted n bytes.
    void Took(std::size_t n);
    // The loader holds bytes, or is handing them over, that the driver has not taken.
    void LoaderWaiting(bool waiting);
    // The driver's count of its output queue; negative where it cannot tell.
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
    // Bytes that nothing counts from now on: moving for as long as the line needs for them.
    void Carry(TimePoint now, std::size_t bytes);

    Clock ClockSource;
    mutable std::mutex Lock;
    std::int32_t Speed = 115200;
    TimePoint HeardAt{}, MovedUntil{}, QueueMovedAt{};
    Queue Kind = Queue::Unknown;
    bool Counted = false;  // the driver counts its queue: known, or it has reported a count above 0
    // The queue as it would be had the line taken nothing since the last sample: a
    // line that nobody samples (no --timeout) may take gigabytes meanwhile.
    std::int64_t Expected = 0;
    std::int64_t Queued = 0;
    bool Holding = false;
    TimePoint LastJudged{}, HeldUntil{}, GraceFor{}, GraceUntil{};
};

}  // namespace norvell
