#pragma once

// What the loader tells a user about a port beyond the Part's own texts: the line
// after a port error that says where and why, and who else has it open.

#include <string>
#include <vector>

namespace norvell::load {

// The line that follows a port error's text: the device's path, the system's words
// for code, and what to do about it. Empty where there is nothing to add.
std::string PortFaultDetail(const std::string& device, const std::string& text, int code);

// How the header tells a port's speed: " at 115200 bit/s", or for raw TCP, whose
// speed is the server's, what the time-out rule reckons with.
std::string SpeedWords(const std::string& port, int baud);

// Other openers of a device, as a warning names them: the first, and a count of the rest.
std::string FirstOfOthers(const std::vector<std::string>& users);

inline constexpr const char* ListPortsHint = "norvell-load --list-ports shows the serial ports there are";
inline constexpr const char* OpenElsewhere = "another program has it open";

}  // namespace norvell::load
