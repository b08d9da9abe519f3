#include "platform/SerialPortLine.h"

#include "protocol/Texts.h"

namespace norvell::line {

SerialPortLine::SerialPortLine(asio::io_context& context, const std::string& path, int baud)
    : Port(context), Traits(OpenLine(Port, path, baud))
{
    Feed.Chunk = Traits.Chunk;
    Feed.Throttle = Traits.Throttle;
    Feed.Queue = Traits.CountsQueue ? LineActivity::Queue::Counted : LineActivity::Queue::Unknown;
}

void SerialPortLine::ReadSome(std::uint8_t* data, std::size_t size, ReadDone done)
{
    Port.async_read_some(asio::buffer(data, size), [self = shared_from_this(), done = std::move(done)](const asio::error_code& ec, std::size_t n) {
        done(ec, n);
    });
}

void SerialPortLine::CancelRead()
{
    asio::error_code ignored;
    Port.cancel(ignored);
}

std::size_t SerialPortLine::WriteSome(const std::uint8_t* data, std::size_t size, bool wait)
{
    return line::WriteSome(Port, Traits, data, size, wait);
}

std::size_t SerialPortLine::ReadWaiting(std::uint8_t* data, std::size_t size)
{
    return line::ReadWaiting(Port, Traits, data, size);
}

void SerialPortLine::Interrupt()
{
    if (Traits.System)
        line::Interrupt(*Traits.System);
}

void SerialPortLine::Resume()
{
    if (Traits.System)
        line::Resume(*Traits.System);
}

int SerialPortLine::OutputQueued()
{
    return line::OutputQueued(Port);
}

int SerialPortLine::InputQueued()
{
    return line::InputQueued(Port);
}

std::string SerialPortLine::FailureDetail(int code) const
{
    const std::string gone = GoneDevice(Traits, code);
    return gone.empty() ? std::string() : PortWentAway + std::string(": ") + gone;
}

void SerialPortLine::PurgeOutput()
{
    line::PurgeOutput(Port);
}

void SerialPortLine::DropInput()
{
    line::DropInput(Port);
}

void SerialPortLine::Close(bool drain)
{
    CloseLine(Port, Traits, drain);
}

}  // namespace norvell::line
