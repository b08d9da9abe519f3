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
    bool Changed() override;

    bool IsOpen() const { return Handle != -1; }

private:
    // What tells a rewrite: the size and the time of last write, as opened. Not the
    // volume or file id, nor the link count: an open file deleted (Wine reports its
    // volume as 0 then) is still the file opened, and served whole.
    struct Identity {
        std::int64_t Size = 0, WrittenSec = 0, WrittenNsec = 0;
        bool operator==(const Identity&) const = default;
    };
    Identity Current() const;

    std::intptr_t Handle = -1;  // a descriptor, or a Windows file handle
    Identity Opened;
};

// Maps a system error code (errno, or GetLastError on Windows) to the runtime's
// input/output error code of the same meaning; 0 where none has it.
int InOutCodeFromSystem(int err);
// The runtime's error for a system error: its own code, or where none fits the
// system's code and text, as "I/O error 5: Input/output error".
EInOutError InOutErrorFromSystem(int err);

}  // namespace norvell
