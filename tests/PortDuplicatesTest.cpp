// Two names for one device among the --port names: the rule on its own, with a
// table of identities, and against real nodes and links.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/PortDuplicates.h"
#include "PtyPair.h"
#include "TempDir.h"

using namespace norvell::load;
using norvell::test::PtyPair;
using norvell::test::TempDir;

namespace {

struct DuplicateCase {
    const char* name;
    std::vector<std::string> devices;
    // The identity of each name that leads somewhere; a name left out leads nowhere.
    std::map<std::string, std::string> identities;
    std::optional<std::pair<std::size_t, std::size_t>> twice;
    friend void PrintTo(const DuplicateCase& c, std::ostream* os) { *os << c.name; }
};

class FirstNamedTwiceTable : public testing::TestWithParam<DuplicateCase> {};

// The earliest later name that meets an earlier one, and the earliest of those it
// meets; each name is looked at once, however many there are.
TEST_P(FirstNamedTwiceTable, FindsTheEarliestPairAndLooksOnceAtEachName)
{
    const DuplicateCase& c = GetParam();
    std::map<std::string, int> looks;
    const auto identity = [&](const std::string& name) -> std::optional<std::string> {
        ++looks[name];
        const auto found = c.identities.find(name);
        return found == c.identities.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    const auto twice = FirstNamedTwice(c.devices, identity);
    ASSERT_EQ(twice.has_value(), c.twice.has_value());
    if (twice) {
        EXPECT_EQ(twice->First, c.twice->first);
        EXPECT_EQ(twice->Second, c.twice->second);
    }
    int total = 0;
    for (const auto& [name, n] : looks)
        total += n;
    EXPECT_LE(total, static_cast<int>(c.devices.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Ports, FirstNamedTwiceTable,
    testing::Values(
        DuplicateCase{"None", {}, {}, std::nullopt},
        DuplicateCase{"One", {"/dev/ttyS0"}, {{"/dev/ttyS0", "a"}}, std::nullopt},
        DuplicateCase{"AllDifferent", {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0"}, {{"/dev/ttyS0", "a"}, {"/dev/ttyS1", "b"}, {"/dev/ttyUSB0", "c"}},
                      std::nullopt},
        DuplicateCase{"SameTextTwice", {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS0"}, {{"/dev/ttyS0", "a"}, {"/dev/ttyS1", "b"}},
                      std::make_pair(0u, 2u)},
        // A device that is not there yet is still one device under one name.
        DuplicateCase{"SameMissingTextTwice", {"/dev/ttyUSB7", "/dev/ttyUSB7"}, {}, std::make_pair(0u, 1u)},
        DuplicateCase{"TwoNamesOneDevice", {"/dev/serial/by-id/usb-A", "/dev/ttyS1", "/dev/ttyUSB0"},
                      {{"/dev/serial/by-id/usb-A", "u"}, {"/dev/ttyS1", "b"}, {"/dev/ttyUSB0", "u"}}, std::make_pair(0u, 2u)},
        // Two names that lead nowhere are told apart by their text alone.
        DuplicateCase{"TwoMissingNames", {"/dev/ttyUSB7", "/dev/ttyUSB8"}, {}, std::nullopt},
        // The first later name that meets an earlier one wins, and the earliest one it meets.
        DuplicateCase{"EarliestPair", {"a", "b", "c", "b-link", "a-link"}, {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"b-link", "2"}, {"a-link", "1"}},
                      std::make_pair(1u, 3u)},
        DuplicateCase{"TextAndDeviceMeetDifferentNames", {"x", "y", "y"}, {{"x", "1"}, {"y", "1"}}, std::make_pair(0u, 1u)}),
    [](const testing::TestParamInfo<DuplicateCase>& info) { return std::string(info.param.name); });

// A thousand ports are a thousand looks.
TEST(FirstNamedTwice, AThousandPortsAreAThousandLooks)
{
    std::vector<std::string> devices;
    for (int i = 0; i < 1000; ++i)
        devices.push_back("/dev/pts/" + std::to_string(i));
    int looks = 0;
    const auto identity = [&](const std::string& name) -> std::optional<std::string> {
        ++looks;
        return name;
    };
    EXPECT_FALSE(FirstNamedTwice(devices, identity));
    EXPECT_EQ(looks, 1000);
    devices.push_back("/dev/pts/500");
    looks = 0;
    const auto twice = FirstNamedTwice(devices, identity);
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->First, 500u);
    EXPECT_EQ(twice->Second, 1000u);
}

// The system's identity: a link and what it leads to are one device, two terminals
// are two, and a name that leads nowhere has none.
TEST(DeviceIdentity, LinksLeadToTheirDeviceAndOthersAreApart)
{
    PtyPair one, two;
    ASSERT_FALSE(one.Name.empty());
    ASSERT_FALSE(two.Name.empty());
    TempDir dir;
    const std::string link = (dir / "by-id-link").string();
    ASSERT_EQ(symlink(one.Name.c_str(), link.c_str()), 0);
    const auto a = norvell::DeviceIdentity(one.Name), b = norvell::DeviceIdentity(two.Name), viaLink = norvell::DeviceIdentity(link);
    ASSERT_TRUE(a && b && viaLink);
    EXPECT_EQ(*a, *viaLink);
    EXPECT_NE(*a, *b);
    EXPECT_FALSE(norvell::DeviceIdentity((dir / "nothing-here").string()));
    const auto twice = FirstNamedTwice({two.Name, one.Name, link});
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->First, 1u);
    EXPECT_EQ(twice->Second, 2u);
}

}  // namespace
