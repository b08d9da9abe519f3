#pragma once

// What the loader tells a user about a port beyond the Part's own texts: which
// device a name opens, and the line after a port error that says where and why.

#include <optional>
#include <string>
#include <vector>

#include "platform/PortList.h"

namespace norvell::load {

// The device that a name given to --port opens. Com1..Com4 as the window has them;
// on Linux also COMn as /dev/ttyS(n-1), and a bare name that exists under /dev
// (ttyUSB0) as that device, where it would otherwise be a file in the current folder.
std::string DeviceFor(const std::string& name);

// The ports as --list-ports prints them: the device, its product and stable name,
// maker and serial number, separated by tabs, a line each.
std::string PortTable(const std::vector<SerialPortInfo>& ports);

// With no port named: the only one the system reports; else nothing, and why not,
// with the list of those there are.
std::optional<std::string> TheOnlyPort(std::string& whyNot);

// The line that follows a port error's text: the device's path, the system's words
// for code, and what to do about it. Empty where there is nothing to add.
std::string PortFaultDetail(const std::string& device, const std::string& text, int code);

// Other openers of a device, as a warning names them: the first, and a count of the rest.
std::string FirstOfOthers(const std::vector<std::string>& users);

// What the system's code for a port that could not be opened means to a user (one
// definition per system, PortAdviceLinux.cpp and PortAdviceWin32.cpp).
enum class PortTrouble { Missing, Denied, Busy, Other };
PortTrouble TroubleOf(int code);
// Whether a refusal of the line settings means the device is no serial port at all.
bool SettingsRefusedAsNoSerialPort(int code);
// What a path that is no device is instead ("it is a directory"), or empty.
std::string WhatItIsInstead(const std::string& path);

inline constexpr const char* ListPortsHint = "norvell-load --list-ports shows the serial ports there are";
inline constexpr const char* OpenElsewhere = "another program has it open";

}  // namespace norvell::load
