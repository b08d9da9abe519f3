// Network ports by name: what each URL means, and what is wrong with one that means nothing.
#include <gtest/gtest.h>

#include "platform/PortUrl.h"

namespace norvell::line {
namespace {

using namespace std::chrono_literals;

// One accepted URL and the parts it must yield. The service stays text, so a port is compared
// digit by digit and its spelling matters.
struct UrlCase {
    const char* url;
    NetworkPort::Kind kind;
    const char* host;
    const char* service;
    // A URL without timeout= must come out as 10000ms; one with it is given in seconds, fractions
    // allowed, so 2.5 becomes 2500ms.
    std::chrono::milliseconds limit;
};

TEST(PortUrl, NamesTheServerAndItsPort)
{
    // Scheme and option name match in any case, while the host keeps its capitals. Port 023 is
    // reduced to 23, brackets are stripped but the zone %eth0 stays, and a trailing & adds no
    // option. 65535 and 3600 are the highest values accepted.
    const UrlCase cases[] = {
        {"rfc2217://127.0.0.1:4000", NetworkPort::Kind::Rfc2217, "127.0.0.1", "4000", 10000ms},
        {"SOCKET://Rack-3.Example:023", NetworkPort::Kind::Socket, "Rack-3.Example", "23", 10000ms},
        {"rfc2217://[::1]:4000?timeout=2.5", NetworkPort::Kind::Rfc2217, "::1", "4000", 2500ms},
        {"rfc2217://[fe80::1%eth0]:65535?TIMEOUT=3600", NetworkPort::Kind::Rfc2217, "fe80::1%eth0", "65535", 3600000ms},
        {"socket://server:1?timeout=0.001&", NetworkPort::Kind::Socket, "server", "1", 1ms},
    };
    for (const UrlCase& c : cases) {
        std::string error;
        const auto port = ParseNetworkPort(c.url, error);
        // Ends the test at the first refused URL, since the checks below dereference the result.
        ASSERT_TRUE(port) << c.url << ": " << error;
        EXPECT_TRUE(IsNetworkPortName(c.url));
        EXPECT_EQ(port->Protocol, c.kind) << c.url;
        EXPECT_EQ(port->Host, c.host) << c.url;
        EXPECT_EQ(port->Service, c.service) << c.url;
        EXPECT_EQ(port->ConnectLimit, c.limit) << c.url;
    }
    std::string error;
    // The key drops what the parsed fields keep apart: protocol and the host's capitals. Both
    // sides reduce to one server and port 23.
    EXPECT_EQ(ParseNetworkPort("socket://Rack-3.EXAMPLE:23", error)->Key(), ParseNetworkPort("rfc2217://rack-3.example:0023", error)->Key());
    EXPECT_FALSE(IsNetworkPortName("/dev/ttyUSB0"));
    EXPECT_FALSE(IsNetworkPortName("socket:/host:1"));
    EXPECT_FALSE(IsNetworkPortName("COM3"));
}

TEST(PortUrl, AWrongOneSaysWhatIsWrong)
{
    // Each message is matched whole, including the piece of the URL it quotes. The nan row matters
    // because NaN fails every ordered comparison: a check that only rejects values <= 0 or > 3600
    // would let it through.
    const std::pair<const char*, const char*> cases[] = {
        {"rfc2217://host", "give the server's port: rfc2217://HOST:PORT"},
        {"socket://host:", "the server's port is a number from 1 to 65535, not ''"},
        {"rfc2217://:4000", "give the server's host: rfc2217://HOST:PORT"},
        {"rfc2217://host:0", "the server's port is a number from 1 to 65535, not '0'"},
        {"rfc2217://host:65536", "the server's port is a number from 1 to 65535, not '65536'"},
        {"rfc2217://host:4000/ttyS0", "the server's port is a number from 1 to 65535, not '4000/ttyS0'"},
        {"rfc2217://::1:4000", "an IPv6 address goes in brackets: rfc2217://[::1]:PORT"},
        {"socket://[::1", "an IPv6 address goes in brackets: socket://[::1]:PORT"},
        {"rfc2217://[::1]", "give the server's port: rfc2217://HOST:PORT"},
        {"rfc2217://[::1]x:1", "give the server as rfc2217://[ADDRESS]:PORT"},
        {"rfc2217://[host]:1", "'host' in brackets is no IPv6 address"},
        {"rfc2217://a b:1", "'a b' is no host name or address"},
        {"rfc2217://user@host:1", "'user@host' is no host name or address"},
        {"rfc2217://host:1?timeout=0", "timeout= takes seconds above 0 and up to 3600, not '0'"},
        {"rfc2217://host:1?timeout=3601", "timeout= takes seconds above 0 and up to 3600, not '3601'"},
        {"rfc2217://host:1?timeout=nan", "timeout= takes seconds above 0 and up to 3600, not 'nan'"},
        {"rfc2217://host:1?timeout", "timeout= takes seconds above 0 and up to 3600, not ''"},
        {"rfc2217://host:1?baud=9600", "unknown option 'baud=9600'; the only one is timeout=SECONDS"},
        {"telnet://host:1", "a network port starts with rfc2217:// or socket://"},
    };
    for (const auto& [url, expected] : cases) {
        // Fresh for each row, so a message left by the previous URL cannot satisfy the comparison.
        std::string error;
        EXPECT_FALSE(ParseNetworkPort(url, error)) << url;
        EXPECT_EQ(error, expected) << url;
    }
}

}  // namespace
}  // namespace norvell::line
