#pragma once

// A serial port reached over the network, named in pyserial's forms:
// rfc2217://HOST:PORT (Telnet with the COM-PORT-OPTION: the loader sets the line)
// and socket://HOST:PORT (raw TCP: the line as the server keeps it). HOST is a
// name, an IPv4 address or an IPv6 address in brackets ([::1]); the query takes
// timeout=SECONDS, the time allowed to reach the server and set its line.

#include <chrono>
#include <optional>
#include <string>

namespace norvell::line {

struct NetworkPort {
    enum class Kind { Rfc2217, Socket };
    Kind Protocol = Kind::Rfc2217;
    std::string Host;  // an IPv6 address without its brackets
    std::string Service;  // the port's number, in decimal
    std::chrono::milliseconds ConnectLimit{10000};
    // Host and port as one key, in one case: two names for one server port compare equal.
    std::string Key() const;
};

// Whether name is meant as a network port: it starts with rfc2217:// or socket://,
// in any case.
bool IsNetworkPortName(const std::string& name);

// The port that name gives, or nothing, with what is wrong in error.
std::optional<NetworkPort> ParseNetworkPort(const std::string& name, std::string& error);

inline constexpr double LongestConnectLimit = 3600;

}  // namespace norvell::line
