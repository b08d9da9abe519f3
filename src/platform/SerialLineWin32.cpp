// The serial line on Windows. Asio opens the port for overlapped I/O and reads
// with ReadFile and read time-outs {1,0,0}, which works on real ports and under
// Wine alike; nothing here depends on WaitCommEvent.
#include "platform/SerialLine.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

#include "platform/PortSettings.h"
#include "platform/WideText.h"

namespace norvell::line {

// The event that one write at a time waits on.
struct LineSystem {
    LineSystem() : Event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~LineSystem()
    {
        if (Event)
            CloseHandle(Event);
    }
    HANDLE Event;
    // As given and as opened, for telling a vanished device apart.
    std::string Path, Name;
};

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
    // Opened by hand, not by Asio, whose open sets a speed of its own: a box starts
    // talking as soon as the line changes, so the purge has to come first.
    const std::string name = path.rfind("\\\\", 0) == 0 ? path : "\\\\.\\" + path;
    const HANDLE handle = CreateFileW(WideFromUtf8(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE)  // no sharing: the port is held exclusively
        throw ECommError(CommAccessError, static_cast<int>(GetLastError()));
    // Drivers that raise DTR and RTS at open (USB adapters' do) have them dropped by
    // the very next call; the DCB below keeps them off from then on.
    EscapeCommFunction(handle, CLRDTR);
    EscapeCommFunction(handle, CLRRTS);
    asio::error_code ec;
    port.assign(handle, ec);
    if (ec) {
        CloseHandle(handle);
        throw ECommError(CommAccessError, ec.value());
    }
    if (GetFileType(handle) != FILE_TYPE_CHAR)
        Fail(port, CommInvalidHandle, static_cast<DWORD>(-1));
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

    // Reads return with what has arrived; writes have no time-out of the driver's
    // (WriteSome bounds them itself, and knows what went out).
    COMMTIMEOUTS timeouts {};
    timeouts.ReadIntervalTimeout = 1;
    if (!SetCommTimeouts(handle, &timeouts))
        Fail(port, "Error updating CommTimeouts", GetLastError());

    LineTraits traits;
    traits.System = std::make_shared<LineSystem>();
    if (!traits.System->Event)
        Fail(port, CommAccessError, GetLastError());
    traits.System->Path = path;
    traits.System->Name = name;
    traits.Chunk = std::clamp(baud / 10 / 50, 64, 4096);  // about 20 ms of line
    return traits;
}

// A write is never left pending (WriteSome cancels one the line has not taken within
// a slice) and a stopped session's output was purged: CloseHandle has none of the
// loader's data to wait for, drained or not.
void CloseLine(asio::serial_port& port, LineTraits& traits, bool)
{
    traits.System.reset();
    asio::error_code ec;
    port.close(ec);
}

// One overlapped write, waited for one slice at most (none without waiting); one
// that is still running then is cancelled, and what it wrote so far is counted,
// so nothing goes out twice. The event's low bit keeps its completion away from
// Asio's completion port.
std::size_t WriteSome(asio::serial_port& port, LineTraits& traits, const std::uint8_t* data, std::size_t size, bool wait)
{
    const HANDLE handle = port.native_handle();
    const HANDLE event = traits.System->Event;
    ResetEvent(event);
    OVERLAPPED op {};
    op.hEvent = reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(event) | 1);
    DWORD written = 0;
    DWORD error = ERROR_SUCCESS;
    if (!WriteFile(handle, data, static_cast<DWORD>(size), nullptr, &op) && (error = GetLastError()) == ERROR_IO_PENDING) {
        if (WaitForSingleObject(event, wait ? WaitSliceMs : 0) != WAIT_OBJECT_0)
            CancelIoEx(handle, &op);
        error = GetOverlappedResult(handle, &op, &written, TRUE) ? ERROR_SUCCESS : GetLastError();
    } else if (error == ERROR_SUCCESS) {
        GetOverlappedResult(handle, &op, &written, TRUE);
    }
    if (error != ERROR_SUCCESS && error != ERROR_OPERATION_ABORTED && error != ERROR_TIMEOUT)
        throw ECommError(CommWriteError, static_cast<int>(error));
    return written;
}

const int WriteTimedOutCode = ERROR_TIMEOUT;

// The errors a removed USB adapter's reads and writes give; the name is then no
// longer there to open (one still held, by the loader or anyone, is refused instead).
std::string GoneDevice(const LineTraits& traits, int code)
{
    const LineSystem* system = traits.System.get();
    switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_OPERATION_ABORTED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_FILE_NOT_FOUND:
        break;
    default:
        return {};
    }
    if (!system)
        return {};
    const HANDLE probe = CreateFileW(WideFromUtf8(system->Name).c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    const DWORD error = probe == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (probe != INVALID_HANDLE_VALUE)
        CloseHandle(probe);
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? system->Path : std::string();
}

// Overlapped reads through the port are the path that works on Windows and Wine alike.
std::size_t ReadWaiting(asio::serial_port&, LineTraits&, std::uint8_t*, std::size_t)
{
    return 0;
}

void Interrupt(LineSystem&) {}

void Resume(LineSystem&) {}

int OutputQueued(asio::serial_port& port)
{
    DWORD errors = 0;
    COMSTAT status {};
    return ClearCommError(port.native_handle(), &errors, &status) ? static_cast<int>(status.cbOutQue) : -1;
}

int InputQueued(asio::serial_port& port)
{
    DWORD errors = 0;
    COMSTAT status {};
    return ClearCommError(port.native_handle(), &errors, &status) ? static_cast<int>(status.cbInQue) : -1;
}

void PurgeOutput(asio::serial_port& port)
{
    PurgeComm(port.native_handle(), PURGE_TXCLEAR | PURGE_TXABORT);
}

void DropInput(asio::serial_port& port)
{
    PurgeComm(port.native_handle(), PURGE_RXCLEAR | PURGE_RXABORT);
}

}  // namespace norvell::line
