// The name's lock on Linux: flock on a file in the system's run-time lock folder,
// holding the holder's process number for the next one to name. flock goes with the
// process: a loader that dies, however, lets the name go.
#include "platform/PortNameLock.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/PortLocation.h"
#include "platform/PortSettings.h"
#include "platform/SystemError.h"

namespace norvell {

namespace {

// Where every loader of the machine looks by the same rule: the run-time lock folder
// (Debian's /run/lock, which every user may write), and only where there is none
// that this user may write, the temporary folder (not $TMPDIR, which differs per user).
std::string LockFolder()
{
    for (const char* folder : {"/run/lock", "/var/lock"})
        if (::access(folder, W_OK | X_OK) == 0)
            return folder;
    return "/tmp";
}

// "PID (NAME)" of the process whose number the file holds, or empty. The holder
// writes it just after taking the lock: a reader that came in between waits a moment.
std::string Holder(int fd)
{
    char text[32] = {};
    for (int tries = 0; tries < 40; ++tries) {
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        if (n > 0) {
            text[n] = '\0';
            break;
        }
        ::usleep(5000);
    }
    const long pid = std::strtol(text, nullptr, 10);
    if (pid <= 0)
        return {};
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return std::to_string(pid) + (name.empty() ? std::string() : " (" + name + ")");
}

[[noreturn]] void Refuse(int code, std::string detail)
{
    ECommError failure(CommAccessError, code);
    failure.Detail = std::move(detail);
    throw failure;
}

}  // namespace

// The file goes with the lock (the folder is a small one, and a run names many
// ports): the holder removes it before letting go, and a loader that locked a file
// already removed tries again with the one now at the path.
struct PortNameLock::System {
    ~System()
    {
        if (Fd < 0)
            return;
        if (Owned)
            ::unlink(Path.c_str());
        ::close(Fd);
    }
    int Fd = -1;
    bool Owned = false;
    std::string Path;
};

namespace {

bool StillAt(int fd, const std::string& path)
{
    struct stat opened {}, there {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &there) == 0 && opened.st_dev == there.st_dev && opened.st_ino == there.st_ino;
}

}  // namespace

std::string DeviceNameKey(const std::string& name)
{
    std::filesystem::path path(line::SystemLocation(name));
    std::error_code ec;
    if (path.is_relative())
        if (auto absolute = std::filesystem::absolute(path, ec); !ec)
            path = std::move(absolute);
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

PortNameLock::PortNameLock(const std::string& name) : Held(std::make_unique<System>())
{
    const std::string canonical = CanonicalName(name);
    Held->Path = LockFolder() + "/" + FileNameFor(canonical);
    const std::string& path = Held->Path;
    // In a folder that every user may write: a link or a FIFO put in its place is
    // not followed or waited on.
    const int flags = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    bool writable = false;
    for (int tries = 0; tries < 100; ++tries) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | flags, 0666);
        writable = fd >= 0;
        if (fd < 0 && errno == EACCES)  // another user's: it can still be locked, if not written
            fd = ::open(path.c_str(), O_RDONLY | flags);
        if (fd < 0) {
            const int error = errno;
            Refuse(error, canonical + ": the lock of its name cannot be made: " + path + ": " + SystemErrorText(error));
        }
        if (Held->Fd >= 0)
            ::close(Held->Fd);
        Held->Fd = fd;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            Refuse(EINVAL, canonical + ": the lock of its name, " + path + ", is not a plain file");
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno == EWOULDBLOCK ? EBUSY : errno;
            Refuse(error, error == EBUSY ? NameHeldDetail(canonical, error, Holder(fd)) : canonical + ": " + SystemErrorText(error));
        }
        if (!StillAt(fd, path))
            continue;  // its holder removed it as it let go
        Held->Owned = true;
        // The next loader of another user may write its own number here, once this one has gone.
        if (writable && st.st_uid == ::geteuid())
            ::fchmod(fd, 0666);
        break;
    }
    if (!Held->Owned)
        Refuse(EBUSY, NameHeldDetail(canonical, EBUSY, {}));
    if (!writable)
        return;
    // A holder that cannot write its number still holds the name; it only goes unnamed.
    const std::string pid = std::to_string(::getpid()) + "\n";
    const bool named = ::ftruncate(Held->Fd, 0) == 0 && ::pwrite(Held->Fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
    static_cast<void>(named);
}

PortNameLock::~PortNameLock() = default;

}  // namespace norvell
