// The serial line on Windows. Asio opens the port for overlapped I/O and reads
// with ReadFile and read time-outs {1,0,0}, which works on real ports and under
// Wine alike; nothing here depends on WaitCommEvent.
#include "platform/SerialLine.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

#include "platform/TComm.h"

namespace norvell::line {

// Writes wait through the port's own write time-out; nothing more to keep.
struct LineSystem {};

namespace {

[[noreturn]] void Fail(asio::serial_port& port, const char* text, DWORD code)
{
    asio::error_code ignored;
    port.close(ignored);
    throw ECommError(text, static_cast<int>(code));
}

}  // namespace

std::string SystemLocation(const std::string& deviceName)
{
    if (deviceName.size() == 4 && std::tolower(static_cast<unsigned char>(deviceName[0])) == 'c'
        && std::tolower(static_cast<unsigned char>(deviceName[1])) == 'o' && std::tolower(static_cast<unsigned char>(deviceName[2])) == 'm'
        && deviceName[3] >= '1' && deviceName[3] <= '4')
        return "COM" + std::string(1, deviceName[3]);
    return deviceName;
}

LineTraits OpenLine(asio::serial_port& port, const std::string& path, int baud)
{
    // Opened without sharing: the port is held exclusively.
    asio::error_code ec;
    port.open(path, ec);
    if (ec)
        throw ECommError(CommAccessError, ec.value());
    const HANDLE handle = port.native_handle();
    if (GetFileType(handle) != FILE_TYPE_CHAR)
        Fail(port, CommInvalidHandle, static_cast<DWORD>(-1));
    // Purged before the line is set: a box answers as soon as the speed is right.
    PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);

    DCB dcb {};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb))
        Fail(port, CommDcbError, GetLastError());
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    // Asio's own flow_control::none turns these on; the box wants them off.
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    if (!SetCommState(handle, &dcb))
        Fail(port, CommDcbError, GetLastError());

    // Reads return with what has arrived; a write waits at most one slice, so the
    // caller sees the line's progress and an abort promptly.
    COMMTIMEOUTS timeouts {};
    timeouts.ReadIntervalTimeout = 1;
    timeouts.WriteTotalTimeoutConstant = TComm::WaitSliceMs;
    if (!SetCommTimeouts(handle, &timeouts))
        Fail(port, "Error updating CommTimeouts", GetLastError());

    LineTraits traits;
    traits.Chunk = std::clamp(baud / 10 / 50, 64, 4096);  // about 20 ms of line
    return traits;
}

void CloseLine(asio::serial_port& port, LineTraits& traits)
{
    traits.System.reset();
    asio::error_code ec;
    port.close(ec);
}

std::size_t WriteSome(asio::serial_port& port, LineTraits&, const std::uint8_t* data, std::size_t size, bool)
{
    // The write time-out set at open bounds the wait to one slice; a short count is no error.
    asio::error_code ec;
    const std::size_t n = port.write_some(asio::buffer(data, size), ec);
    if (ec && ec != asio::error::timed_out)
        throw ECommError(CommWriteError, ec.value());
    return n;
}

void Interrupt(LineSystem&) {}

int OutputQueued(asio::serial_port& port)
{
    DWORD errors = 0;
    COMSTAT status {};
    return ClearCommError(port.native_handle(), &errors, &status) ? static_cast<int>(status.cbOutQue) : 0;
}

void PurgeOutput(asio::serial_port& port)
{
    PurgeComm(port.native_handle(), PURGE_TXCLEAR | PURGE_TXABORT);
}

}  // namespace norvell::line
