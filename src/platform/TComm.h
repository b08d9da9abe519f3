#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/LineActivity.h"
#include "platform/PortSettings.h"
#include "platform/Line.h"
#include "protocol/PortWriter.h"

namespace norvell {

// The serial port: 8 data bits, no parity, 1 stop bit, no flow control, DTR and
// RTS held off, raw, held exclusively; or a serial server's port set so over the
// network (rfc2217://, or socket:// as the server keeps it). It lives on the thread
// that runs its io_context; the receive notification and port failures are
// delivered there.
class TComm : public PortWriter {
public:
    explicit TComm(asio::io_context& context);
    ~TComm() override;
    TComm(const TComm&) = delete;
    TComm& operator=(const TComm&) = delete;

    // "Com1".."Com4", a device path, or a network port's URL; set while closed.
    std::string DeviceName = DefaultPortName;
    std::int32_t BaudRate = DefaultBaudRate;

    // Raised with the bytes that arrived, never none, one batch at a time; they are
    // valid only during the call.
    std::function<void(std::span<const std::uint8_t>)> OnRxChar;
    // The port failed outside a read or write (the device vanished); it is already closed.
    std::function<void(const ECommError&)> OnFailure;

    void Open() override;
    void Close() override;
    int Write(const std::uint8_t* buffer, int count) override;
    int WriteChunk() const override { return Link ? Link->Fed().Chunk : 256; }
    void Purge() override;
    void Flush() override;

    // The line itself is open: also while a kept line waits for its next session.
    bool IsOpen() const { return Link != nullptr; }

    // Set while closed. A station keeps its line from one box to the next, so no other
    // program can take it between them: Close then leaves the line open and held,
    // dropping only what it received, and the next Open goes on with it. A line that
    // failed is closed all the same. Release closes a kept line.
    bool KeepOpen = false;
    void Release();
    // Thread-safe: times the line itself was opened; a kept line's next Open is none.
    int LineOpens() const { return Opened.load(std::memory_order_relaxed); }

    // Thread-safe: a write waiting for the line gives up within a few milliseconds,
    // so Stop ends even a block that a silent box no longer reads. Cleared by Open.
    void Abort();

    // Thread-safe: bytes handed to the line since Open.
    std::int64_t BytesWritten() const { return Written.load(std::memory_order_relaxed); }
    // The session's thread: a whole request frame arrived. Bytes that make no
    // request are no sign of a box.
    void RequestHeard() { Activity.RequestHeard(); }
    // Thread-safe: whether to give up on the box after limit (see LineActivity).
    LineActivity::Verdict Judge(std::chrono::milliseconds limit);

private:
    void Receive();
    void Received(const asio::error_code& ec, std::size_t n, unsigned generation);
    // Hands the session the bytes read into the receive buffer from Unread on, a
    // request at most at a time, until they are all taken or a reply waits for the
    // line: the rest then waits, and so does the next read, until the line takes it.
    void Deliver(unsigned generation);
    // Hands data to the line until all is taken, the line takes nothing for a whole
    // write time-out, or it is to stop; returns how much it took.
    std::size_t WriteWhileMoving(const std::uint8_t* data, std::size_t size);
    // One hand-over to the driver, its count told to the activity as one step.
    std::size_t WriteNow(const std::uint8_t* data, std::size_t size, bool wait);
    // Writes what a timed-out Write left queued as the driver takes it.
    void DrainLater();
    // What a timed-out Write left has all gone: held bytes and reads go on.
    void Drained();
    void ThrottleOutput();
    void Lost(const ECommError& failure);
    // Open for a session: the line is open and not kept between two.
    bool Live() const { return Link && !Kept; }
    // Closes the line itself.
    void Shut();
    // The failure, with a line saying so when the device itself has gone.
    ECommError Explained(const ECommError& failure) const;
    bool InputWaiting();
    // Tells the activity the driver's output queue, unless a write is under way.
    void SampleOutputQueue();

    asio::io_context& Context;
    // The open line; under LinkLock where another thread may look at it.
    std::shared_ptr<line::Line> Link;
    asio::steady_timer DrainTimer;
    unsigned Generation = 0;  // a receive started before a Close is not delivered after it
    bool Kept = false;        // closed for the session, the line kept open for the next
    bool Faulted = false;     // a read or write failed: the line is not kept
    std::atomic<int> Opened{0};
    mutable std::mutex LinkLock;  // Abort and the activity queries use the line from other threads
    bool Purged = false;      // this session's output was dropped: the close waits for nothing
    std::unique_ptr<std::uint8_t[]> RxBuffer{new std::uint8_t[ReadBufSize]};  // touched only by reads
    bool Replied = false;  // the session wrote a whole reply since the last read
    // Bytes the driver has not taken yet: a write time-out leaves them to go out first next time.
    std::vector<std::uint8_t> Pending;
    // Received bytes not yet handed to the session, from Unread to Received, while a reply waits.
    std::size_t Unread = 0, ReceivedBytes = 0;
    std::atomic<bool> ReadsHeld{false};
    std::atomic<bool> Aborted{false};
    std::atomic<std::int64_t> Written{0};
    std::atomic<bool> Delivering{false};
    // Held by the session's thread across a hand-over to the driver and its count,
    // so a look at the queue from another thread never falls between the two.
    std::mutex WriteLock;
    LineActivity Activity;
};

}  // namespace norvell
