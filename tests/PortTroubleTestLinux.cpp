// What the system's code for a port that could not be opened means: a station waits
// only for a device that is missing, and the advice after the error follows it too.

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/PortTrouble.h"

using norvell::PortTrouble;
using norvell::TroubleOf;

namespace {

TEST(PortTrouble, OnlyAMissingDeviceIsMissing)
{
    const struct {
        int code;
        PortTrouble trouble;
    } cases[] = {
        {ENOENT, PortTrouble::Missing},  // no such node: a link whose adapter is out
        {ENODEV, PortTrouble::Missing},  // a node without its device
        {ENXIO, PortTrouble::Missing},   // a serial port the driver found no hardware for
        {ENOTDIR, PortTrouble::Missing}, // /dev/serial/by-id before any adapter made it
        {EACCES, PortTrouble::Denied},
        {EPERM, PortTrouble::Denied},
        {EBUSY, PortTrouble::Busy},  // another program's lock, or exclusive mode
        {EIO, PortTrouble::Other},
        {ENOTTY, PortTrouble::Other},
        {-1, PortTrouble::Other},  // not a character device at all
    };
    for (const auto& c : cases)
        EXPECT_EQ(TroubleOf(c.code), c.trouble) << "code " << c.code;
}

}  // namespace
