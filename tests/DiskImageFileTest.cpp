#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "TempDir.h"
#include "platform/DiskImageFile.h"

using namespace norvell;
using namespace norvell::test;

namespace {

int OpenErrorCode(const std::string& path)
{
    DiskImageFile file;
    try {
        file.Open(path);
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.what(), InOutErrorText(e.ErrorCode));
        return e.ErrorCode;
    }
    return 0;
}

TEST(DiskImageFile, OpenErrorsCarryTheRuntimeCodes)
{
    TempDir dir;
    WriteFile(dir / "plain", {1, 2, 3});
    EXPECT_EQ(OpenErrorCode((dir / "missing.sdl").string()), 2);
    EXPECT_EQ(OpenErrorCode((dir / "plain" / "below").string()), 3);
    EXPECT_EQ(OpenErrorCode(dir.Path.string()), 5);  // a directory
    EXPECT_EQ(OpenErrorCode(std::string(5000, 'a')), 3);
    EXPECT_EQ(OpenErrorCode((dir / "plain").string()), 0);
}

TEST(DiskImageFile, ErrorTexts)
{
    EXPECT_EQ(InOutErrorText(2), "File not found");
    EXPECT_EQ(InOutErrorText(3), "Invalid filename");
    EXPECT_EQ(InOutErrorText(4), "Too many open files");
    EXPECT_EQ(InOutErrorText(5), "File access denied");
    EXPECT_EQ(InOutErrorText(100), "Read beyond end of file");
    EXPECT_EQ(InOutErrorText(101), "Disk full");
    EXPECT_EQ(InOutErrorText(106), "Invalid numeric input");
    EXPECT_EQ(InOutErrorText(5 + 1000), "I/O error 1005");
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

TEST(DiskImageFile, ReadsAtOffsetsAndReportsShortReads)
{
    TempDir dir;
    const auto bytes = RandomBytes(100000);
    WriteFile(dir / "i", bytes);
    DiskImageFile file;
    file.Open((dir / "i").string());
    std::vector<std::uint8_t> buf(32770);
    file.ReadAt(60000, buf.data(), buf.size());
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), bytes.begin() + 60000));
    try {
        file.ReadAt(99990, buf.data(), 11);
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, 100);
    }
}

}  // namespace
