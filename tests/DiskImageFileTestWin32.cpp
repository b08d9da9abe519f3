// The image file as Windows opens it.
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <filesystem>

#include "ImageOpen.h"
#include "TempDir.h"
#include "platform/DiskImageFile.h"

using namespace norvell;
using namespace norvell::test;

namespace {

bool UnderWine()
{
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(DiskImageFile, OverlongNameIsAnInvalidFilename)
{
    if (UnderWine())
        GTEST_SKIP() << "Wine answers a 5000-character name with 'not found', Windows with 206";
    EXPECT_EQ(OpenErrorCode(std::string(5000, 'a')), 3);
}

// An image that is write-protected, and held open for writing by the program that
// makes it, still loads: the loader asks only to read and shares with writers.
TEST(DiskImageFile, LoadsWhileAWriterHoldsItAndWhenReadOnly)
{
    TempDir dir;
    const auto bytes = RandomBytes(70000, 3);
    const auto held = dir / "held.sdl";
    WriteFile(held, bytes);
    const HANDLE writer = CreateFileW(held.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    {
        DiskImageFile file;
        file.Open(held.string());
        EXPECT_EQ(file.Size(), 70000);
        std::vector<std::uint8_t> buf(bytes.size());
        file.ReadAt(0, buf.data(), buf.size());
        EXPECT_EQ(buf, bytes);  // binary: CR, LF and ^Z pass as they are
    }
    CloseHandle(writer);

    const auto locked = dir / "locked.sdl";
    WriteFile(locked, bytes);
    ASSERT_TRUE(SetFileAttributesW(locked.wstring().c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(OpenErrorCode(locked.string()), 0);
    SetFileAttributesW(locked.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);  // so the folder can go
}

// Offsets past 4 GiB reach the file: the high half of the offset is not dropped.
TEST(DiskImageFile, ReadsPastFourGiB)
{
    TempDir dir;
    const auto path = dir / "sparse.sdl";
    const std::int64_t at = (std::int64_t{1} << 32) + 12345;
    {
        const HANDLE h = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD unused = 0;
        DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused, nullptr);
        LARGE_INTEGER where;
        where.QuadPart = at;
        ASSERT_TRUE(SetFilePointerEx(h, where, nullptr, FILE_BEGIN));
        const char mark[] = "past4G";
        DWORD wrote = 0;
        ASSERT_TRUE(WriteFile(h, mark, 6, &wrote, nullptr));
        CloseHandle(h);
    }
    DiskImageFile file;
    file.Open(path.string());
    EXPECT_EQ(file.Size(), at + 6);
    std::uint8_t buf[6] = {};
    file.ReadAt(at, buf, 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 6), "past4G");
}

}  // namespace
