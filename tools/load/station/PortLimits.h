#pragma once

#include <optional>
#include <string>

#include "station/Attempt.h"

namespace norvell::load {

// What an operator allows each port of a station: so many attempts in all
// (--max-boxes), so many failures in a row (--max-failures); 0 is no limit.
class PortLimits {
public:
    PortLimits(int maxBoxes, int maxFailures) : MaxBoxes(maxBoxes), MaxFailures(maxFailures) {}

    struct Reached {
        std::string Option;  // "--max-boxes", "--max-failures"
        std::string Reason;  // "10 boxes", "3 failures in a row"
    };
    // Takes each attempt's ending and its number on the port (seq, from 1), in order:
    // the limit that stops the port now, or nothing while it goes on. An abandoned
    // attempt never stops it, as the box's next attempt is already under way.
    // Abandoned and end-only attempts, and one that a signal cut short, are neither
    // failures nor passes: a run of failures goes on through them.
    std::optional<Reached> After(Ending kind, int seq);

private:
    int MaxBoxes, MaxFailures;
    int FailuresInARow = 0;
};

}  // namespace norvell::load
