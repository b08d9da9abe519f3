// The local time from Windows itself: the C runtime's localtime reads TZ in a
// format of its own.
#include "platform/SystemClock.h"

#include <windows.h>

namespace norvell {

LocalDateTime SystemClock::LocalParts(std::chrono::system_clock::time_point instant)
{
    // FILETIME counts 100 ns from 1601; the system clock counts from 1970.
    constexpr long long From1601 = 116444736000000000LL;
    const auto ticks = std::chrono::floor<std::chrono::duration<long long, std::ratio<1, 10000000>>>(instant.time_since_epoch()).count() + From1601;
    FILETIME file {static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc {}, t {};
    if (!FileTimeToSystemTime(&file, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &t))
        GetLocalTime(&t);
    return {{t.wYear, t.wMonth, t.wDay}, {t.wHour, t.wMinute, t.wSecond}};
}

}  // namespace norvell
