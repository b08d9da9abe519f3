// A port's name as Linux keys its lock: the device's absolute path written plainly,
// never followed through a link, so a missing device and a present one are one key.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <unistd.h>

#include "PortNameLockTest.h"
#include "platform/PortNameLock.h"

namespace norvell::test {

int BusyCode() { return EBUSY; }
long ThisProcess() { return ::getpid(); }

namespace {

TEST(PortNameLock, OneKeyForEverySpellingOfAName)
{
    const std::string here = std::filesystem::current_path().string();
    const struct {
        const char* name;
        std::string key;
    } cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"Com1", "/dev/ttyS0"},
        {"com4", "/dev/ttyS3"},
        {"/dev/./ttyUSB0", "/dev/ttyUSB0"},
        {"/dev//ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/serial/by-id/../../ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0"},
        {"ttyLater", here + "/ttyLater"},
        {"./sub/../ttyLater", here + "/ttyLater"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortNameLock::CanonicalName(c.name), c.key) << c.name;
}

}  // namespace
}  // namespace norvell::test
