/*
 * Builds ids, stamps and path kinds from a single stat or fstat call each, so the fields of one
 * stamp belong to the same look at the file.
 */
#include "platform/FileStamp.h"

#include <sys/stat.h>

namespace norvell {

namespace {

// An inode number is unique only within its device, so both are needed.
FileId IdOfStat(const struct stat& st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

FileStamp StampOfStat(const struct stat& st, FileId id)
{
    // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005.
    return {id, static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

}  // namespace

std::optional<FileId> FileIdAt(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return IdOfStat(st);
}

std::optional<FileStamp> FileStampAt(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return StampOfStat(st, IdOfStat(st));
}

std::optional<FileStamp> OpenFileStamp(std::intptr_t handle)
{
    struct stat st {};
    if (::fstat(static_cast<int>(handle), &st) != 0)
        return std::nullopt;
    return StampOfStat(st, {});
}

// A link counts as what it leads to; a dangling one is Missing, as is a path that stat can't
// reach.
PathKind PathKindAt(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return PathKind::Missing;
    return S_ISREG(st.st_mode) ? PathKind::Regular : S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::Other;
}

}  // namespace norvell
