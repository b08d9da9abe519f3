#pragma once

#include <chrono>
#include <ctime>
#include <functional>

#include "protocol/Clock.h"

namespace norvell {

// A moment as the system's time zone has it: its calendar fields (for strftime), and
// the zone's offset from UTC at that moment, summer time included.
struct LocalMoment {
    std::tm Fields{};
    long OffsetMinutes = 0;
};

// The machine's local calendar date and time of day: the one local clock of the
// programs (the clock stamp, the records' times, the log's daily names).
class SystemClock : public Clock {
public:
    using Source = std::function<std::chrono::system_clock::time_point()>;

    SystemClock() = default;
    // Reads the instant from source instead of the system: tests place it at midnight.
    explicit SystemClock(Source source) : Now(std::move(source)) {}

    LocalDateTime LocalNow() override { return LocalParts(Now ? Now() : std::chrono::system_clock::now()); }

    // The local date and time of day of one instant, as the system's time zone has it.
    static LocalDateTime LocalParts(std::chrono::system_clock::time_point instant);
    // The same moment whole, in whole seconds rounded down.
    static LocalMoment LocalAt(std::chrono::system_clock::time_point instant);

private:
    Source Now;
};

}  // namespace norvell
