#pragma once

namespace norvell {

struct CalendarDate {
    int Year;
    int Month;  // 1..12
    int Day;    // 1..31
};

struct TimeOfDay {
    int Hour;  // 0..23
    int Minute;
    int Second;
};

// The date and the time of day of one and the same instant.
struct LocalDateTime {
    CalendarDate Date;
    TimeOfDay Time;
};

// The local clock; tests replace it with a fixed one.
class Clock {
public:
    virtual ~Clock() = default;
    // One reading: two separate ones could straddle midnight and pair one day's
    // date with the next day's time.
    virtual LocalDateTime LocalNow() = 0;
};

}  // namespace norvell
