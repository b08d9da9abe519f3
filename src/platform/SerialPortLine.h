#pragma once

// The serial port as a Line, on the system's own serial files (SerialLine.h).

#include <asio/serial_port.hpp>

#include "platform/Line.h"
#include "platform/SerialLine.h"

namespace norvell::line {

class SerialPortLine : public Line {
public:
    // Opens path as a raw 8N1 line at baud; raises ECommError.
    SerialPortLine(asio::io_context& context, const std::string& path, int baud);

    void ReadSome(std::uint8_t* data, std::size_t size, ReadDone done) override;
    void CancelRead() override;
    std::size_t WriteSome(const std::uint8_t* data, std::size_t size, bool wait) override;
    std::size_t ReadWaiting(std::uint8_t* data, std::size_t size) override;
    void Interrupt() override;
    void Resume() override;
    int OutputQueued() override;
    int InputQueued() override;
    std::string FailureDetail(int code) const override;
    int WriteTimedOutCode() const override { return line::WriteTimedOutCode; }
    void PurgeOutput() override;
    void DropInput() override;
    void Close(bool drain) override;

private:
    asio::serial_port Port;
    LineTraits Traits;
};

}  // namespace norvell::line
