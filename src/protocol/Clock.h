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

// The local clock; tests replace it with a fixed one.
class Clock {
public:
    virtual ~Clock() = default;
    virtual CalendarDate LocalDate() = 0;
    virtual TimeOfDay LocalTime() = 0;
};

}  // namespace norvell
