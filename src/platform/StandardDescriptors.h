#pragma once

namespace norvell {

// Descriptors 0 to 2 that were closed when the program started are held on the
// null device, before any other file is opened: a log or a port opened later
// could otherwise take one of their numbers and receive what is meant for stdout
// or stderr. Nothing to do where the system has no such numbers.
void HoldStandardDescriptors();

}  // namespace norvell
