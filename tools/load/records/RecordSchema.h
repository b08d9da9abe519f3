#pragma once

// Every kind of record, in one place: each built from typed values, its fields in
// the order the record contract gives them (docs/records.md). The records and
// the --on-box command's environment both come from here.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "hooks/BoxHook.h"
#include "records/Json.h"
#include "station/Station.h"

namespace norvell::load {

// What every record of one run shares, and what the run's start tells.
struct RunFacts {
    std::string Station, Operator, Run, Loader;
    std::string Image, Sha256;
    std::int64_t Size = 0;
    std::int32_t Baud = 0;
    std::vector<std::string> Ports;
};

namespace record {

using Time = std::chrono::system_clock::time_point;

Json RunStart(const RunFacts& run, Time at);
// A box's record: an attempt as the station told it, at the time it ended.
Json Box(const RunFacts& run, const std::string& port, const AttemptTold& told);
Json PortStop(const RunFacts& run, const std::string& port, const PortLimits::Reached& limit, const PortCounts& counts, Time at);
Json Hook(const RunFacts& run, const std::string& port, int seq, const HookEnd& end, const HookVerdict& verdict, double seconds, Time at);
Json ImageChanged(const RunFacts& run, const std::string& message, Time at);
Json RunStop(const RunFacts& run, const PortCounts& counts, int code, Time at);

// A box's "code": the system's code of a port fault (the N its message ends in);
// 0 for every other ending, whose message names it.
int CodeOf(const AttemptEnd& end);

}  // namespace record
}  // namespace norvell::load
