#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "protocol/Clock.h"
#include "protocol/ImageFile.h"
#include "protocol/PortWriter.h"
#include "protocol/RequestParser.h"
#include "protocol/SessionView.h"
#include "protocol/Texts.h"

namespace norvell {

inline constexpr std::array<std::uint8_t, 4> StartReply = {0x02, 0x01, 0x0A, 0x03};

// Integer percent of size reached at pos. An empty image stays at 0 until the
// success of its end request shows 100: no block of it tells how far the box is.
int ProgressPercent(std::int64_t pos, std::int64_t size);

enum class BlockResult { Sent, Cancelled, TooLong };

// What a session holds between requests; the session alone changes it.
struct SessionState {
    std::string FileName;
    std::int64_t FileSize = 0;
    bool FileOpen = false;
    bool PortOpen = false;
    // The last data request's; the offset advances while its block is sent.
    std::uint16_t BlockLength = 0;
    std::uint32_t BlockOffset = 0;
    bool Started = false;
};

// Serves one image file to the box for as long as the box keeps asking. All of
// it runs on one thread, one notification at a time; only RequestStop may be
// called from another.
class DownloadSession {
public:
    // The largest block served. 32770 (0x8002), not 32768: the box asks for it.
    static constexpr std::uint16_t MaxBlockLength = 32770;

    DownloadSession(PortWriter& port, SessionView& view, ImageFile& image, Clock& clock);

    // The image the next StartSession opens.
    void SetFileName(std::string fileName) { Current.FileName = std::move(fileName); }
    // Opens the image and the port; raises their errors and then holds neither.
    void StartSession();
    // Safe to call at any time, also when no session is active; an active one ends Stopped.
    void StopSession();
    // The port's receive notification: the bytes that arrived, in order.
    void CommRxChar(std::span<const std::uint8_t> bytes);
    // The port failed outside a notification (the device vanished).
    void CommFailed(const ECommError& failure);

    const SessionState& State() const { return Current; }
    const RequestParser& Parser() const { return Frames; }

    // Thread-safe: makes a block in progress end at its next chunk. The caller
    // then has StopSession run on the session's thread.
    void RequestStop() { StopRequested.store(true, std::memory_order_relaxed); }

    bool Active() const { return Current.FileOpen && Current.PortOpen; }
    // Thread-safe: the box of the current or last session sent its start request.
    bool BoxStarted() const { return StartSeen.load(std::memory_order_relaxed); }

    // Optional: told each request frame and each reply's size, for diagnosing a box.
    std::function<void(const std::string&)> OnTrace;
    // Optional: told when a whole request frame has arrived, before it is answered.
    std::function<void()> OnRequest;
    // Optional: told when a start request begins an attempt, before it is answered:
    // the first of the session, or one that follows data requests, which cut the
    // attempt before it short (then with the furthest offset that attempt reached).
    // Two start requests with no data request between them are one attempt.
    std::function<void(bool cut, std::int64_t furthest)> OnAttempt;
    // Thread-safe: how far into the image the current attempt's blocks have reached.
    std::int64_t FurthestOffset() const { return Furthest.load(std::memory_order_relaxed); }

private:
    void HandleRequest(std::uint16_t code);
    BlockResult SendBlock();
    void SendClockStamp();
    // Tells the view how the session ended, then closes it.
    void End(const SessionOutcome& outcome);
    // Back to idle, closing what is open; tells the view nothing of how it ended.
    void Close();
    void TraceRequest(std::uint16_t code) const;
    void TraceReply(std::size_t bytes) const;
    void TraceRead(std::span<const std::uint8_t> bytes) const;
    void Progress(int percent);
    bool StopPending() const { return StopRequested.load(std::memory_order_relaxed); }

    SessionState Current;
    RequestParser Frames;
    PortWriter& Port;
    SessionView& View;
    ImageFile& Image;
    Clock& LocalClock;
    std::atomic<bool> StopRequested{false};
    std::atomic<bool> StartSeen{false};
    std::atomic<std::int64_t> Furthest{0};
    bool Served = false;  // a data request was served since the attempt's start request
    int ShownPercent = -1;
    int Chunk = 256;
    // Left uninitialised: its pages are touched only when a block needs them, so
    // many sessions start cheaply and small blocks keep memory small.
    std::unique_ptr<std::uint8_t[]> Block;
};

}  // namespace norvell
