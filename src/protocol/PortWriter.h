#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "protocol/CommStep.h"

namespace norvell {

// Raised by the serial port. The text always ends in " (Error: N) ", N being
// the system's error code or -1 where there is none.
class ECommError : public std::runtime_error {
public:
    ECommError(const std::string& text, int code)
        : std::runtime_error(text + " (Error: " + std::to_string(code) + ") "), Code(code), Step(CommStepOf(text)) {}
    int Code;
    CommStep Step;
    // A line of its own after the text, or empty: what the system showed beyond the code.
    std::string Detail;
};

// What the session needs of the serial port.
class PortWriter {
public:
    virtual ~PortWriter() = default;

    // Device name and speed are set beforehand; raises ECommError on failure.
    virtual void Open() = 0;
    // Releases the port; no further received bytes are handed over after it.
    virtual void Close() = 0;
    // Hands count bytes to the line. Returns the number written, or -1 when the
    // write time-out ran out first, which the session does not treat as an error.
    virtual int Write(const std::uint8_t* buffer, int count) = 0;
    // How many bytes to hand over per Write while a block is sent, asked after Open:
    // small enough that progress and Stop follow the line, large enough to keep it busy.
    virtual int WriteChunk() const { return 256; }
    // Drops what was handed over but has not gone out yet: the rest of a block that
    // the operator stopped. A session that ends by itself never calls it, so its
    // last reply (the clock stamp) still reaches the box after Close.
    virtual void Purge() {}
    // Returns once the line has taken everything handed over; raises ECommError when
    // it takes nothing for a whole write time-out. A session reports success only after it.
    virtual void Flush() {}
};

}  // namespace norvell
