#pragma once

namespace norvell {

// Threads made from now on get a stack sized for what the sessions need, not the
// system's default: a gang starts hundreds, and a large stack costs time to map and
// unmap. One file per system (ThreadStacksLinux.cpp, ThreadStacksWin32.cpp).
void UseSmallThreadStacks();

}  // namespace norvell
