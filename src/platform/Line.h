#pragma once

// A line to the box, whatever carries it: a serial port (SerialPortLine, on the
// system's serial files) or a serial server reached over the network (NetworkLine,
// rfc2217:// and socket://). TComm drives either through this.

#include <asio/error_code.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/LineActivity.h"

namespace norvell::line {

// How the opened line is best fed.
struct Feeding {
    // Bytes per write while a block is sent.
    int Chunk = 256;
    // Whether to wait for the driver's output queue after each chunk, so progress
    // follows the wire and Stop acts at once. A pseudo-terminal has no wire.
    bool Throttle = true;
    // What the driver can tell of the bytes it took.
    LineActivity::Queue Queue = LineActivity::Queue::Unknown;
};

// Every call but Interrupt, OutputQueued and InputQueued is made on the thread that
// runs the line's io_context. A read in progress holds the line until it completes,
// so closing one never frees what its read still uses.
class Line : public std::enable_shared_from_this<Line> {
public:
    using ReadDone = std::function<void(const asio::error_code&, std::size_t)>;

    virtual ~Line() = default;
    const Feeding& Fed() const { return Feed; }

    // Reads what arrives, up to size bytes, into data; done runs on the io_context's
    // thread with the count, or with an error (end of file: the far end closed).
    virtual void ReadSome(std::uint8_t* data, std::size_t size, ReadDone done) = 0;
    // The read in progress ends (its done sees operation_aborted).
    virtual void CancelRead() = 0;
    // Hands the line data and returns how many bytes it took. Waiting, it returns once
    // all is taken or after a short while (a few hundred ms at most, or at once after
    // Interrupt); without waiting, it takes what fits now. Raises ECommError on a
    // failed write.
    virtual std::size_t WriteSome(const std::uint8_t* data, std::size_t size, bool wait) = 0;
    // Waits for bytes in one system call, without the reactor, and reads up to size of
    // them; 0 when none came within several seconds, when the line is to stop, or
    // where the line reads only through the reactor. Raises ECommError.
    virtual std::size_t ReadWaiting(std::uint8_t* data, std::size_t size) = 0;
    // Any thread: a waiting WriteSome or ReadWaiting returns now, and so does every later one.
    virtual void Interrupt() = 0;
    // Nothing waiting: WriteSome and ReadWaiting wait again after Interrupt.
    virtual void Resume() = 0;
    // Any thread: bytes still in the driver's output queue; -1 if it cannot tell.
    virtual int OutputQueued() = 0;
    // Any thread: bytes received and not read yet; -1 if it cannot tell.
    virtual int InputQueued() = 0;
    // The line that follows the text of a read or write that failed with code (the
    // system's, -1 for an end of file), or empty: "the port went away: PATH" for a
    // device that has gone.
    virtual std::string FailureDetail(int code) const = 0;
    // The system's code for a write that the line did not take in time.
    virtual int WriteTimedOutCode() const = 0;
    // Drops what was handed over and has not gone out yet, as far as the line can.
    virtual void PurgeOutput() = 0;
    // Drops what was received and not read yet.
    virtual void DropInput() = 0;
    // Lets go of the line. With drain (the session ended by itself, nothing failed),
    // what the line holds still goes out while it keeps moving, within a bound;
    // without (a line given up on, its output purged, or failed) it is dropped, and
    // the close never waits for a line that cannot drain.
    virtual void Close(bool drain) = 0;

protected:
    Feeding Feed;
};

}  // namespace norvell::line
