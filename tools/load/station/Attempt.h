#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "station/ExitCodes.h"

namespace norvell::load {

// How one attempt at a box ended: the session's outcome, or the loader's own
// time-out or stop; at a station also a box cut short by a new start request, or
// one that only sent an end request.
enum class Ending { Ok, TimedOut, Stopped, ProtocolFault, FileFault, PortFault, Abandoned, EndOnly };
inline constexpr std::size_t EndingKinds = 8;

struct AttemptEnd {
    Ending Kind = Ending::Ok;
    int Code = 0;  // the system's or the runtime's error code, 0 where there is none
    std::string Text;
    std::string Detail = {};  // a line of its own after the text ("the port went away: PATH"), or empty
};

// What a record calls the ending: "ok", "timed-out", "stopped", "protocol-fault", ...
std::string ResultName(Ending kind);
// What the ending means for the exit code (an abandoned or end-only attempt is no failure).
ExitCode ExitCodeOf(Ending kind);
// Whether the ending counts as a failed box: not a pass, nor abandoned, end-only or
// cut short by the operator's stop.
bool IsFailure(Ending kind);

// One attempt, as the port's run tells it: decided once, when it ended.
struct Attempt {
    AttemptEnd End;
    std::int64_t Bytes = 0;     // written to the box during this attempt
    std::int64_t Furthest = 0;  // the furthest offset its blocks reached
    double WaitSeconds = 0;     // the port's opening (or the attempt before) to the start request
    double LoadSeconds = 0;     // the start request to the end
    std::chrono::system_clock::time_point At{};  // when it ended, by the wall clock
    // No box: a station's port whose device is missing at the start, told once while it
    // is waited for. It counts for no box and leaves the exit code alone.
    bool NoBox = false;
};

}  // namespace norvell::load
