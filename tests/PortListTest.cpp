// The port list as the system reports it, against sysfs and /dev.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "PtyPair.h"
#include "platform/PortList.h"

using namespace norvell;

namespace {

// Every port listed is a real device node, listed once; a pseudo-terminal, which
// has no device behind it in sysfs, is not a serial port.
TEST(PortList, ListsRealDevicesOnceAndNoPseudoTerminals)
{
    norvell::test::PtyPair pty;
    ASSERT_FALSE(pty.Name.empty());
    std::set<std::string> seen;
    for (const SerialPortInfo& port : ListSerialPorts()) {
        EXPECT_TRUE(std::filesystem::exists(port.Location)) << port.Location;
        EXPECT_EQ(port.Location, "/dev/" + port.Name);
        EXPECT_TRUE(seen.insert(port.Location).second) << port.Location << " listed twice";
        EXPECT_NE(port.Location, pty.Name);
        EXPECT_TRUE(std::filesystem::exists("/sys/class/tty/" + port.Name + "/device/driver")) << port.Name;
    }
}

}  // namespace
