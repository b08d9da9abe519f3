#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <pthread.h>

namespace norvell::line {

// A line's blocking writes, as the watch sees them.
struct WatchedWrite {
    pthread_t Writer{};
    // Steady-clock ticks when the write in progress began; 0 while none is.
    std::atomic<std::int64_t> Since{0};
    std::atomic<bool> Abort{false};
};

// One thread for the whole process ends blocking writes early with a
// thread-directed signal: a write that has lasted a whole write time-out, so a
// line that takes nothing is seen, and one whose line is to stop. It runs only
// while lines are open and wakes about once a time-out, however many there are.
class WriteWatch {
public:
    // The shortest sleep between two looks.
    static constexpr int TickMs = 50;

    // The calling thread becomes the line's writer.
    static void Add(WatchedWrite& write);
    static void Remove(WatchedWrite& write);
    // Any thread: the write in progress, if any, ends now.
    static void Interrupt(WatchedWrite& write);

    static void Begin(WatchedWrite& write)
    {
        write.Since.store(std::chrono::steady_clock::now().time_since_epoch().count() | 1, std::memory_order_relaxed);
    }
    static void End(WatchedWrite& write) { write.Since.store(0, std::memory_order_relaxed); }
};

}  // namespace norvell::line
