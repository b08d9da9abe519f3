/*
 * Handles a log through the C runtime's descriptors, and asks Win32, through the handle beneath,
 * for the file's kind and identity. Open's descriptor is the one the others take, until Close
 * gives it back.
 */
#include "platform/LogFile.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/WideText.h"

namespace norvell::logfile {

// A device name (COM1, NUL) opens the device: only a file on a disk is a log.
int Open(const std::string& path)
{
    // Binary mode keeps a newline one byte on the disk, with no carriage return added.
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
    // The high half is widened before the shift, or its bits would be lost: high 1 and low 2 give
    // 0x100000002.
    return {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool EndsMidLine(int fd)
{
    const long long size = _filelengthi64(fd);
    char last = '\n';
    // This moves the descriptor's position, but _O_APPEND still puts every write at the end.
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

int Sync(int fd)
{
    if (_commit(fd) != 0 && errno != EBADF)
        return errno;
    return 0;
}

}  // namespace norvell::logfile
