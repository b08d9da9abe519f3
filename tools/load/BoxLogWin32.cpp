/*
 * Answers questions about files and the clock on Windows, and works the log file through a C
 * runtime descriptor. FileIdAt goes through FileStampAt, which opens a handle by LookAt, reads
 * identity, size and write time in one query, and closes it. An identity is volume serial number
 * plus file index, so two names for one file give the same one. In logfile, the other functions
 * take the descriptor that Open returned.
 */
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "BoxLog.h"
#include "platform/WideText.h"

namespace norvell::load {

namespace {

FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info)
{
    return {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

FileId IdOfHandle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info))
        return {};
    return IdOf(info);
}

// What path leads to, opened only to be looked at; INVALID_HANDLE_VALUE when nothing is there.
HANDLE LookAt(const std::string& path)
{
    // No access rights are asked for and all sharing is allowed, so a file that others hold open
    // can still be looked at; the backup flag lets a directory be opened too.
    return CreateFileW(WideFromUtf8(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

std::tm LocalNow(long& offsetMinutes)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    // _mkgmtime may rewrite the fields it is given, hence the copy. At +01:00 the difference is
    // 3600 seconds, which makes 60 minutes.
    std::tm asUtc = local;
    // The local fields read as UTC, less the true instant: the zone's offset now, summer time included.
    offsetMinutes = static_cast<long>(_mkgmtime(&asUtc) - now) / 60;
    return local;
}

std::optional<FileId> FileIdAt(const std::string& path)
{
    const std::optional<FileStamp> stamp = FileStampAt(path);
    return stamp ? std::optional<FileId>(stamp->Id) : std::nullopt;
}

std::optional<FileStamp> FileStampAt(const std::string& path)
{
    const HANDLE handle = LookAt(path);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!ok)
        return std::nullopt;
    // Widened before the shift, as a 32-bit value cannot be shifted by 32.
    const auto size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    const auto written = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32)
                                                   | info.ftLastWriteTime.dwLowDateTime);
    return FileStamp{IdOf(info), size, written};
}

PathKind PathKindAt(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(WideFromUtf8(path).c_str());
    // Whatever keeps the attributes from being read counts as missing.
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return PathKind::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Directory : PathKind::Regular;
}

namespace logfile {

// A device name (COM1, NUL) opens the device: only a file on a disk is a log.
int Open(const std::string& path)
{
    // Read access is for EndsMidLine, append puts each write at the end wherever that function
    // left the position, and binary keeps "\n" one byte.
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
    return IdOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

bool EndsMidLine(int fd)
{
    const long long size = _filelengthi64(fd);
    char last = '\n';
    // An empty file has no line to finish, so it counts as ending cleanly.
    if (size <= 0 || _lseeki64(fd, size - 1, SEEK_SET) < 0)
        return false;
    return _read(fd, &last, 1) == 1 && last != '\n';
}

int WriteAll(int fd, const std::string& text)
{
    const int n = _write(fd, text.data(), static_cast<unsigned>(text.size()));
    if (n < 0)
        return errno;
    // A short count is reported as a full disk.
    return static_cast<std::size_t>(n) == text.size() ? 0 : ENOSPC;
}

int Sync(int fd)
{
    if (_commit(fd) != 0 && errno != EBADF)
        return errno;
    return 0;
}

}  // namespace logfile
}  // namespace norvell::load
