#include "platform/SystemClock.h"

namespace norvell {

LocalMoment SystemClock::LocalAt(std::chrono::system_clock::time_point instant)
{
    // Whole seconds, rounded down: 23:59:59.999 is still 23:59:59 of that day.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(instant));
    LocalMoment local;
    localtime_r(&seconds, &local.Fields);
    local.OffsetMinutes = local.Fields.tm_gmtoff / 60;
    return local;
}

LocalDateTime SystemClock::LocalParts(std::chrono::system_clock::time_point instant)
{
    const std::tm t = LocalAt(instant).Fields;
    // A leap second (60) would not fit two BCD digits of a valid time.
    return {{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday}, {t.tm_hour, t.tm_min, t.tm_sec > 59 ? 59 : t.tm_sec}};
}

}  // namespace norvell
