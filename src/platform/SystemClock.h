#pragma once

#include "protocol/Clock.h"

namespace norvell {

// The machine's local calendar date and time of day.
class SystemClock : public Clock {
public:
    CalendarDate LocalDate() override;
    TimeOfDay LocalTime() override;
};

}  // namespace norvell
