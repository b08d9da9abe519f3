#include "cli/OptionChecks.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "cli/OptionMistakes.h"
#include "platform/PortSettings.h"
#include "platform/PortUrl.h"

namespace norvell::load {

std::string CheckTimeout(const std::string& text)
{
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > LongestTimeout)
        return "give seconds above 0 and up to 86400, not '" + text + "'";
    return {};
}

std::string CheckCount(const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || *end != '\0' || errno == ERANGE || n < 1 || n > MostBoxes)
        return "give a whole number from 1 to " + std::to_string(MostBoxes) + ", not '" + text + "'";
    return {};
}

std::string CheckCommand(const std::string& text)
{
    return text.empty() ? "the command is empty" : NotAnOption(text);
}

std::string BaudList()
{
    std::string list;
    for (const std::int32_t rate : BaudRates)
        list.append(list.empty() ? "" : ", ").append(std::to_string(rate));
    return list;
}

std::string CheckBaud(const std::string& text)
{
    for (const std::int32_t rate : BaudRates)
        if (text == std::to_string(rate))
            return {};
    return "'" + text + "' is not one of " + BaudList();
}

std::string CheckPort(const std::string& text)
{
    if (text.empty())
        return "the port's name is empty";
    if (line::IsNetworkPortName(text)) {
        std::string error;
        return line::ParseNetworkPort(text, error) ? std::string() : "'" + text + "': " + error;
    }
    return NotAnOption(text);
}

std::string CheckSha256(const std::string& text)
{
    const bool hex = text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    return hex ? std::string() : "give the image's SHA-256 as 64 hex digits, not '" + text + "'";
}

std::string CheckLog(const std::string& text)
{
    return text.empty() ? std::string("the log's name is empty") : NotAnOption(text);
}

}  // namespace norvell::load
