#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

namespace norvell::load {

using Json = nlohmann::ordered_json;

// A record as one line of JSON, its fields in the order they were set. Text that
// is not valid UTF-8 has each bad byte replaced by U+FFFD, so every line parses.
std::string JsonLine(const Json& record);
// Whether text is valid UTF-8 (a name that is not gets its raw bytes in hex beside it).
bool IsUtf8(const std::string& text);
std::string HexBytes(const std::string& text);

// A moment as ISO 8601 local time with the zone's offset: 2026-12-15T21:03:04+01:00.
std::string LocalTimeIso(std::chrono::system_clock::time_point at);

}  // namespace norvell::load
