#pragma once

#include <cstdint>

#include "platform/FileStamp.h"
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
    bool Changed() override;

    bool IsOpen() const { return Handle != -1; }

private:
    // A rewrite is told by the open file's stamp (FileChanged): its size and time of
    // last write. An open file deleted is still the file opened, and served whole.
    FileStamp Current() const;

    std::intptr_t Handle = -1;  // a descriptor, or a Windows file handle
    FileStamp Opened;
};

// Maps a system error code (errno, or GetLastError on Windows) to the runtime's
// input/output error code of the same meaning; 0 where none has it.
int InOutCodeFromSystem(int err);
// The runtime's error for a system error: its own code, or where none fits the
// system's code and text, as "I/O error 5: Input/output error".
EInOutError InOutErrorFromSystem(int err);

}  // namespace norvell
