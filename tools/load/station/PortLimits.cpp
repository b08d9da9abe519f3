#include "station/PortLimits.h"

namespace norvell::load {

std::optional<PortLimits::Reached> PortLimits::After(Ending kind, int seq)
{
    if (kind == Ending::Abandoned)
        return std::nullopt;
    if (kind == Ending::Ok)
        FailuresInARow = 0;
    else if (IsFailure(kind))
        ++FailuresInARow;
    // Both at once: the failures are what the operator must hear of.
    if (MaxFailures > 0 && FailuresInARow >= MaxFailures)
        return Reached{"--max-failures", MaxFailures == 1 ? std::string("1 failure") : std::to_string(MaxFailures) + " failures in a row"};
    if (MaxBoxes > 0 && seq >= MaxBoxes)
        return Reached{"--max-boxes", MaxBoxes == 1 ? std::string("1 box") : std::to_string(MaxBoxes) + " boxes"};
    return std::nullopt;
}

}  // namespace norvell::load
