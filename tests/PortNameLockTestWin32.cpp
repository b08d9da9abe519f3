// A port's name as Windows keys its lock: the device's name in capitals.
#include <gtest/gtest.h>

#include <windows.h>

#include "PortNameLockTest.h"
#include "platform/PortNameLock.h"

namespace norvell::test {

int BusyCode() { return ERROR_SHARING_VIOLATION; }
long ThisProcess() { return static_cast<long>(GetCurrentProcessId()); }

namespace {

TEST(PortNameLock, OneKeyForEverySpellingOfAName)
{
    const struct {
        const char* name;
        const char* key;
    } cases[] = {{"COM7", "COM7"}, {"com7", "COM7"}, {"\\\\.\\COM7", "COM7"}, {"Com1", "COM1"}, {"\\\\.\\com12", "COM12"}};
    for (const auto& c : cases)
        EXPECT_EQ(PortNameLock::CanonicalName(c.name), c.key) << c.name;
}

}  // namespace
}  // namespace norvell::test
