#pragma once

#include "protocol/ImageFile.h"

namespace norvell {

// The image on disk, opened read-only and shared with other readers and
// writers. System errors become the runtime's input/output errors.
class DiskImageFile : public ImageFile {
public:
    DiskImageFile() = default;
    DiskImageFile(const DiskImageFile&) = delete;
    DiskImageFile& operator=(const DiskImageFile&) = delete;
    ~DiskImageFile() override;

    void Open(const std::string& path) override;
    void Close() override;
    std::int64_t Size() override;
    void ReadAt(std::int64_t offset, std::uint8_t* buffer, std::size_t count) override;

    bool IsOpen() const { return Fd >= 0; }

private:
    int Fd = -1;
};

// Maps a system error number to the runtime's input/output error code.
int InOutCodeFromErrno(int err);

}  // namespace norvell
