#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/Clock.h"
#include "protocol/ImageFile.h"
#include "protocol/PortWriter.h"
#include "protocol/RequestParser.h"
#include "protocol/SessionView.h"

namespace norvell {

inline constexpr const char* StatusStartDownloading = "Start Downloading...";
inline constexpr const char* StatusSendData = "Send Data...";
inline constexpr const char* MsgFileSizeOver = "Error: File size over";
inline constexpr const char* MsgCantSendData = "Error: Can't send data";
inline constexpr const char* MsgSuccess = "Success downloading!";
inline constexpr const char* MsgImageChanged = "the image changed during the download";

inline constexpr std::array<std::uint8_t, 4> StartReply = {0x02, 0x01, 0x0A, 0x03};

// Integer percent of size reached at pos. An empty image is complete at once,
// so a request that ends at its end shows 100 like any block ending at the end.
int ProgressPercent(std::int64_t pos, std::int64_t size);

// Serves one image file to the box for as long as the box keeps asking. All of
// it runs on one thread, one notification at a time; only RequestStop may be
// called from another.
class DownloadSession {
public:
    // The largest block served. 32770 (0x8002), not 32768: the box asks for it.
    static constexpr std::uint16_t MaxBlockLength = 32770;
    static constexpr int RxBufferSize = 128;

    // SendBlock results.
    static constexpr std::int32_t BlockSent = 0;
    static constexpr std::int32_t BlockCancelled = 1;
    static constexpr std::int32_t BlockTooLong = 254;

    DownloadSession(PortWriter& port, SessionView& view, ImageFile& image, Clock& clock);

    // Opens the image and the port; raises their errors and then holds neither.
    void StartSession();
    // Safe to call at any time, also when no session is active.
    void StopSession();
    // The port's receive notification: count bytes are waiting.
    void CommRxChar(int count);
    // The port reported a failure outside a notification (the device vanished).
    void CommFailed(const std::string& text);
    void HandleRequest(std::uint16_t code);
    std::int32_t SendBlock();
    void SendClockStamp();

    // Thread-safe: makes a block in progress end at its next chunk. The caller
    // then has StopSession run on the session's thread.
    void RequestStop() { StopRequested.store(true, std::memory_order_relaxed); }

    bool Active() const { return FileOpen && PortOpen; }

    // Optional: told each request frame and each reply's size, for diagnosing a box.
    std::function<void(const std::string&)> OnTrace;
    // Optional: told when a whole request frame has arrived, before it is answered.
    std::function<void()> OnRequest;

    std::string FileName;
    std::int64_t FileSize = 0;
    bool FileOpen = false;
    bool PortOpen = false;
    RequestParser Parser;  // RxState, PendingRequest, ParamIndex, BlockLength, BlockOffset
    bool Started = false;

private:
    void Fail(const std::string& text);
    void TraceRequest(std::uint16_t code) const;
    void TraceReply(std::size_t bytes) const;
    void Progress(int percent);
    bool StopPending() const { return StopRequested.load(std::memory_order_relaxed); }

    PortWriter& Port;
    SessionView& View;
    ImageFile& Image;
    Clock& LocalClock;
    std::atomic<bool> StopRequested{false};
    int ShownPercent = -1;
    int Chunk = 256;
    // Left uninitialised: its pages are touched only when a block needs them, so
    // many sessions start cheaply and small blocks keep memory small.
    std::unique_ptr<std::uint8_t[]> Block;
};

}  // namespace norvell
