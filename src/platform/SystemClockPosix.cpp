#include "platform/SystemClock.h"

#include <ctime>

namespace norvell {

namespace {
std::tm LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts {};
    localtime_r(&now, &parts);
    return parts;
}
}  // namespace

CalendarDate SystemClock::LocalDate()
{
    const std::tm t = LocalNow();
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}

TimeOfDay SystemClock::LocalTime()
{
    const std::tm t = LocalNow();
    // A leap second (60) would not fit two BCD digits of a valid time.
    return {t.tm_hour, t.tm_min, t.tm_sec > 59 ? 59 : t.tm_sec};
}

}  // namespace norvell
