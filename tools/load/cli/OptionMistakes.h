#pragma once

// Mistakes on the command line, answered with what was meant: CLI11 2.1 suggests
// nothing of its own.

#include <CLI/App.hpp>
#include <string>
#include <vector>

namespace norvell::load {

// A value that starts like an option is a missing value ("--port --quiet" names no
// port): what is wrong with it, or nothing.
std::string NotAnOption(const std::string& text);

// What the arguments that no option took (CLI11's extras) are: a mistyped option,
// with the nearest valid one where it is near enough to be meant, or a second image.
std::string UnexpectedArguments(const CLI::App& app, const std::vector<std::string>& extras);

}  // namespace norvell::load
