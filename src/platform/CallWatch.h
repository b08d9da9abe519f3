#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <pthread.h>

namespace norvell::line {

// A line's blocking writes, reads and waits, as the watch sees them.
struct WatchedCall {
    pthread_t Caller{};
    // Steady-clock ticks at which the call in progress is ended; 0 while none is.
    std::atomic<std::int64_t> Until{0};
    std::atomic<bool> Abort{false};
};

// One thread for the whole process ends blocking calls early with a
// thread-directed signal: a call that has lasted its whole limit (a write that the
// line has not taken in a write time-out, a box silent for longer), and one whose
// line is to stop. It runs only while lines are open and wakes about once a write
// time-out, however many there are.
class CallWatch {
public:
    // The shortest sleep between two looks.
    static constexpr int TickMs = 50;

    // The calling thread becomes the line's caller.
    static void Add(WatchedCall& call);
    static void Remove(WatchedCall& call);
    // Any thread: the call in progress, if any, ends now, and so does every later one.
    static void Interrupt(WatchedCall& call);
    // The caller's thread, with no call in progress: later calls run again (a line
    // kept open from one session to the next).
    static void Resume(WatchedCall& call) { call.Abort.store(false); }

    // Marks a call as begun, to be ended after limit; false when the line is to stop,
    // and the call must not begin. Ordered against Interrupt: either it sees this
    // call or this sees Abort.
    [[nodiscard]] static bool Begin(WatchedCall& call, std::chrono::milliseconds limit)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        call.Until.store(until.time_since_epoch().count() | 1);
        if (!call.Abort.load())
            return true;
        End(call);
        return false;
    }
    static void End(WatchedCall& call) { call.Until.store(0, std::memory_order_relaxed); }
    // Marks a call that must run even on a line that is to stop (its close), to be
    // ended after limit; the watch looks at once.
    static void BeginClose(WatchedCall& call, std::chrono::milliseconds limit);
};

}  // namespace norvell::line
