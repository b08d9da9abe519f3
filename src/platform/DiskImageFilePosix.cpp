/*
 * Reads an image through a POSIX descriptor, at whatever offset the caller names, and turns failed
 * system calls into the runtime's errors. Open comes first: it keeps the descriptor and a stamp,
 * which Changed later compares with a fresh one. Size and ReadAt work on that descriptor until
 * Close.
 */
#include "platform/DiskImageFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvell {

// ENOENT gives 2 and EROFS gives 5, for example, while EIO falls through to 0 and InOutErrorFor
// still gets its number and text.
int InOutCodeFromSystem(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV: return 2;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
    case ELOOP: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EBUSY: return 5;
    case ENOSPC:
    case EDQUOT: return 101;
    default: return 0;
    }
}

EInOutError InOutErrorFromSystem(int err)
{
    return InOutErrorFor(err, InOutCodeFromSystem(err), std::strerror(err));
}

void DiskImageFile::Open(const std::string& path)
{
    Close();
    if (path.empty())
        throw EInOutError(2);
    // Without blocking: opening a FIFO or a terminal would wait for a writer or a carrier.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw InOutErrorFromSystem(errno);
    // An image can be read at any offset: a file or a disk, nothing else.
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0;
    if (!ok || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        // errno is saved before close can overwrite it. A directory, FIFO or terminal passes
        // fstat, so it is given EISDIR, which maps to 5.
        const int err = ok ? EISDIR : errno;
        ::close(fd);
        throw InOutErrorFromSystem(err);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    Handle = fd;
    try {
        Opened = Current();
    } catch (...) {
        Close();
        throw;
    }
}

FileStamp DiskImageFile::Current() const
{
    const std::optional<FileStamp> now = OpenFileStamp(Handle);
    if (!now)
        throw InOutErrorFromSystem(errno);
    return *now;
}

bool DiskImageFile::Changed()
{
    return FileChanged(Opened, Current());
}

void DiskImageFile::Close()
{
    // -1 marks the object as closed, so a repeated Close, such as the destructor's, does nothing.
    if (Handle != -1) {
        ::close(static_cast<int>(Handle));
        Handle = -1;
    }
}

std::int64_t DiskImageFile::Size()
{
    struct stat st {};
    if (::fstat(static_cast<int>(Handle), &st) != 0)
        throw InOutErrorFromSystem(errno);
    if (S_ISBLK(st.st_mode)) {  // a disk's size is where its end is
        // Moving the file position does not disturb ReadAt, as pread takes its own offset.
        const off_t end = ::lseek(static_cast<int>(Handle), 0, SEEK_END);
        if (end < 0)
            throw InOutErrorFromSystem(errno);
        return end;
    }
    return st.st_size;
}

// Fills the whole buffer or throws. With count 1000 and a first pread of 600 bytes, the next asks
// for 400 at offset + 600.
void DiskImageFile::ReadAt(std::int64_t offset, std::uint8_t* buffer, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(static_cast<int>(Handle), buffer + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw InOutErrorFromSystem(errno);
        }
        if (n == 0)  // the file shrank under us
            throw EInOutError(ReadBeyondEndOfFile);
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace norvell
