// A port's name held for a whole run: a second hold on the same name, by any
// spelling of it, is refused as busy and names the holder; one let go is free again.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>

#include "PortNameLockTest.h"
#include "platform/PortNameLock.h"
#include "platform/PortSettings.h"

using namespace norvell;
using namespace norvell::test;

namespace {

// A name no other run uses: the lock folder is the machine's.
std::string UniqueName()
{
    std::random_device seed;
    return "COM" + std::to_string(1000 + seed() % 8000000);
}

TEST(PortNameLock, ASecondHoldIsRefusedAsBusyNamingTheHolder)
{
    const std::string name = UniqueName();
    auto first = std::make_unique<PortNameLock>(name);
    try {
        PortNameLock second(name);
        FAIL() << "the name was taken twice";
    } catch (const ECommError& e) {
        EXPECT_EQ(e.Code, BusyCode());
        EXPECT_EQ(std::string(e.what()).rfind(CommAccessError, 0), 0u) << e.what();
        EXPECT_NE(e.Detail.find("another loader holds this port's name: process " + std::to_string(ThisProcess())), std::string::npos) << e.Detail;
        EXPECT_NE(e.Detail.find(PortNameLock::CanonicalName(name) + ": "), std::string::npos) << e.Detail;
    }
    first.reset();
    EXPECT_NO_THROW(PortNameLock again(name)) << "a name let go is free";
    // Another name is another lock.
    PortNameLock one(name), other(name + "0");
}

// A serial server's port is one name under either protocol and in any case; another
// port of the server is another name.
TEST(PortNameLock, AServersPortIsOneNameUnderEitherProtocol)
{
    const std::string key = PortNameLock::CanonicalName("rfc2217://Server.Example:4001");
    EXPECT_EQ(PortNameLock::CanonicalName("socket://server.example:4001"), key);
    EXPECT_EQ(PortNameLock::CanonicalName("RFC2217://SERVER.example:4001?timeout=5"), key);
    EXPECT_NE(PortNameLock::CanonicalName("rfc2217://server.example:4002"), key);
}

// The file's name: one per canonical name, plain, and short enough for any folder.
TEST(PortNameLock, EachNameHasAFileOfItsOwn)
{
    std::set<std::string> files;
    const std::string names[] = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/serial/by-id/usb-FTDI_FT232R_A10KXYZ9-if00-port0",
                                 "/x/ttyUSB0", "COM1", "COM10", std::string(300, 'x') + "/" + std::string(300, '\xe6')};
    for (const std::string& name : names) {
        const std::string file = PortNameLock::FileNameFor(name);
        EXPECT_TRUE(files.insert(file).second) << file;
        EXPECT_LE(file.size(), 100u) << file;
        EXPECT_EQ(file.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-"), std::string::npos) << file;
    }
    EXPECT_NE(PortNameLock::FileNameFor("/dev/ttyUSB0").find("ttyUSB0"), std::string::npos);
}

}  // namespace
