#pragma once

// The box's side of a download, played by a test on a pseudo-terminal's master end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <unistd.h>
#include <vector>

#include "PtyPair.h"

namespace norvell::test::box {

using Bytes = std::vector<std::uint8_t>;

inline const Bytes StartRequest{2, 1, 3}, StartReply{2, 1, 0x0A, 3}, EndRequest{2, 3, 3};
// An end request whose ETX is not one: the loader's protocol fault.
inline const Bytes BadEndRequest{2, 3, 0x55};

inline Bytes DataRequest(std::uint32_t offset, std::uint16_t length)
{
    return {2, 2, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(offset),
            static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset >> 16), static_cast<std::uint8_t>(offset >> 24), 3};
}

inline bool Send(int master, const Bytes& bytes)
{
    return write(master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// The start request sent and answered.
inline testing::AssertionResult Started(int master)
{
    if (!Send(master, StartRequest))
        return testing::AssertionFailure() << "the start request could not be sent";
    if (ReadFromLoader(master, 4) != StartReply)
        return testing::AssertionFailure() << "no start reply";
    return testing::AssertionSuccess();
}

// Start request answered, every block right, the end answered with a clock stamp.
inline testing::AssertionResult PlayBox(int master, const Bytes& image)
{
    if (auto started = Started(master); !started)
        return started;
    for (std::uint32_t at = 0; at < image.size(); at += 32768) {
        const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(32768, image.size() - at));
        if (!Send(master, DataRequest(at, length)) || ReadFromLoader(master, length) != Bytes(image.begin() + at, image.begin() + at + length))
            return testing::AssertionFailure() << "the block at " << at << " did not come right";
    }
    if (!Send(master, EndRequest) || ReadFromLoader(master, 8).size() != 8u)
        return testing::AssertionFailure() << "no clock stamp";
    return testing::AssertionSuccess();
}

// A box that starts, then sends a bad frame: the loader fails it.
inline testing::AssertionResult PlayBadFrame(int master)
{
    if (auto started = Started(master); !started)
        return started;
    return Send(master, BadEndRequest) ? testing::AssertionSuccess() : testing::AssertionFailure() << "the bad frame could not be sent";
}

}  // namespace norvell::test::box
