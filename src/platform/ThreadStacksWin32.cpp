#include "platform/ThreadStacks.h"

namespace norvell {

// Windows reserves a thread's stack and commits it page by page as it is used:
// a new thread costs the same whatever its reserve.
void UseSmallThreadStacks() {}

}  // namespace norvell
