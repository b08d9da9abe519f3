// The image file as Linux opens it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "ImageOpen.h"
#include "TempDir.h"
#include "platform/DiskImageFile.h"

using namespace norvell;
using namespace norvell::test;

namespace {

TEST(DiskImageFile, OverlongNameIsAnInvalidFilename)
{
    EXPECT_EQ(OpenErrorCode(std::string(5000, 'a')), 3);
}

// Only what can be read at any offset is an image; opening a FIFO would wait for
// a writer for ever.
TEST(DiskImageFile, RefusesWhatIsNotAFileOrADiskAtOnce)
{
    TempDir dir;
    const auto fifo = dir / "fifo.sdl";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(OpenErrorCode(fifo.string()), 5);
    EXPECT_EQ(OpenErrorCode("/dev/null"), 5);
}

// Read-only access is what lets a write-protected image load; the descriptor's
// own flags tell, even for root, who could open it for writing anyway.
TEST(DiskImageFile, OpensReadOnlySoWriteProtectedImagesLoad)
{
    TempDir dir;
    const auto path = dir / "protected.sdl";
    WriteFile(path, RandomBytes(64));
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    const int before = open("/dev/null", O_RDONLY);
    close(before);

    DiskImageFile file;
    file.Open(path.string());
    ASSERT_TRUE(file.IsOpen());
    // The image took the lowest free descriptor, the one /dev/null had.
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(before));
    std::string key, flags;
    while (info >> key >> flags && key != "flags:") {
    }
    ASSERT_EQ(key, "flags:");
    EXPECT_EQ(std::stoi(flags, nullptr, 8) & O_ACCMODE, O_RDONLY);
    EXPECT_EQ(file.Size(), 64);
    file.Close();
}

}  // namespace
