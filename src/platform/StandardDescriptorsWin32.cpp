#include "platform/StandardDescriptors.h"

namespace norvell {

// A Windows file handle never takes the place of a missing standard one.
void HoldStandardDescriptors() {}

}  // namespace norvell
