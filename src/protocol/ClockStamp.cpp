/*
 * Packs a date and time into the eight-byte stamp, with the date as a day count and the time as
 * BCD.
 */
#include "protocol/ClockStamp.h"

namespace norvell {

std::uint8_t ToBcd(std::uint8_t value)
{
    return static_cast<std::uint8_t>((value / 10) * 16 + value % 10);
}

std::uint16_t DateToMjd(int year, int month, int day)
{
    const int y = year - 1900;
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // last: 1 January 2024 gives a = 44925, b = 428 and the sum 60310.
    const int l = (month == 1 || month == 2) ? 1 : 0;
    // Conversions to int truncate toward zero, as the formula asks.
    const int a = static_cast<int>((y - l) * 365.25);
    const int b = static_cast<int>((month + 1 + 12 * l) * 30.6001);
    return static_cast<std::uint16_t>(14956 + day + a + b);
}

ClockStampBytes ClockStamp(const CalendarDate& date, const TimeOfDay& time)
{
    const std::uint16_t mjd = DateToMjd(date.Year, date.Month, date.Day);
    // Day 49273 is 0xC079, so it goes out as 79 C0.
    return {0x02,
            0x03,
            ToBcd(static_cast<std::uint8_t>(time.Second)),
            ToBcd(static_cast<std::uint8_t>(time.Minute)),
            ToBcd(static_cast<std::uint8_t>(time.Hour)),
            static_cast<std::uint8_t>(mjd & 0xFF),
            static_cast<std::uint8_t>(mjd >> 8),
            0x03};
}

ClockStampBytes ClockStamp(Clock& clock)
{
    const LocalDateTime now = clock.LocalNow();
    return ClockStamp(now.Date, now.Time);
}

}  // namespace norvell
