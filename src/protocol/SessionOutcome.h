#pragma once

#include <string>

#include "protocol/CommStep.h"

namespace norvell {

enum class OutcomeKind { Success, Stopped, ProtocolFault, FileFault, PortFault };

// How one session ended, told to the view exactly once.
struct SessionOutcome {
    OutcomeKind Kind;
    // The system's or the runtime's error code; 0 where there is none.
    int Code;
    // The text the operator is shown; empty for a stop, which shows nothing.
    std::string Text;
    // A line of its own after the text, or empty (a port error: "the port went away: PATH").
    std::string Detail = {};
    // A port fault's operation.
    CommStep Step = CommStep::Other;
};

}  // namespace norvell
