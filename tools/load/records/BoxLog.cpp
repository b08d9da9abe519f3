#include "records/BoxLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/LogFile.h"
#include "platform/SystemClock.h"

namespace norvell::load {

namespace {

// Reasons of the log's own, beside the system's error codes.
constexpr int NotARegularFile = -1000, SameAsOther = -1001;

std::string SystemText(int error)
{
    return error == NotARegularFile ? "not a regular file" : std::strerror(error);
}

}  // namespace

std::string LocalTimeName(const std::string& pattern)
{
    if (pattern.find('%') == std::string::npos)
        return pattern;
    const std::tm local = SystemClock::LocalAt(std::chrono::system_clock::now()).Fields;
    // strftime gives 0 both for too small a buffer and for an empty result: the
    // marker byte tells them apart.
    const std::string marked = pattern + "\x01";
    for (std::size_t size = pattern.size() * 4 + 64; size <= 1 << 20; size *= 2) {
        std::vector<char> text(size);
        if (const std::size_t n = std::strftime(text.data(), size, marked.c_str(), &local); n != 0)
            return std::string(text.data(), n - 1);
    }
    return pattern;
}

BoxLog::~BoxLog()
{
    if (Fd != -1)
        logfile::Close(Fd);
}

std::string BoxLog::Open(const std::string& pattern, const std::vector<std::pair<FileId, std::string>>& notThese)
{
    Pattern = pattern;
    NotThese = notThese;
    if (const int error = Follow(); error != 0)
        return RefusalText(error);
    // A log that takes nothing must say so now, not after the first box.
    if (const int error = logfile::Sync(Fd); error == EBADF) {
        logfile::Close(Fd);
        Fd = -1;
        return SystemText(error);
    }
    return {};
}

int BoxLog::Follow()
{
    const std::string name = LocalTimeName(Pattern);
    if (Fd != -1 && name == CurrentName && FileIdAt(name) == Id)
        return 0;
    // Looked at before it is opened: opening a FIFO or a device has effects of its own.
    switch (PathKindAt(name)) {
    case PathKind::Directory: return EISDIR;
    case PathKind::Other: return NotARegularFile;
    default: break;
    }
    errno = 0;
    const int fd = logfile::Open(name);
    if (fd < 0)
        return fd == -2 ? NotARegularFile : (errno != 0 ? errno : EIO);
    const FileId id = logfile::IdOf(fd);
    for (const auto& [other, what] : NotThese)
        if (id == other) {
            logfile::Close(fd);
            RefusedAs = what;
            return SameAsOther;
        }
    if (Fd != -1)
        logfile::Close(Fd);
    Fd = fd;
    Id = id;
    CurrentName = name;
    return 0;
}

int BoxLog::WriteKept()
{
    while (!Kept.empty()) {
        // A torn tail (a full disk, a crash) is ended first, so this record stands on its own line.
        const std::string line = logfile::EndsMidLine(Fd) ? "\n" + Kept.front() : Kept.front();
        if (const int error = logfile::WriteAll(Fd, line); error != 0)
            return error;
        Kept.pop_front();
        if (const int error = logfile::Sync(Fd); error != 0 && Say)
            Say("norvell-load: the log " + CurrentName + " could not be synced to the disk: " + SystemText(error) + "\n");
    }
    return 0;
}

void BoxLog::Write(const Json& record)
{
    if (Kept.size() >= MaxKept)
        Retry();
    if (Kept.size() < MaxKept)
        Kept.push_back(JsonLine(record));
    else
        ++Dropped;
    Retry();
}

void BoxLog::Retry()
{
    if (Kept.empty())
        return;
    const std::size_t waiting = Kept.size();
    int error = Follow();
    if (error == 0)
        error = WriteKept();
    const std::string name = CurrentName.empty() ? LocalTimeName(Pattern) : CurrentName;
    if (error != 0 && !Failing) {
        Failing = true;
        if (Say)
            Say("norvell-load: the log " + name + " could not be written: " + RefusalText(error) + "; its records are kept (up to "
                + std::to_string(MaxKept) + ") until it takes them\n");
    } else if (error == 0 && Failing) {
        Failing = false;
        if (Say)
            Say("norvell-load: the log " + name + " took the " + std::to_string(waiting) + " records kept meanwhile"
                + (Dropped != 0 ? "; " + std::to_string(Dropped) + " more could not be kept and are lost" : std::string()) + "\n");
    }
}

std::string BoxLog::RefusalText(int error) const
{
    return error == SameAsOther ? "it is " + RefusedAs : SystemText(error);
}

}  // namespace norvell::load
