#pragma once

#include <chrono>
#include <ctime>
#include <mutex>

namespace norvell::line {

// A line's blocking writes and reads, as their watch sees them: one kernel timer per
// line that signals the line's own thread.
struct WatchedCall {
    timer_t Timer{};
    bool HasTimer = false;
    // Orders the beginning and end of a call against a stop from another thread.
    std::mutex Lock;
    bool InCall = false;
    bool Abort = false;
    bool Armed = false;  // the timer may still fire: a call's limit, left armed after its end
};

// Ends a line's blocking calls early with a thread-directed signal: one that has
// lasted its whole limit (a write that the line has not taken in a write time-out,
// a box silent for longer), and one whose line is to stop. The kernel's own timer
// sends it, so no thread wakes for a call that ends in time, however many lines
// there are.
class CallWatch {
public:
    // A stopped call is signalled this often until it has ended: the first signal
    // may come just before the call begins.
    static constexpr int RepeatMs = 50;

    // The calling thread becomes the line's caller. Raises std::system_error when
    // the system has no timer left for it.
    static void Add(WatchedCall& call);
    static void Remove(WatchedCall& call);
    // Any thread: the call in progress, if any, ends now, and so does every later one.
    static void Interrupt(WatchedCall& call);
    // The caller's thread, with no call in progress: later calls run again (a line
    // kept open from one session to the next).
    static void Resume(WatchedCall& call);

    // Marks a call as begun, to be ended after limit; false when the line is to stop,
    // and the call must not begin.
    [[nodiscard]] static bool Begin(WatchedCall& call, std::chrono::milliseconds limit);
    // The call has ended. Its limit is left armed, costing nothing: the next call's
    // Begin sets it anew, and a signal that comes between two calls lands in the
    // line's own code, which ends no call.
    static void End(WatchedCall& call);
    // No call follows soon (the line goes back to its event loop, or closes): a limit
    // still armed is let go, as its signal would end some other wait of the thread.
    static void Rest(WatchedCall& call);
};

}  // namespace norvell::line
