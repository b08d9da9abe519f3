#pragma once

#include <string>

namespace norvell {

// The machine's name as the system gives it, or empty.
std::string HostName();

}  // namespace norvell
