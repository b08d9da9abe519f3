#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace norvell::test {

// What keeps the test's own thread serving while it waits: the Qt event loop in
// the window's tests, the sessions' front end in the others.
inline std::function<void()>& PumpHook()
{
    static std::function<void()> hook;
    return hook;
}

inline void Pump()
{
    if (PumpHook())
        PumpHook()();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Keeps serving until done() holds or the time runs out.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        Pump();
    }
    return true;
}

// Keeps serving for ms.
inline void Pause(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    WaitFor([&] { return std::chrono::steady_clock::now() >= end; }, ms + 1000);
}

inline long long MillisSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace norvell::test
