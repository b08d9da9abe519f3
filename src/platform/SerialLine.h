#pragma once

// What a serial line needs of its operating system, one file per system
// (SerialLineLinux.cpp, SerialLineWin32.cpp). TComm builds the port on these.

#include <asio/serial_port.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/PortLocation.h"

namespace norvell::line {

// What a system keeps for an open line beyond the port itself.
struct LineSystem;

// How the opened line is best fed.
struct LineTraits {
    // Bytes per write while a block is sent.
    int Chunk = 256;
    // Whether to wait for the driver's output queue after each chunk, so progress
    // follows the wire and Stop acts at once. A pseudo-terminal has no wire.
    bool Throttle = true;
    // Whether the driver is known to count its output queue (a serial driver does, a
    // pseudo-terminal does not); otherwise it counts once it has reported a count.
    bool CountsQueue = false;
    std::shared_ptr<LineSystem> System;
};

// Opens path as a raw 8N1 line at baud with no flow control, DTR and RTS held off,
// held exclusively. Raises ECommError with the system's code.
LineTraits OpenLine(asio::serial_port& port, const std::string& path, int baud);
// Lets go of the exclusive hold and closes. With drain, what the driver holds still
// goes out while it keeps moving; without (a line given up on, its output purged, or
// failed) it is dropped, and the close never waits for a driver that cannot drain.
void CloseLine(asio::serial_port& port, LineTraits& traits, bool drain);

// Hands the driver data and returns how many bytes it took. Waiting, it returns
// once the driver has taken some (on Linux at its first step, so each step is
// counted as it comes) or all, when it took nothing for a write time-out, or at
// once after Interrupt; without waiting, it takes what fits now. Raises
// ECommError on a failed write.
std::size_t WriteSome(asio::serial_port& port, LineTraits& traits, const std::uint8_t* data, std::size_t size, bool wait);
// Waits for bytes from the line without the reactor, and reads up to size of them. Returns 0 when none came within several seconds, when the
// line is to stop, or on a system that reads only through the reactor: the caller
// goes back to its reactor then. Raises ECommError on a failed read or a hang-up.
std::size_t ReadWaiting(asio::serial_port& port, LineTraits& traits, std::uint8_t* data, std::size_t size);
// Any thread: a waiting WriteSome or ReadWaiting on this line returns now, and
// so does every later one.
void Interrupt(LineSystem& system);
// The line's own thread, nothing waiting: WriteSome and ReadWaiting wait again after Interrupt.
void Resume(LineSystem& system);
// Bytes still waiting in the driver's output queue; -1 if it cannot tell.
int OutputQueued(asio::serial_port& port);
// Bytes received by the driver and not read yet; -1 if it cannot tell.
int InputQueued(asio::serial_port& port);
// The device's path when a read or write that failed with code did so because the
// device itself is gone (a USB adapter pulled out); otherwise empty. A
// pseudo-terminal whose far end closed fails alike, but is still there.
std::string GoneDevice(const LineTraits& traits, int code);
// The system's code for a write that the line did not take in time.
extern const int WriteTimedOutCode;
// Drops what the driver has not sent yet.
void PurgeOutput(asio::serial_port& port);
// Drops what the driver has received and not handed over yet.
void DropInput(asio::serial_port& port);

}  // namespace norvell::line
