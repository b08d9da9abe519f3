#pragma once

// Each check returns what is wrong with an option's value, or nothing: CLI11's own
// texts would quote a number to 309 digits or not say what is allowed.

#include <string>

namespace norvell::load {

inline constexpr double LongestTimeout = 86400;
inline constexpr long long MostBoxes = 1000000000;

std::string CheckTimeout(const std::string& text);
std::string CheckCount(const std::string& text);
std::string CheckCommand(const std::string& text);
std::string CheckBaud(const std::string& text);
std::string CheckPort(const std::string& text);
std::string CheckSha256(const std::string& text);
std::string CheckLog(const std::string& text);
// The line speeds there are, as a list: "9600, 19200, ...".
std::string BaudList();

}  // namespace norvell::load
