#pragma once

// Which adapter stands behind a port: a station asks each time the line is opened,
// so that a port that comes back on another adapter is told apart.

#include <string>

namespace norvell::load {

// The serial number the system reports for the adapter behind port, or empty.
std::string AdapterSerial(const std::string& port);

// What the record after the line's return says when the adapter behind it is another
// ("adapter changed: serial A before, B now"), or empty when it is the same one.
// A serial that the system does not report is empty: two empty ones cannot be told
// apart, but one adapter never reports a serial at one time and none at another.
std::string AdapterChange(const std::string& before, const std::string& now);

inline constexpr const char* MsgAdapterChanged = "adapter changed";

}  // namespace norvell::load
