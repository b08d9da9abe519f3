#pragma once

#include <string>
#include <vector>

namespace norvell::load {

// A run that ended without its run-stop record: killed outright (SIGKILL), or cut by
// a power loss. What its last record in the log says of it.
struct UncleanRun {
    std::string Run, Station, LastTime, LastRecord;
};

// The runs of a log's end (whole lines of JSON records) whose last record is not
// their run-stop, oldest first, unless a later record already told of them. Looked
// at only when no run writes the log: a run that has not stopped has ended then.
std::vector<UncleanRun> RunsEndedUncleanly(const std::string& tail);

}  // namespace norvell::load
