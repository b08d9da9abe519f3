#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileStamp.h"
#include "platform/DiskImageFile.h"

namespace norvell::load {

inline constexpr const char* MsgImageRewritten =
    "the image was rewritten on disk since the start and is too large to be kept in memory, so no new box is given it";

// The image as it was at the start, for the whole run: every box gets exactly the
// bytes whose hash the records carry, whatever happens to the file on disk. Up to
// MemoryLimit it is read once into memory; a larger one is held open, so a file
// renamed over or deleted is still the one served, but one rewritten in place cannot
// be served as it was and no new box is given it.
class PinnedImage {
public:
    static constexpr std::int64_t MemoryLimit = std::int64_t{64} << 20;

    // Raised when stopped asks to end the reading.
    struct Stopped : std::exception {
        const char* what() const noexcept override { return "stopped while reading the image"; }
    };
    // Reads and hashes the image; raises EInOutError as opening or reading fails.
    // stopped, when given, is asked now and then: a large image takes a while.
    explicit PinnedImage(const std::string& path, const std::function<bool()>& stopped = {});
    PinnedImage(const PinnedImage&) = delete;
    PinnedImage& operator=(const PinnedImage&) = delete;

    const std::string& Sha256() const { return Digest; }
    std::int64_t Size() const { return Bytes; }
    bool InMemory() const { return Memory != nullptr; }
    // The file at the image's path is still the one loaded at the start, unchanged.
    bool DiskMatches() const;
    // An image for one session (any thread): its Open takes the pinned bytes, not the path.
    ImageFile& Served() { return View; }

private:
    class ServedImage : public ImageFile {
    public:
        explicit ServedImage(PinnedImage& pin) : Pin(pin) {}
        void Open(const std::string& path) override;
        void Close() override {}
        std::int64_t Size() override { return Pin.Bytes; }
        void ReadAt(std::int64_t offset, std::uint8_t* buffer, std::size_t count) override;
        bool Changed() override;

    private:
        PinnedImage& Pin;
    };

    std::string Path;
    std::int64_t Bytes = 0;
    std::string Digest;
    std::unique_ptr<std::uint8_t[]> Memory;
    DiskImageFile Held;  // open only when the image is too large for memory
    std::optional<FileStamp> AtStart;
    ServedImage View{*this};
};

// The hash of a whole file, and its size when asked for; throws EInOutError as
// opening or reading fails.
std::string FileSha256(const std::string& path, std::int64_t* fileSize = nullptr);

}  // namespace norvell::load
