#pragma once

// Which file a name leads to, and the one rule for "the file changed". One file per
// system (FileStampPosix.cpp, FileStampWin32.cpp).

#include <cstdint>
#include <optional>
#include <string>

namespace norvell {

// Which file a name or a descriptor leads to.
struct FileId {
    std::uint64_t Device = 0, File = 0;
    bool operator==(const FileId&) const = default;
};
// Of what path leads to now, following links; none when nothing is there.
std::optional<FileId> FileIdAt(const std::string& path);

// What tells that a file's content may have changed: which file, its size, and its
// last write as finely as the system keeps it. Of an open file the id is left
// empty: it is the file opened whatever its name leads to now, and Wine reports a
// deleted one's volume as 0.
struct FileStamp {
    FileId Id;
    std::int64_t Size = 0;
    std::int64_t Written = 0;  // in the system's own units
    bool operator==(const FileStamp&) const = default;
};
// Of what path leads to now, following links; none when nothing is there.
std::optional<FileStamp> FileStampAt(const std::string& path);
// Of an open file (a descriptor; on Windows a handle), its id left empty; none with
// the system's error in errno (GetLastError on Windows).
std::optional<FileStamp> OpenFileStamp(std::intptr_t handle);

// The file changed since before was taken: it is gone, another file, or another size
// or time of last write. The content itself is never compared: it may be large, and
// half written.
inline bool FileChanged(const FileStamp& before, const std::optional<FileStamp>& now)
{
    return !now || *now != before;
}

// What is at path: nothing, a regular file, a directory, or something else (a FIFO,
// a device, a socket).
enum class PathKind { Missing, Regular, Directory, Other };
PathKind PathKindAt(const std::string& path);

}  // namespace norvell
