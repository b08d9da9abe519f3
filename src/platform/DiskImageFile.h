#pragma once

#include <cstdint>

#include "protocol/ImageFile.h"

namespace norvell {

// The image on disk, opened read-only and shared with other readers and
// writers. System errors become the runtime's input/output errors.
class DiskImageFile : public ImageFile {
public:
    DiskImageFile() = default;
    DiskImageFile(const DiskImageFile&) = delete;
    DiskImageFile& operator=(const DiskImageFile&) = delete;
    ~DiskImageFile() override { Close(); }

    void Open(const std::string& path) override;
    void Close() override;
    std::int64_t Size() override;
    void ReadAt(std::int64_t offset, std::uint8_t* buffer, std::size_t count) override;

    bool IsOpen() const { return Handle != -1; }

private:
    std::intptr_t Handle = -1;  // a descriptor, or a Windows file handle
};

// Maps a system error code (errno, or GetLastError on Windows) to the runtime's
// input/output error code.
int InOutCodeFromSystem(int err);

}  // namespace norvell
