#pragma once

// What the system says about a port that a user named: the device a name opens, and
// what an error in opening it means. One definition per system (PortTroubleLinux.cpp,
// PortTroubleWin32.cpp).

#include <string>

namespace norvell {

// The device that a name given for a port opens. Com1..Com4 as the window has them;
// on Linux also COMn as /dev/ttyS(n-1), and a bare name that exists under /dev
// (ttyUSB0) as that device, where it would otherwise be a file in the current folder.
std::string DeviceFor(const std::string& name);

// What the system's code for a port that could not be opened means to a user.
enum class PortTrouble { Missing, Denied, Busy, Other };
PortTrouble TroubleOf(int code);
// Whether a refusal of the line settings means the device is no serial port at all.
bool SettingsRefusedAsNoSerialPort(int code);
// What a path that is no device is instead ("it is a directory"), or empty.
std::string WhatItIsInstead(const std::string& path);

}  // namespace norvell
