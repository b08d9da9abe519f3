#pragma once

// Where a port's name leads, without the port class or Asio; one definition per
// system, beside the rest of its serial line (SerialLineLinux.cpp, SerialLineWin32.cpp).

#include <string>

namespace norvell::line {

// "Com1".."Com4" name the system's first four serial ports; anything else is a path.
std::string SystemLocation(const std::string& deviceName);

}  // namespace norvell::line
