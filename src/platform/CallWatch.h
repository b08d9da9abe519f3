#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <pthread.h>

namespace norvell::line {

// A line's blocking writes and reads, as the watch sees them.
struct WatchedCall {
    pthread_t Writer{};
    // Steady-clock ticks when the call in progress began; 0 while none is.
    std::atomic<std::int64_t> Since{0};
    std::atomic<bool> Abort{false};
};

// One thread for the whole process ends blocking calls early with a
// thread-directed signal: a write or read that has lasted a whole write time-out,
// so a line that takes nothing or a box that says nothing is seen, and one whose
// line is to stop. It runs only
// while lines are open and wakes about once a time-out, however many there are.
class CallWatch {
public:
    // The shortest sleep between two looks.
    static constexpr int TickMs = 50;

    // The calling thread becomes the line's writer.
    static void Add(WatchedCall& write);
    static void Remove(WatchedCall& write);
    // Any thread: the call in progress, if any, ends now, and so does every later one.
    static void Interrupt(WatchedCall& write);

    // Marks a call as begun; false when the line is to stop, and the call must not
    // begin. Ordered against Interrupt: either it sees this call or this sees Abort.
    [[nodiscard]] static bool Begin(WatchedCall& call)
    {
        call.Since.store(std::chrono::steady_clock::now().time_since_epoch().count() | 1);
        if (!call.Abort.load())
            return true;
        End(call);
        return false;
    }
    static void End(WatchedCall& call) { call.Since.store(0, std::memory_order_relaxed); }
};

}  // namespace norvell::line
