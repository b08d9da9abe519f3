#include "platform/SerialLine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <system_error>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "platform/PortSettings.h"
#include "platform/TermiosSpeed.h"
#include "platform/CallWatch.h"

namespace norvell::line {

// Blocking calls: one system call for a whole block, as the kernel takes it,
// however little a pseudo-terminal holds at once, and one for a request the box
// sends while the session waits for it. They go through a second, blocking
// descriptor on the same device (the port's own is non-blocking for Asio); the
// call watch ends one early when it lasts too long or must stop.
struct LineSystem {
    ~LineSystem()
    {
        if (Watched)
            CallWatch::Remove(Calls);
        if (BlockingFd >= 0)
            ::close(BlockingFd);
    }

    int BlockingFd = -1;
    bool Watched = false;
    WatchedCall Calls;
    // What was opened: a failure whose device has gone is told apart by them.
    std::string Path;
    dev_t Device = 0;
    bool Pty = false;
};

namespace {

// Linux raises DTR and RTS in every open() of a serial port; they are dropped again
// by the very next call, before the lock, the line settings or any thread. A
// pseudo-terminal has no modem lines: failing to drop them is no failure to open.
int OpenDevice(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        const int lines = TIOCM_DTR | TIOCM_RTS;
        ::ioctl(fd, TIOCMBIC, &lines);
    }
    return fd;
}

// The caller is the thread that opens the line: the session's own.
void StartBlockingCalls(LineSystem& system, const std::string& path)
{
    // Opened without blocking, as a line without carrier would block the open itself.
    system.BlockingFd = OpenDevice(path);
    if (system.BlockingFd < 0)
        throw ECommError(CommAccessError, errno);
    ::fcntl(system.BlockingFd, F_SETFL, ::fcntl(system.BlockingFd, F_GETFL) & ~O_NONBLOCK);
    try {
        CallWatch::Add(system.Calls);
    } catch (const std::system_error& e) {
        throw ECommError(CommAccessError, e.code().value());
    }
    system.Watched = true;
}

// Pseudo-terminal slaves have majors 136..143.
bool IsPty(dev_t device)
{
    return major(device) >= 136 && major(device) <= 143;
}

[[noreturn]] void Fail(int fd, const char* text, int code)
{
    if (fd >= 0)
        ::close(fd);
    throw ECommError(text, code);
}

}  // namespace

std::string SystemLocation(const std::string& deviceName)
{
    if (deviceName.size() == 4 && (deviceName[0] | 0x20) == 'c' && (deviceName[1] | 0x20) == 'o' && (deviceName[2] | 0x20) == 'm'
        && deviceName[3] >= '1' && deviceName[3] <= '4')
        return "/dev/ttyS" + std::string(1, static_cast<char>(deviceName[3] - 1));
    return deviceName;
}

LineTraits OpenLine(asio::serial_port& port, const std::string& path, int baud)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw ECommError(CommAccessError, errno);
    if (!S_ISCHR(st.st_mode))
        throw ECommError(CommInvalidHandle, -1);

    const int fd = OpenDevice(path);
    if (fd < 0)
        Fail(-1, CommAccessError, errno);
    // Advisory lock as well as the terminal's exclusive mode: honoured by other
    // serial programs, and by root, whom exclusive mode does not stop.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        Fail(fd, CommAccessError, errno == EWOULDBLOCK ? EBUSY : errno);

    termios tio {};
    if (::tcgetattr(fd, &tio) != 0)  // opens, but is no terminal (/dev/null): ENOTTY
        Fail(fd, CommDcbError, errno);
    const speed_t speed = TermiosSpeed(baud);
    if (speed == B0)
        Fail(fd, CommDcbError, EINVAL);
    // Raw 8N1, receiver on, modem lines ignored, no flow control of any kind. Bytes
    // with framing or parity errors reach the parser like any others.
    ::cfmakeraw(&tio);
    tio.c_iflag &= ~(IGNPAR | PARMRK | INPCK | IGNBRK | BRKINT | IXON | IXOFF | IXANY);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        Fail(fd, CommDcbError, errno);
    auto system = std::make_shared<LineSystem>();
    system->Path = path;
    system->Device = st.st_rdev;
    system->Pty = IsPty(st.st_rdev);
    try {
        StartBlockingCalls(*system, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::ioctl(fd, TIOCEXCL);

    asio::error_code ec;
    port.assign(fd, ec);
    if (ec)
        Fail(fd, CommAccessError, ec.value());

    LineTraits traits;
    traits.System = std::move(system);
    if (IsPty(st.st_rdev)) {
        traits.Chunk = 32770;  // a whole block in one write: the driver holds it
        traits.Throttle = false;
    } else {
        traits.Chunk = std::clamp(baud / 10 / 50, 64, 4096);  // about 20 ms of line
        traits.CountsQueue = true;
    }
    return traits;
}

void CloseLine(asio::serial_port& port, LineTraits& traits)
{
    traits.System.reset();
    if (!port.is_open())
        return;
    ::ioctl(port.native_handle(), TIOCNXCL);
    asio::error_code ec;
    port.close(ec);
}

namespace {

// A write the line has not taken by then returns what it took.
constexpr std::chrono::milliseconds WriteLimit{WriteTimeoutMs};
// A box that has read a block may still be reading what the driver held of it:
// a read waits that long before it hands over to the reactor.
constexpr std::chrono::milliseconds ReadLimit{10000};

std::size_t Wrote(ssize_t n, int err)
{
    if (n >= 0)
        return static_cast<std::size_t>(n);
    if (err == EINTR || err == EAGAIN)
        return 0;
    throw ECommError(CommWriteError, err);
}

}  // namespace

std::size_t WriteSome(asio::serial_port& port, LineTraits& traits, const std::uint8_t* data, std::size_t size, bool wait)
{
    LineSystem* system = traits.System.get();
    const bool blocking = wait && system;
    if (blocking && !CallWatch::Begin(system->Calls, WriteLimit))
        return 0;
    const ssize_t n = ::write(blocking ? system->BlockingFd : port.native_handle(), data, size);
    const int err = errno;
    if (blocking)
        CallWatch::End(system->Calls);
    return Wrote(n, err);
}

std::size_t ReadWaiting(asio::serial_port&, LineTraits& traits, std::uint8_t* data, std::size_t size)
{
    LineSystem* system = traits.System.get();
    if (!system || !CallWatch::Begin(system->Calls, ReadLimit))
        return 0;
    const ssize_t n = ::read(system->BlockingFd, data, size);
    const int err = errno;
    CallWatch::End(system->Calls);
    if (n > 0)
        return static_cast<std::size_t>(n);
    if (n < 0 && (err == EINTR || err == EAGAIN))
        return 0;
    // A hang-up reads as end of file on some systems and as an I/O error on others.
    throw ECommError(CommReadError, n == 0 ? -1 : err);
}

const int WriteTimedOutCode = ETIMEDOUT;

// A pulled adapter hangs its tty up before its node goes: the node is given a
// moment to go, only on a failure of the kind a vanished device gives.
std::string GoneDevice(const LineTraits& traits, int code)
{
    const LineSystem* system = traits.System.get();
    if (!system || system->Pty || (code != -1 && code != EIO && code != ENODEV && code != ENXIO))
        return {};
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    for (;;) {
        struct stat st {};
        if (::stat(system->Path.c_str(), &st) != 0 || st.st_rdev != system->Device)
            return system->Path;
        if (std::chrono::steady_clock::now() >= until)
            return {};
        ::usleep(10000);
    }
}

void Interrupt(LineSystem& system)
{
    CallWatch::Interrupt(system.Calls);
}

void Resume(LineSystem& system)
{
    CallWatch::Resume(system.Calls);
}

void Rest(LineSystem& system)
{
    CallWatch::Rest(system.Calls);
}

int OutputQueued(asio::serial_port& port)
{
    int queued = 0;
    return ::ioctl(port.native_handle(), TIOCOUTQ, &queued) == 0 ? queued : -1;
}

int InputQueued(asio::serial_port& port)
{
    int queued = 0;
    return ::ioctl(port.native_handle(), FIONREAD, &queued) == 0 ? queued : -1;
}

void PurgeOutput(asio::serial_port& port)
{
    ::tcflush(port.native_handle(), TCOFLUSH);
}

void DropInput(asio::serial_port& port)
{
    ::tcflush(port.native_handle(), TCIFLUSH);
}

}  // namespace norvell::line
