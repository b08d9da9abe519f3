#pragma once

// What the name lock's tests need to know of each system (PortNameLockTestLinux.cpp,
// PortNameLockTestWin32.cpp).

namespace norvell::test {

// The system's code for a port that another has: what a refusal carries.
int BusyCode();
long ThisProcess();

}  // namespace norvell::test
