// Drives the RFC 2217 client's decoder with arbitrary server byte streams, cut into
// arbitrary reads: it must never write more data than it was given, never answer
// with a loop of its own, and the box's bytes escaped by the client's own escaping
// must come out of it unchanged, however the reads cut them.
//
// Input: a byte that picks the case (even: arbitrary server bytes; odd: the box's
// bytes, escaped), then the bytes, read in pieces whose lengths the bytes themselves give.

#include <cstdint>
#include <vector>

#include "FuzzCheck.h"
#include "platform/TelnetComPort.h"

using norvell::line::TelnetComPort;

namespace {

using Bytes = TelnetComPort::Bytes;

// Feeds stream in pieces; returns the data it gave.
Bytes Feed(TelnetComPort& telnet, const Bytes& stream, Bytes& replies)
{
    Bytes data;
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t n = std::min<std::size_t>(stream.size() - at, 1 + stream[at] % 17);
        Bytes out(n);
        const std::size_t got = telnet.Take(stream.data() + at, n, out.data(), replies);
        CHECK(got <= n);
        data.insert(data.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got));
        at += n;
    }
    // Each answer is one of three bytes, to a command of three bytes at least.
    CHECK(replies.size() % 3 == 0 && replies.size() <= stream.size());
    return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size)
{
    if (size == 0)
        return 0;
    const Bytes bytes(input + 1, input + size);
    TelnetComPort telnet(115200);
    Bytes replies;
    if (input[0] % 2 == 0) {
        Feed(telnet, bytes, replies);
        return 0;
    }
    Bytes wire;
    TelnetComPort::Escape(bytes.data(), bytes.size(), wire);
    CHECK(Feed(telnet, wire, replies) == bytes);
    CHECK(replies.empty());
    for (std::size_t sent = 0; sent <= wire.size(); ++sent) {
        bool split = false;
        const std::size_t carried = TelnetComPort::Carried(bytes.data(), bytes.size(), sent, split);
        CHECK(carried <= bytes.size());
        CHECK(!split || bytes[carried - 1] == 0xFF);
    }
    return 0;
}
