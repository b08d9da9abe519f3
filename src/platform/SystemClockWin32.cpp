// The local time from Windows itself: the C runtime's localtime reads TZ in a
// format of its own.
#include "platform/SystemClock.h"

#include <windows.h>

namespace norvell {

LocalMoment SystemClock::LocalAt(std::chrono::system_clock::time_point instant)
{
    // FILETIME counts 100 ns from 1601; the system clock counts from 1970.
    constexpr long long From1601 = 116444736000000000LL;
    const auto seconds = std::chrono::floor<std::chrono::seconds>(instant.time_since_epoch()).count();
    const long long ticks = seconds * 10000000LL + From1601;
    FILETIME file {static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc {}, t {};
    if (!FileTimeToSystemTime(&file, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &t))
        GetLocalTime(&t);
    LocalMoment local;
    local.Fields.tm_year = t.wYear - 1900;
    local.Fields.tm_mon = t.wMonth - 1;
    local.Fields.tm_mday = t.wDay;
    local.Fields.tm_hour = t.wHour;
    local.Fields.tm_min = t.wMinute;
    local.Fields.tm_sec = t.wSecond;
    // The local fields read as UTC, less the true instant: the zone's offset then. It
    // also fills in the day of the week and of the year, for strftime.
    std::tm asUtc = local.Fields;
    local.OffsetMinutes = static_cast<long>((_mkgmtime(&asUtc) - static_cast<std::time_t>(seconds)) / 60);
    local.Fields.tm_wday = asUtc.tm_wday;
    local.Fields.tm_yday = asUtc.tm_yday;
    local.Fields.tm_isdst = -1;
    return local;
}

LocalDateTime SystemClock::LocalParts(std::chrono::system_clock::time_point instant)
{
    const std::tm t = LocalAt(instant).Fields;
    return {{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday}, {t.tm_hour, t.tm_min, t.tm_sec}};
}

}  // namespace norvell
