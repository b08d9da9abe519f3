#include "platform/PortUrl.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace norvell::line {

namespace {

constexpr const char* Schemes[] = {"rfc2217://", "socket://"};

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool StartsWithNoCase(const std::string& text, const std::string& head)
{
    return text.size() >= head.size() && Lower(text.substr(0, head.size())) == head;
}

// A host is handed to the system's resolver as it stands: no blanks, no control
// characters, and none of the characters that would make it something else.
bool PlainHost(const std::string& host)
{
    return !host.empty() && std::none_of(host.begin(), host.end(), [](unsigned char c) {
        return c <= ' ' || c == 0x7F || c == '/' || c == '@' || c == '?' || c == '#' || c == '[' || c == ']';
    });
}

bool TakeQuery(const std::string& query, NetworkPort& port, std::string& error)
{
    for (std::size_t at = 0; at <= query.size();) {
        const std::size_t end = std::min(query.find('&', at), query.size());
        const std::string pair = query.substr(at, end - at);
        at = end + 1;
        if (pair.empty())
            continue;
        const std::size_t equals = pair.find('=');
        const std::string key = Lower(pair.substr(0, equals));
        const std::string value = equals == std::string::npos ? std::string() : pair.substr(equals + 1);
        if (key != "timeout") {
            error = "unknown option '" + pair + "'; the only one is timeout=SECONDS";
            return false;
        }
        char* stop = nullptr;
        const double seconds = std::strtod(value.c_str(), &stop);
        if (value.empty() || *stop != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > LongestConnectLimit) {
            error = "timeout= takes seconds above 0 and up to 3600, not '" + value + "'";
            return false;
        }
        port.ConnectLimit = std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
    }
    return true;
}

}  // namespace

std::string NetworkPort::Key() const
{
    return Lower(Host) + " " + Service;
}

bool IsNetworkPortName(const std::string& name)
{
    return std::any_of(std::begin(Schemes), std::end(Schemes), [&](const char* scheme) { return StartsWithNoCase(name, scheme); });
}

std::optional<NetworkPort> ParseNetworkPort(const std::string& name, std::string& error)
{
    NetworkPort port;
    std::string rest;
    if (StartsWithNoCase(name, Schemes[0]))
        rest = name.substr(std::char_traits<char>::length(Schemes[0]));
    else if (StartsWithNoCase(name, Schemes[1])) {
        port.Protocol = NetworkPort::Kind::Socket;
        rest = name.substr(std::char_traits<char>::length(Schemes[1]));
    } else {
        error = "a network port starts with rfc2217:// or socket://";
        return std::nullopt;
    }
    const std::string scheme = port.Protocol == NetworkPort::Kind::Rfc2217 ? "rfc2217" : "socket";
    const std::size_t queryAt = rest.find('?');
    const std::string authority = rest.substr(0, queryAt);
    std::size_t colon = std::string::npos;
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos || close == 1) {
            error = "an IPv6 address goes in brackets: " + scheme + "://[::1]:PORT";
            return std::nullopt;
        }
        port.Host = authority.substr(1, close - 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':')
            colon = close + 1;
        else if (close + 1 != authority.size()) {
            error = "give the server as " + scheme + "://[ADDRESS]:PORT";
            return std::nullopt;
        }
        if (port.Host.find(':') == std::string::npos || !PlainHost(port.Host)) {
            error = "'" + port.Host + "' in brackets is no IPv6 address";
            return std::nullopt;
        }
    } else {
        colon = authority.rfind(':');
        port.Host = authority.substr(0, colon);
        if (port.Host.find(':') != std::string::npos) {
            error = "an IPv6 address goes in brackets: " + scheme + "://[::1]:PORT";
            return std::nullopt;
        }
        if (port.Host.empty()) {
            error = "give the server's host: " + scheme + "://HOST:PORT";
            return std::nullopt;
        }
        if (!PlainHost(port.Host)) {
            error = "'" + port.Host + "' is no host name or address";
            return std::nullopt;
        }
    }
    if (colon == std::string::npos) {
        error = "give the server's port: " + scheme + "://HOST:PORT";
        return std::nullopt;
    }
    port.Service = authority.substr(colon + 1);
    const bool digits = !port.Service.empty() && port.Service.size() <= 5
                        && std::all_of(port.Service.begin(), port.Service.end(), [](unsigned char c) { return std::isdigit(c); });
    const long number = digits ? std::strtol(port.Service.c_str(), nullptr, 10) : 0;
    if (number < 1 || number > 65535) {
        error = "the server's port is a number from 1 to 65535, not '" + port.Service + "'";
        return std::nullopt;
    }
    port.Service = std::to_string(number);
    if (queryAt != std::string::npos && !TakeQuery(rest.substr(queryAt + 1), port, error))
        return std::nullopt;
    return port;
}

}  // namespace norvell::line
