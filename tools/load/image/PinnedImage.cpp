#include "image/PinnedImage.h"

#include <algorithm>
#include <cstring>

#include "image/Sha256.h"

namespace norvell::load {

PinnedImage::PinnedImage(const std::string& path, const std::function<bool()>& stopped) : Path(path)
{
    AtStart = FileStampAt(path);
    Held.Open(path);
    Bytes = Held.Size();
    if (Bytes <= MemoryLimit)
        // Left uninitialised: the reading fills it, and clearing it first would touch every page twice.
        Memory.reset(new std::uint8_t[static_cast<std::size_t>(std::max<std::int64_t>(Bytes, 1))]);
    norvell::load::Sha256 hash;
    constexpr std::size_t Piece = 1 << 16;
    const auto piece = std::make_unique<std::uint8_t[]>(Piece);
    for (std::int64_t at = 0; at < Bytes;) {
        if (stopped && at % (std::int64_t{16} << 20) == 0 && stopped())
            throw Stopped();
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(Piece, Bytes - at));
        std::uint8_t* into = Memory ? Memory.get() + at : piece.get();
        Held.ReadAt(at, into, n);
        hash.Add(into, n);
        at += static_cast<std::int64_t>(n);
    }
    Digest = hash.HexDigest();
    if (Memory)
        Held.Close();
}

void PinnedImage::ServedImage::Open(const std::string&)
{
    if (Changed())
        throw EInOutError(0, MsgImageRewritten);
}

// Looked at after the read: a block read while the file was being rewritten is never sent.
void PinnedImage::ServedImage::ReadAt(std::int64_t offset, std::uint8_t* buffer, std::size_t count)
{
    if (offset < 0 || offset + static_cast<std::int64_t>(count) > Pin.Bytes)
        throw EInOutError(ReadBeyondEndOfFile);
    if (Pin.Memory) {
        std::memcpy(buffer, Pin.Memory.get() + offset, count);
        return;
    }
    Pin.Held.ReadAt(offset, buffer, count);
    if (Changed())
        throw EInOutError(0, MsgImageRewritten);
}

// Rewritten in place, a held image may already have reached the box part old, part new.
bool PinnedImage::ServedImage::Changed()
{
    return Pin.Rewritten();
}

// A station's next box may come long after its session opened the image.
std::string PinnedImage::ServedImage::Unservable()
{
    return Changed() ? MsgImageRewritten : std::string();
}

std::string FileSha256(const std::string& path, std::int64_t* fileSize)
{
    const PinnedImage image(path);
    if (fileSize)
        *fileSize = image.Size();
    return image.Sha256();
}

}  // namespace norvell::load
