#pragma once

#include <cstdint>
#include <string>

#include "image/PinnedImage.h"
#include "records/BoxLog.h"
#include "records/RecordSchema.h"
#include "station/Station.h"

namespace norvell::load {

// Everything a run was given, once the options are read, the image pinned and the
// log opened.
struct ShiftSetup {
    StationSetup Station;  // the names to open, the image's size, box after box, the limits
    std::string Image;     // as given
    std::int32_t Baud = 0;
    bool Trace = false;
    double Timeout = 0;  // 0: wait for ever
    bool Quiet = false, Bell = true;
    std::string OnBox;  // the command after each box, or empty
    double OnBoxTimeout = 30;
    BoxLog* Log = nullptr;
    PinnedImage* Pinned = nullptr;
    RunFacts Facts;
    std::string ImageLine;  // the image's header line
};

// One run of the loader: a station wired to its listeners (the presenter, the
// records, the hooks), the stop signals and the timers, served until every port has
// finished and every hook has ended. Its exit code.
int RunShift(const ShiftSetup& setup);

}  // namespace norvell::load
