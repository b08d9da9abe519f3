#include "present/NextStep.h"

namespace norvell::load {

// Each holds for every fault of its kind: a frame garbled on the line reads as a bad
// frame, a request past the image's end or one too long alike, so the box is tried
// again before its image or the line is doubted.
std::string NextStep(Ending kind)
{
    switch (kind) {
    case Ending::TimedOut: return "take the box out and try it again; if it fails so again, check its power and its cable";
    case Ending::ProtocolFault:
        return "take the box out and try it again; if it fails so again, check the cable, the line's speed and that the image is "
               "the one for this box";
    case Ending::PortFault:
        return "check the adapter and its cable, then try the box again: the port is opened again as soon as it can be";
    case Ending::FileFault: return "stop the loader, check the image file, and start the loader again";
    case Ending::Ok:
    case Ending::Stopped:
    case Ending::Abandoned:
    case Ending::EndOnly: return {};
    }
    return {};
}

}  // namespace norvell::load
