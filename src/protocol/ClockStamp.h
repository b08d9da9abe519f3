#pragma once

#include <array>
#include <cstdint>

#include "protocol/Clock.h"

namespace norvell {

// Two decimal digits packed into one byte: 59 -> 0x59. Only 0..99 are passed.
std::uint8_t ToBcd(std::uint8_t value);

// Modified Julian Date as the box counts it: 13 October 1993 is 49273. The sum
// wraps at 16 bits, so 23 April 2038 comes out as 0; the box expects exactly that.
std::uint16_t DateToMjd(int year, int month, int day);

using ClockStampBytes = std::array<std::uint8_t, 8>;

// 02 03 SS MM HH D0 D1 03: seconds, minutes, hours in BCD, then the MJD low byte first.
ClockStampBytes ClockStamp(const CalendarDate& date, const TimeOfDay& time);

// The stamp of this moment, from one reading of the clock.
ClockStampBytes ClockStamp(Clock& clock);

}  // namespace norvell
