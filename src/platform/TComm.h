#pragma once

#include <asio/io_context.hpp>
#include <asio/serial_port.hpp>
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

#include "platform/PortSettings.h"
#include "platform/SerialLine.h"
#include "protocol/PortWriter.h"

namespace norvell {

// The serial port: 8 data bits, no parity, 1 stop bit, no flow control, DTR and
// RTS held off, raw, held exclusively. It lives on the thread that runs its
// io_context; the receive notification and port failures are delivered there.
class TComm : public PortWriter {
public:
    explicit TComm(asio::io_context& context);
    ~TComm() override;
    TComm(const TComm&) = delete;
    TComm& operator=(const TComm&) = delete;

    // "Com1".."Com4" or a device path; set while closed.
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
    int WriteChunk() const override { return Traits.Chunk; }
    void Purge() override;
    void Flush() override;

    bool IsOpen() const { return Port.is_open(); }

    // Thread-safe: a write waiting for the line gives up within a few milliseconds,
    // so Stop ends even a block that a silent box no longer reads. Cleared by Open.
    void Abort();

    // Thread-safe: bytes handed to the line since Open.
    std::int64_t BytesWritten() const { return Written.load(std::memory_order_relaxed); }
    // The session's thread: a whole request frame arrived. Bytes that make no
    // request are no sign of a box.
    void RequestHeard();
    // Thread-safe: the later of the last whole request and the line's last movement
    // (steady clock). Where the driver counts its output queue, the line moves while
    // that queue shrinks; elsewhere what it took is reckoned at the line's speed.
    std::chrono::steady_clock::time_point LastActivity() const;
    // Thread-safe: bytes are waiting for the line to take them.
    bool OutputWaiting() const;
    // Thread-safe: bytes have arrived that the session has not parsed yet.
    bool InputWaiting() const;

private:
    void Receive();
    void Received(const asio::error_code& ec, std::size_t n, unsigned generation);
    // Hands the n bytes read into the receive buffer to the session.
    void Deliver(std::size_t n);
    // Hands data to the line until all is taken, the line takes nothing for a whole
    // write time-out, or it is to stop; returns how much it took.
    std::size_t WriteWhileMoving(const std::uint8_t* data, std::size_t size);
    // Writes what a timed-out Write left queued as the driver takes it.
    void DrainLater();
    void ThrottleOutput();
    void Lost(const ECommError& failure);
    // The line took n bytes.
    void Took(std::size_t n);
    // Looks at the driver's output queue: the line moved if it shrank.
    void SampleOutputQueue() const;

    asio::serial_port Port;
    asio::steady_timer DrainTimer;
    unsigned Generation = 0;  // a receive started before a Close is not delivered after it
    line::LineTraits Traits;
    mutable std::mutex TraitsLock;  // Abort and the activity queries use them from other threads
    std::unique_ptr<std::uint8_t[]> RxBuffer{new std::uint8_t[ReadBufSize]};  // touched only by reads
    bool Replied = false;  // the session wrote a whole reply since the last read
    // Bytes the driver has not taken yet: a write time-out leaves them to go out first next time.
    std::vector<std::uint8_t> Pending;
    std::atomic<bool> Aborted{false};
    std::atomic<std::int64_t> Written{0};
    // Steady-clock ticks: the last whole request (or the open), and until when what
    // the line took is reckoned to be crossing the wire.
    std::atomic<std::int64_t> HeardAt{0};
    std::atomic<std::int64_t> MovedUntil{0};
    // The driver has reported a non-empty output queue, so its count is trusted; a
    // pseudo-terminal always says 0, whatever its reader has left unread.
    mutable std::atomic<bool> QueueCounted{false};
    // Set by SampleOutputQueue, from any thread, under TraitsLock.
    mutable std::atomic<std::int64_t> QueueMovedAt{0};
    mutable std::atomic<bool> QueueWaiting{false};
    mutable int SampledQueue = 0;
    std::atomic<bool> Waiting{false};
    std::atomic<bool> Delivering{false};
};

}  // namespace norvell
