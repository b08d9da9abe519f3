// The local time from Windows itself: the C runtime's localtime reads TZ in a
// format of its own.
#include "platform/SystemClock.h"

#include <windows.h>

namespace norvell {

CalendarDate SystemClock::LocalDate()
{
    SYSTEMTIME t {};
    GetLocalTime(&t);
    return {t.wYear, t.wMonth, t.wDay};
}

TimeOfDay SystemClock::LocalTime()
{
    SYSTEMTIME t {};
    GetLocalTime(&t);
    return {t.wHour, t.wMinute, t.wSecond};
}

}  // namespace norvell
