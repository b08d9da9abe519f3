#include "platform/LogFile.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/WideText.h"

namespace norvell::logfile {

namespace {

// A byte far beyond any log's end for each lock (Windows' locks keep others from the
// bytes they hold): the share every writing run holds, and the check that one
// starting run at a time makes.
constexpr std::uint64_t ShareAt = std::uint64_t{1} << 62, CheckAt = ShareAt + 1;

bool LockAt(HANDLE handle, std::uint64_t at, DWORD flags)
{
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    return LockFileEx(handle, flags, 0, 1, 0, &where) != 0;
}

void UnlockAt(HANDLE handle, std::uint64_t at)
{
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    UnlockFileEx(handle, 0, 1, 0, &where);
}

}  // namespace

// A device name (COM1, NUL) opens the device: only a file on a disk is a log.
int Open(const std::string& path)
{
    const int fd = _wopen(WideFromUtf8(path).c_str(), _O_RDWR | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return -1;
    if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) != FILE_TYPE_DISK) {
        _close(fd);
        return -2;
    }
    return fd;
}

void Close(int fd)
{
    _close(fd);
}

FileId IdOf(int fd)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &info))
        return {};
    return {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool EndsMidLine(int fd)
{
    const long long size = _filelengthi64(fd);
    char last = '\n';
    if (size <= 0 || _lseeki64(fd, size - 1, SEEK_SET) < 0)
        return false;
    return _read(fd, &last, 1) == 1 && last != '\n';
}

int WriteAll(int fd, const std::string& text)
{
    const int n = _write(fd, text.data(), static_cast<unsigned>(text.size()));
    if (n < 0)
        return errno;
    return static_cast<std::size_t>(n) == text.size() ? 0 : ENOSPC;
}

bool Join(int fd, const std::function<void()>& alone)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    // Another run that starts waits for this one's check, which is short.
    const bool checking = LockAt(handle, CheckAt, LOCKFILE_EXCLUSIVE_LOCK);
    const bool first = checking && LockAt(handle, ShareAt, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY);
    if (first && alone)
        alone();
    // The whole share let go, then a part of it taken: no other run can look meanwhile,
    // as looking needs the check, which this one holds.
    if (first)
        UnlockAt(handle, ShareAt);
    LockAt(handle, ShareAt, 0);
    if (checking)
        UnlockAt(handle, CheckAt);
    return first;
}

long long SizeOf(int fd)
{
    return _filelengthi64(fd);
}

std::string ReadAt(int fd, long long from, std::size_t count)
{
    if (_lseeki64(fd, from, SEEK_SET) < 0)
        return {};
    std::string text(count, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const int n = _read(fd, text.data() + got, static_cast<unsigned>(text.size() - got));
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return text;
}

int Sync(int fd)
{
    if (_commit(fd) != 0 && errno != EBADF)
        return errno;
    return 0;
}

int Duplicate(int fd)
{
    return _dup(fd);
}

}  // namespace norvell::logfile
