/*
 * Checks the eight-byte clock stamp from its parts up: the two-digit packing, the 16-bit day
 * number, then the whole frame for one known moment. The last test goes through SystemClock with a
 * scripted time source, to show that date and time come from one reading. Its instants are derived
 * from local time parts, so no time zone is written into it.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <tuple>

#include "protocol/ClockStamp.h"
#include "platform/SystemClock.h"

using namespace norvell;
using namespace std::chrono;

namespace {

TEST(ToBcd, PacksTwoDecimalDigits)
{
    const std::pair<int, int> cases[] = {{0, 0x00}, {9, 0x09}, {10, 0x10}, {23, 0x23}, {59, 0x59}, {99, 0x99}};
    for (auto [value, bcd] : cases)
        EXPECT_EQ(ToBcd(static_cast<std::uint8_t>(value)), bcd) << value;
}

TEST(DateToMjd, KnownDates)
{
    EXPECT_EQ(DateToMjd(1993, 10, 13), 49273);
    EXPECT_EQ(DateToMjd(2000, 1, 1), 51544);
    // January and the leap day lie between: 51544 + 31 + 29 = 51604, though 2000 is a century
    // year.
    EXPECT_EQ(DateToMjd(2000, 3, 1), 51604);
    EXPECT_EQ(DateToMjd(2002, 1, 31), 52305);
    EXPECT_EQ(DateToMjd(2038, 4, 22), 65535);
    EXPECT_EQ(DateToMjd(2038, 4, 23), 0);  // the 16-bit wrap the box expects
}

// The formula against the standard library's calendar, day by day. MJD 0 is 17 November 1858.
TEST(DateToMjd, MatchesTheCalendarFrom1900To2038)
{
    const sys_days mjdEpoch = year_month_day{year{1858}, November, day{17}};
    const sys_days last = year_month_day{year{2038}, April, day{22}};
    int checked = 0;
    for (sys_days d = year_month_day{year{1900}, March, day{1}}; d <= last; d += days{1}, ++checked) {
        const year_month_day ymd{d};
        const auto expected = static_cast<std::uint16_t>((d - mjdEpoch).count());
        const auto got = DateToMjd(int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())));
        ASSERT_EQ(got, expected) << int(ymd.year()) << "-" << unsigned(ymd.month()) << "-" << unsigned(ymd.day());
    }
    // Day numbers 15079 to 65535 give 50457 rounds; the bound catches a loop that ends early or
    // never runs.
    EXPECT_GT(checked, 50000);
}

TEST(ClockStamp, WorkedReply)
{
    const ClockStampBytes stamp = ClockStamp(CalendarDate{2002, 1, 31}, TimeOfDay{9, 51, 54});
    // Seconds, minutes and hours are packed as decimal digits; day 52305 is 0xCC51, sent low byte
    // first.
    EXPECT_EQ(stamp, (ClockStampBytes{0x02, 0x03, 0x54, 0x51, 0x09, 0x51, 0xCC, 0x03}));
}

// The system clock read a millisecond before local midnight: date and time must
// both be the old day's, even when the clock has moved on by the second look.
TEST(ClockStamp, OneReadingAtMidnight)
{
    const system_clock::time_point noon = sys_days{year{2026} / December / day{15}} + hours{12};
    const LocalDateTime atNoon = SystemClock::LocalParts(noon);
    // Two hours east of UTC, noon reads 14:00: back 14 hours, on 24, less 1 ms gives 23:59:59.999
    // local.
    const auto sinceMidnight = hours{atNoon.Time.Hour} + minutes{atNoon.Time.Minute} + seconds{atNoon.Time.Second};
    const system_clock::time_point lastMs = noon - sinceMidnight + hours{24} - milliseconds{1};

    const LocalDateTime before = SystemClock::LocalParts(lastMs);
    const LocalDateTime after = SystemClock::LocalParts(lastMs + milliseconds{1});
    ASSERT_EQ((std::tuple{before.Time.Hour, before.Time.Minute, before.Time.Second}), (std::tuple{23, 59, 59}));
    ASSERT_EQ((std::tuple{after.Time.Hour, after.Time.Minute, after.Time.Second}), (std::tuple{0, 0, 0}));
    ASSERT_NE(after.Date.Day, before.Date.Day);

    int reads = 0;
    // A second read would already give the next day, and a stamp built from both would join the
    // old date to 00:00:00.
    SystemClock clock([&] { return reads++ == 0 ? lastMs : lastMs + milliseconds{1}; });
    EXPECT_EQ(ClockStamp(clock), ClockStamp(before.Date, before.Time));
    EXPECT_EQ(reads, 1);
}

}  // namespace
