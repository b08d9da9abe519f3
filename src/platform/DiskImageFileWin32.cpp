// The image on Windows: opened read-only and shared with readers and writers,
// read at 64-bit offsets, as binary. The runtime's codes 2..5 are Windows's own.
#include "platform/DiskImageFile.h"

#include <windows.h>

#include <iterator>
#include <string>

#include "platform/SystemError.h"
#include "platform/WideText.h"

namespace norvell {

namespace {

HANDLE AsHandle(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

// Several system codes share one runtime code: a bad name and a missing folder both give 3. A code
// not listed gives 0, and InOutErrorFor then has the system's own number and text.
int InOutCodeFromSystem(int err)
{
    switch (err) {
    case ERROR_FILE_NOT_FOUND: return 2;
    case ERROR_PATH_NOT_FOUND: return 3;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_PATHNAME: return 3;
    case ERROR_TOO_MANY_OPEN_FILES: return 4;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return 5;
    case ERROR_HANDLE_EOF: return ReadBeyondEndOfFile;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return 101;
    default: return 0;
    }
}

EInOutError InOutErrorFromSystem(int err)
{
    return InOutErrorFor(err, InOutCodeFromSystem(err), SystemErrorText(err));
}

void DiskImageFile::Open(const std::string& path)
{
    Close();
    if (path.empty())
        throw EInOutError(2);
    // OPEN_EXISTING never creates the file. If another process holds it without sharing reads,
    // this fails with ERROR_SHARING_VIOLATION, which becomes 5.
    const HANDLE h = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw InOutErrorFromSystem(static_cast<int>(GetLastError()));
    Handle = reinterpret_cast<std::intptr_t>(h);
    try {
        Opened = Current();
    } catch (...) {
        // The error is already in the exception, so closing can't disturb it. Without this a
        // failed Open would leave IsOpen true.
        Close();
        throw;
    }
}

FileStamp DiskImageFile::Current() const
{
    const std::optional<FileStamp> now = OpenFileStamp(Handle);
    if (!now)
        throw InOutErrorFromSystem(static_cast<int>(GetLastError()));
    return *now;
}

// Throws when the stamp can't be read, rather than reporting a change. Both stamps have an empty
// id, so size and last write decide.
bool DiskImageFile::Changed()
{
    return FileChanged(Opened, Current());
}

void DiskImageFile::Close()
{
    if (Handle != -1) {
        CloseHandle(AsHandle(Handle));
        Handle = -1;
    }
}

std::int64_t DiskImageFile::Size()
{
    LARGE_INTEGER size {};
    if (!GetFileSizeEx(AsHandle(Handle), &size))
        throw InOutErrorFromSystem(static_cast<int>(GetLastError()));
    return size.QuadPart;
}

void DiskImageFile::ReadAt(std::int64_t offset, std::uint8_t* buffer, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const std::uint64_t at = static_cast<std::uint64_t>(offset) + done;
        // The handle is opened without FILE_FLAG_OVERLAPPED, so the call still waits and the
        // structure only gives the position. Position 4294967312, for example, splits into
        // OffsetHigh 1 and Offset 16.
        OVERLAPPED where {};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD got = 0;
        if (!ReadFile(AsHandle(Handle), buffer + done, static_cast<DWORD>(count - done), &got, &where)) {
            const DWORD err = GetLastError();
            // With a position given this way, a read starting at or past the end fails with
            // ERROR_HANDLE_EOF, so it gets the same error as a read of 0 bytes.
            throw err == ERROR_HANDLE_EOF ? EInOutError(ReadBeyondEndOfFile) : InOutErrorFromSystem(static_cast<int>(err));
        }
        if (got == 0)  // the file shrank under us
            throw EInOutError(ReadBeyondEndOfFile);
        done += got;
    }
}

}  // namespace norvell
