// The image file as Linux opens it.
#include <gtest/gtest.h>

#include <cerrno>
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

struct ErrnoCase {
    int err;
    int code;
    const char* text;
};

// System error numbers become the runtime's codes by meaning, never by number:
// errno 5 is an I/O error, not "File access denied".
TEST(DiskImageFile, SystemErrorsMapByMeaning)
{
    const ErrnoCase cases[] = {
        {ENOENT, 2, "File not found"},
        {ENOTDIR, 2, "File not found"},
        {ENXIO, 2, "File not found"},
        {ENAMETOOLONG, 3, "Invalid filename"},
        {EINVAL, 3, "Invalid filename"},
        {EILSEQ, 3, "Invalid filename"},
        {ELOOP, 3, "Invalid filename"},
        {EMFILE, 4, "Too many open files"},
        {ENFILE, 4, "Too many open files"},
        {EACCES, 5, "File access denied"},
        {EPERM, 5, "File access denied"},
        {EROFS, 5, "File access denied"},
        {EISDIR, 5, "File access denied"},
        {ENOSPC, 101, "Disk full"},
        {EDQUOT, 101, "Disk full"},
        {EIO, EIO, "I/O error 5: Input/output error"},
        {ESTALE, ESTALE, "I/O error 116: Stale file handle"},
        {EOVERFLOW, EOVERFLOW, "I/O error 75: Value too large for defined data type"},
    };
    for (const ErrnoCase& c : cases) {
        const EInOutError e = InOutErrorFromSystem(c.err);
        EXPECT_EQ(e.ErrorCode, c.code) << c.text;
        EXPECT_STREQ(e.what(), c.text);
    }
}

// A real EIO from the kernel: memory at address 0 is never mapped, and reading it
// through /proc fails so.
TEST(DiskImageFile, ReadErrorSaysWhatItIs)
{
    DiskImageFile file;
    file.Open("/proc/self/mem");
    std::uint8_t byte = 0;
    try {
        file.ReadAt(0, &byte, 1);
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, EIO);
        EXPECT_STREQ(e.what(), "I/O error 5: Input/output error");
    }
}

}  // namespace
