// The port list as the system reports it, against sysfs and /dev.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "PtyPair.h"
#include "TempDir.h"
#include "platform/PortIdentity.h"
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

// The stable name is found by the device a link leads to: the links of
// /dev/serial/by-id lead to character devices, which std::filesystem cannot compare.
TEST(PortList, StableNameIsTheLinkToTheSameDevice)
{
    norvell::test::PtyPair port, other;
    norvell::test::TempDir byId;
    ASSERT_FALSE(port.Name.empty());
    ASSERT_FALSE(other.Name.empty());
    const std::string link = (byId / "usb-Maker_Adapter_A1B2-if00-port0").string();
    ASSERT_EQ(symlink(port.Name.c_str(), link.c_str()), 0);
    ASSERT_EQ(symlink(other.Name.c_str(), (byId / "usb-Maker_Adapter_C3D4-if00-port0").c_str()), 0);
    ASSERT_EQ(symlink((byId / "gone").c_str(), (byId / "usb-dangling").c_str()), 0);
    norvell::test::WriteFile(byId / "plain-file", {1, 2, 3});

    EXPECT_EQ(StableNameIn(byId.Path.string(), port.Name), link);
    // Reached through a link of its own, the port is still the same device.
    ASSERT_EQ(symlink(port.Name.c_str(), (byId.Path.parent_path() / (byId.Path.filename().string() + "-alias")).c_str()), 0);
    EXPECT_EQ(StableNameIn(byId.Path.string(), byId.Path.string() + "-alias"), link);
    std::filesystem::remove(byId.Path.string() + "-alias");

    norvell::test::PtyPair unlisted;
    EXPECT_EQ(StableNameIn(byId.Path.string(), unlisted.Name), "");
    EXPECT_EQ(StableNameIn(byId.Path.string(), (byId / "plain-file").string()), "");  // no device: nothing is its link
    EXPECT_EQ(StableNameIn((byId / "no-such-dir").string(), port.Name), "");
}

// The adapter behind a port is asked of the port's own device: every listed port
// that names a serial number gives the list's, and what has no USB device above it
// (a pseudo-terminal, a file, nothing) gives none.
TEST(PortList, AdapterSerialIsAskedOfTheDeviceItself)
{
    for (const SerialPortInfo& port : ListSerialPorts())
        EXPECT_EQ(AdapterSerialOf(port.Location), port.SerialNumber) << port.Location;
    norvell::test::PtyPair pty;
    norvell::test::TempDir dir;
    norvell::test::WriteFile(dir / "plain-file", {1, 2, 3});
    EXPECT_EQ(AdapterSerialOf(pty.Name), "");
    EXPECT_EQ(AdapterSerialOf((dir / "plain-file").string()), "");
    EXPECT_EQ(AdapterSerialOf((dir / "nothing-here").string()), "");
}

struct HintCase {
    const char* group;
    unsigned groupId;
    unsigned mode;
    const char* says;
};

// Joining a group is advised only where the group's bits grant read and write, and
// never for root's group; otherwise the hint names owner, group and mode.
TEST(PortList, AccessHintAdvisesOnlyWhatWorks)
{
    const HintCase cases[] = {
        {"dialout", 20, S_IFCHR | 0660, "only members of the group 'dialout' may open this port: sudo usermod -aG dialout \"$USER\", then log in again"},
        {"dialout", 20, S_IFCHR | 0600, "this port belongs to root:dialout with mode 0600 (rw-------), which lets no group both read and write it"},
        {"dialout", 20, 0640, "this port belongs to root:dialout with mode 0640 (rw-r-----), which lets no group"},
        {"tty", 5, 0620, "this port belongs to root:tty with mode 0620 (rw--w----), which lets no group"},
        {"root", 0, 0600, "this port belongs to root:root with mode 0600 (rw-------), which lets no group"},
        {"root", 0, 0660, "this port belongs to root:root with mode 0660 (rw-rw----), and joining the group root is no fix"},
    };
    for (const HintCase& c : cases) {
        const std::string hint = AccessHint("root", c.group, c.groupId, c.mode);
        EXPECT_EQ(hint.rfind(c.says, 0), 0u) << hint;
        const bool advisesJoining = hint.find("usermod") != std::string::npos;
        EXPECT_EQ(advisesJoining, (c.mode & 060) == 060 && c.groupId != 0) << hint;
        if (!advisesJoining) {
            EXPECT_NE(hint.find("a udev rule or the administrator must open it up"), std::string::npos) << hint;
        }
    }
}

// The hint reads the device as it is now: a file's group and mode, changed under it.
TEST(PortList, AccessHintReadsTheFile)
{
    norvell::test::TempDir dir;
    const auto file = dir / "port";
    norvell::test::WriteFile(file, {0});
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    EXPECT_NE(PortAccessHint(file.string()).find("with mode 0640 (rw-r-----)"), std::string::npos) << PortAccessHint(file.string());
    if (getuid() == 0) {
        ASSERT_EQ(chown(file.c_str(), 0, 20), 0);
        ASSERT_EQ(chmod(file.c_str(), 0660), 0);
        EXPECT_NE(PortAccessHint(file.string()).find("sudo usermod -aG "), std::string::npos) << PortAccessHint(file.string());
    }
    EXPECT_EQ(PortAccessHint((dir / "gone").string()), "");
}

}  // namespace
