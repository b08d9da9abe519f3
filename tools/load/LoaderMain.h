#pragma once

#include <string>
#include <vector>

namespace norvell::load {

// The whole program, from arguments in UTF-8 (the program's name first) to its exit code.
int LoaderMain(const std::vector<std::string>& arguments);

}  // namespace norvell::load
