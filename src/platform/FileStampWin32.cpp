/*
 * Builds stamps from the information Windows gives for a handle. A path is first opened for a
 * moment to get one, while an open file's handle is used as it is and stays the caller's. The kind
 * of a path comes from its attributes alone, without opening it.
 */
#include "platform/FileStamp.h"

#include <windows.h>

#include "platform/WideText.h"

namespace norvell {

namespace {

FileStamp StampOf(const BY_HANDLE_FILE_INFORMATION& info, FileId id)
{
    // The halves are widened before the shift, as a 32-bit value can't be shifted by 32. High 1
    // and low 0 make 4294967296.
    const auto size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    const auto written = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32)
                                                   | info.ftLastWriteTime.dwLowDateTime);
    return {id, size, written};
}

}  // namespace

std::optional<FileId> FileIdAt(const std::string& path)
{
    const std::optional<FileStamp> stamp = FileStampAt(path);
    return stamp ? std::optional<FileId>(stamp->Id) : std::nullopt;
}

// What path leads to, opened only to be looked at.
std::optional<FileStamp> FileStampAt(const std::string& path)
{
    // Access 0 asks for no reading or writing, enough for the file's information.
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a directory.
    const HANDLE handle = CreateFileW(WideFromUtf8(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!ok)
        return std::nullopt;
    // The file index is unique only within its volume, so the serial number goes with it.
    return StampOf(info, {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow});
}

std::optional<FileStamp> OpenFileStamp(std::intptr_t handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), &info))
        return std::nullopt;
    return StampOf(info, {});
}

PathKind PathKindAt(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(WideFromUtf8(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return PathKind::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Directory : PathKind::Regular;
}

}  // namespace norvell
