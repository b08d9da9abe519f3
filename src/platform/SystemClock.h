#pragma once

#include <chrono>
#include <functional>

#include "protocol/Clock.h"

namespace norvell {

// The machine's local calendar date and time of day.
class SystemClock : public Clock {
public:
    using Source = std::function<std::chrono::system_clock::time_point()>;

    SystemClock() = default;
    // Reads the instant from source instead of the system: tests place it at midnight.
    explicit SystemClock(Source source) : Now(std::move(source)) {}

    LocalDateTime LocalNow() override { return LocalParts(Now ? Now() : std::chrono::system_clock::now()); }

    // The local date and time of day of one instant, as the system's time zone has it.
    static LocalDateTime LocalParts(std::chrono::system_clock::time_point instant);

private:
    Source Now;
};

}  // namespace norvell
