#pragma once

#include <string>

namespace norvell::load {

// --help's last part: examples, the environment, and the exit codes (from their table).
std::string HelpFooter();

// Writes the whole text to stdout now: false, with the reason on stderr, when it
// cannot be written (a full disk, a closed pipe), as a script must know.
bool PrintNow(const std::string& text);

}  // namespace norvell::load
