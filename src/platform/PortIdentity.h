#pragma once

// Which device a port's name leads to, told without opening it, so that two names
// for one device are found among any number of names with one look at each. One
// definition per system (PortIdentityPosix.cpp, PortIdentityWin32.cpp).

#include <optional>
#include <string>

namespace norvell {

// A key that two names share exactly when they lead to one device: the node's file
// system and inode (links followed) on Linux; the DOS device's target on Windows
// (COM7 and \\.\COM7 are one port). Nothing where the name leads nowhere now.
std::optional<std::string> DeviceIdentity(const std::string& location);

// The serial number of the USB adapter behind the device at location, or empty
// (no adapter, or one that reports none). Asked of the device itself: no other
// port is looked at.
std::string AdapterSerialOf(const std::string& location);

}  // namespace norvell
