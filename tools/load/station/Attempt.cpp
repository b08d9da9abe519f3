/*
 * Maps the kind of an attempt's end to its exit code, to whether it counts as a failure, and to
 * its name in records.
 */
#include "station/Attempt.h"

namespace norvell::load {

ExitCode ExitCodeOf(Ending kind)
{
    switch (kind) {
    case Ending::Ok:
    case Ending::Abandoned:
    case Ending::EndOnly: return Success;
    case Ending::TimedOut: return TimedOut;
    case Ending::Stopped: return Interrupted;
    case Ending::ProtocolFault: return ProtocolError;
    case Ending::FileFault: return FileError;
    case Ending::PortFault: return PortError;
    }
    // Reached only by a value outside the enumerators, since the switch covers all eight; it
    // counts as a port fault.
    return PortError;
}

bool IsFailure(Ending kind)
{
    // A stop has the nonzero code 130 yet is no failed box, so it is excluded by name.
    return ExitCodeOf(kind) != Success && kind != Ending::Stopped;
}

std::string ResultName(Ending kind)
{
    switch (kind) {
    case Ending::Ok: return "ok";
    case Ending::TimedOut: return "timed-out";
    case Ending::Stopped: return "stopped";
    case Ending::ProtocolFault: return "protocol-fault";
    case Ending::FileFault: return "file-fault";
    case Ending::PortFault: return "port-fault";
    case Ending::Abandoned: return "abandoned";
    case Ending::EndOnly: return "end-only";
    }
    return "port-fault";
}

}  // namespace norvell::load
