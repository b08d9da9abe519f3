#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace asio {
class io_context;
}

namespace norvell::load {

// A call waiting for its time, on the station's thread.
class Alarm {
public:
    virtual ~Alarm() = default;
    // then is called after delay, in place of any call still waiting.
    virtual void Set(std::chrono::milliseconds delay, std::function<void()> then) = 0;
    // The call waiting is never made.
    virtual void Cancel() = 0;
};

// The station's sense of time: a real one on the station's event loop, a fake one in
// the tests of its rules, which move it on by hand.
class Clockwork {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~Clockwork() = default;
    virtual Clock::time_point Now() = 0;
    // The wall clock, for the times that records carry.
    virtual std::chrono::system_clock::time_point Wall() = 0;
    virtual std::unique_ptr<Alarm> NewAlarm() = 0;
};

// The real one: the system's clocks, and alarms on an Asio event loop.
class AsioClockwork : public Clockwork {
public:
    explicit AsioClockwork(asio::io_context& context) : Context(context) {}
    Clock::time_point Now() override { return Clock::now(); }
    std::chrono::system_clock::time_point Wall() override { return std::chrono::system_clock::now(); }
    std::unique_ptr<Alarm> NewAlarm() override;

private:
    asio::io_context& Context;
};

}  // namespace norvell::load
