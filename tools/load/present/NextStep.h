#pragma once

#include <string>

#include "station/Attempt.h"

namespace norvell::load {

// What a station's operator does next about a box that ended so: the line printed
// under a failed box's. Empty where there is nothing to do (a pass, a stop).
std::string NextStep(Ending kind);

}  // namespace norvell::load
