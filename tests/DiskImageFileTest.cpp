/*
 * Checks DiskImageFile and its error codes on real files in a temporary folder. Failed opens and
 * reads are judged by the numeric code, which InOutErrorText turns into words.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ImageOpen.h"
#include "TempDir.h"
#include "platform/DiskImageFile.h"

using namespace norvell;
using namespace norvell::test;

namespace {

TEST(DiskImageFile, OpenErrorsCarryTheRuntimeCodes)
{
    TempDir dir;
    // A plain file, also used below as if it were a folder, to make a path that cannot be walked.
    WriteFile(dir / "plain", {1, 2, 3});
    EXPECT_EQ(OpenErrorCode((dir / "missing.sdl").string()), 2);
#ifdef _WIN32
    EXPECT_EQ(OpenErrorCode((dir / "plain" / "below").string()), 3);  // Windows's own "path not found"
#else
    EXPECT_EQ(OpenErrorCode((dir / "plain" / "below").string()), 2);  // ENOTDIR: no such file
#endif
    EXPECT_EQ(OpenErrorCode(dir.Path.string()), 5);  // a directory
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
    // A code without a text of its own falls back to its number.
    EXPECT_EQ(InOutErrorText(5 + 1000), "I/O error 1005");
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
        // 99990 + 11 = 100001, one byte past the end: a short read raises an error instead of
        // returning fewer bytes.
        file.ReadAt(99990, buf.data(), 11);
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, 100);
    }
}

}  // namespace
