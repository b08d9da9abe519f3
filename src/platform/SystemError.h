#pragma once

// The system's own words for one of its error codes (strerror, FormatMessage),
// without a closing full stop.

#include <string>

namespace norvell {

std::string SystemErrorText(int code);

}  // namespace norvell
