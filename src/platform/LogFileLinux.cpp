#include "platform/LogFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvell::logfile {

namespace {

FileId IdOfStat(const struct stat& st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// A byte far beyond any log's end for each lock: the share every writing run holds,
// and the check that one starting run at a time makes. Locks of the open file itself
// (not of the process): they end with its descriptor, and one run's two logs never mix.
constexpr off_t ShareAt = off_t{1} << 62, CheckAt = ShareAt + 1;

bool Lock(int fd, short type, off_t at, bool wait)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = 1;
    int done;
    do
        done = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    while (done < 0 && errno == EINTR);
    return done == 0;
}

}  // namespace

// Read and write, so that its last byte can be looked at; never waiting for a FIFO's
// reader or a line's carrier, never taking a controlling terminal.
int Open(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -2;
    }
    return fd;
}

void Close(int fd)
{
    ::close(fd);
}

FileId IdOf(int fd)
{
    struct stat st {};
    ::fstat(fd, &st);
    return IdOfStat(st);
}

bool EndsMidLine(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size == 0)
        return false;
    char last = '\n';
    return ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
}

int WriteAll(int fd, const std::string& text)
{
    ssize_t n;
    do
        n = ::write(fd, text.data(), text.size());
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno;
    return static_cast<std::size_t>(n) == text.size() ? 0 : ENOSPC;
}

bool Join(int fd, const std::function<void()>& alone)
{
    // Another run that starts waits for this one's check, which is short.
    const bool checking = Lock(fd, F_WRLCK, CheckAt, true);
    const bool first = checking && Lock(fd, F_WRLCK, ShareAt, false);
    if (first && alone)
        alone();
    // From the whole share to a part of it in one step: no other run is alone meanwhile.
    Lock(fd, F_RDLCK, ShareAt, true);
    if (checking)
        Lock(fd, F_UNLCK, CheckAt, false);
    return first;
}

long long SizeOf(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

std::string ReadAt(int fd, long long from, std::size_t count)
{
    std::string text(count, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(from) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return text;
}

int Sync(int fd)
{
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        return errno;
    return 0;
}

int Duplicate(int fd)
{
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

}  // namespace norvell::logfile
