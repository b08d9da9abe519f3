// The session's own cost: blocks served from an in-memory image into a port that
// only counts, so nothing but the parser, the session and the copies is measured.
//
//   session_bench                      Google Benchmark figures
//   session_bench --serve MIB          serves MIB mebibytes once (for callgrind)

#include <benchmark/benchmark.h>
#include <span>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/DownloadSession.h"

using namespace norvell;

namespace {

// ReadAt copies without a range check, so callers must ask for ranges inside Bytes, as the list
// built by Requests does.
class MemoryImage : public ImageFile {
public:
    explicit MemoryImage(std::size_t size) : Bytes(size, 0x5A) {}
    void Open(const std::string&) override {}
    void Close() override {}
    std::int64_t Size() override { return static_cast<std::int64_t>(Bytes.size()); }
    void ReadAt(std::int64_t offset, std::uint8_t* buffer, std::size_t count) override
    {
        std::memcpy(buffer, Bytes.data() + offset, count);
    }
    std::vector<std::uint8_t> Bytes;
};

class CountingPort : public PortWriter {
public:
    void Open() override {}
    void Close() override {}
    int Write(const std::uint8_t*, int count) override
    {
        // The count takes in the session's short replies as well as the image blocks, so a full
        // run ends above the image's size.
        Written += static_cast<std::size_t>(count);
        return count;
    }
    std::vector<std::uint8_t> Input;
    std::size_t Written = 0;
};

class QuietView : public SessionView {
public:
    void SetStatus(const std::string&) override {}
    void ShowProgress(int) override {}
    void SetControls(bool) override {}
    void SessionEnded(const SessionOutcome&) override {}
};

class FixedClock : public Clock {
public:
    LocalDateTime LocalNow() override { return {{2026, 12, 15}, {12, 0, 0}}; }
};

// Builds the box's side of a whole download ahead of time: the start request, then one request for
// each block. The block size must be above zero, or the loop would not advance, and must fit the
// two length bytes.
std::vector<std::uint8_t> Requests(std::size_t imageSize, std::size_t block)
{
    std::vector<std::uint8_t> r{0x02, 0x01, 0x03};
    for (std::size_t off = 0; off < imageSize; off += block) {
        // The last block takes what is left: 10000 bytes in blocks of 4096 give 4096, 4096 and
        // 1808.
        const std::size_t len = std::min(block, imageSize - off);
        // Length and offset go low byte first. 4096 bytes at offset 8192 become 02 02 00 10 00 20
        // 00 00 03.
        r.insert(r.end(), {0x02, 0x02, std::uint8_t(len), std::uint8_t(len >> 8), std::uint8_t(off), std::uint8_t(off >> 8),
                           std::uint8_t(off >> 16), std::uint8_t(off >> 24), 0x03});
    }
    return r;
}

// Serves the whole image once, the requests arriving in 128-byte notifications.
std::size_t Serve(MemoryImage& image, std::size_t block)
{
    CountingPort port;
    QuietView view;
    FixedClock clock;
    DownloadSession session(port, view, image, clock);
    port.Input = Requests(image.Bytes.size(), block);
    session.StartSession();
    // Notifications do not line up with frames. The first 128 bytes hold the 3-byte start request,
    // 13 block requests of 9 bytes and 8 bytes of the next, so the parser has to carry a partial
    // frame over.
    for (std::size_t pos = 0; pos < port.Input.size(); pos += 128)
        session.CommRxChar(std::span<const std::uint8_t>(port.Input).subspan(pos, std::min<std::size_t>(128, port.Input.size() - pos)));
    // The list has no closing request, so the session is ended from this side.
    session.StopSession();
    return port.Written;
}

void BM_ServeImage(benchmark::State& state)
{
    // Allocated once, outside the timed loop.
    MemoryImage image(16u << 20);
    const auto block = static_cast<std::size_t>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(Serve(image, block));
    // Counts image bytes only, leaving out the session's short replies.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(image.Bytes.size()));
}
// The same 16 MiB takes 512 requests at 32768 bytes and 65536 at 256, so the smaller blocks bring
// out the cost per request.
BENCHMARK(BM_ServeImage)->Arg(32768)->Arg(4096)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--serve") == 0) {
        MemoryImage image(static_cast<std::size_t>(std::stoul(argv[2])) << 20);
        // At least the image's size, not equal to it, because Written also holds the reply to the
        // start request.
        return Serve(image, 32768) >= image.Bytes.size() ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
