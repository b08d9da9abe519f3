#include "platform/SerialLine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <atomic>
#include <csignal>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <system_error>
#include <unistd.h>

#include "platform/PortSettings.h"
#include "platform/TermiosSpeed.h"
#include "platform/CallWatch.h"

namespace norvell::line {

// Waiting for the line: a poll on the port's own descriptor, which is non-blocking
// for Asio, and then as much as the driver takes or holds. The line's thread has its
// wake-up signal blocked but while it waits (ppoll's mask), so a stop sent just
// before a wait begins still ends it: no thread, timer or second descriptor per line
// while it serves, and a paced line costs a wake-up each time its driver has room, as
// a blocking write's would, and nothing in between. Only the line's last close runs
// under the call watch, which signals it at its limit.
struct LineSystem {
    pthread_t Caller{};
    std::atomic<bool> Abort{false};
    // The driver took less than it was offered last: it has no room until it says so.
    bool Full = false;
    // What was opened: a failure whose device has gone is told apart by them.
    std::string Path;
    dev_t Device = 0;
    bool Pty = false;
    int Baud = 0;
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

// The waits' own signal, apart from the call watch's, so that a stop ends a wait but
// never cuts the last close's drain short (the watch alone decides that).
int WakeSignal()
{
    return SIGRTMIN + 6;
}

// The thread's signal mask while it waits: its own, with the wake-up let through.
thread_local sigset_t WaitingMask;

// The caller is the thread that opens the line: the session's own, which the line's
// waits then run on. The signal's only work is to end a wait: no SA_RESTART.
void StartWaits(LineSystem& system)
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        ::sigaction(WakeSignal(), &action, nullptr);
    });
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, WakeSignal());
    ::pthread_sigmask(SIG_BLOCK, &wake, &WaitingMask);
    sigdelset(&WaitingMask, WakeSignal());
    system.Caller = ::pthread_self();
}

// Waits until fd is ready for events (or has failed), limit has passed, or the line is
// to stop; true when it is ready.
bool WaitFor(int fd, short events, std::chrono::milliseconds limit, LineSystem& system)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (system.Abort.load())
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        const timespec timeout{static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)};
        pollfd wanted{fd, events, 0};
        const int n = ::ppoll(&wanted, 1, &timeout, &WaitingMask);
        if (n > 0)
            return true;
        if (n == 0)
            return false;
        if (errno != EINTR)
            return true;  // the read or write that follows tells what failed
    }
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
    system->Baud = baud;
    StartWaits(*system);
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

namespace {

// Waits while the driver still sends what it holds, as long as its queue keeps
// shrinking, and no longer than a write time-out once it stops.
void DrainWhileMoving(asio::serial_port& port, const LineSystem& system)
{
    const std::int64_t bytesPerSecond = system.Baud > 0 ? system.Baud / 10 : 11520;
    int last = OutputQueued(port);
    auto movedAt = std::chrono::steady_clock::now();
    while (last > 0) {
        const std::int64_t needed = std::max<std::int64_t>(1, last * 1000 / bytesPerSecond);
        ::usleep(static_cast<useconds_t>(std::min<std::int64_t>(needed, WaitSliceMs) * 1000));
        const int queued = OutputQueued(port);
        const auto now = std::chrono::steady_clock::now();
        if (queued < last)
            movedAt = now;
        else if (now - movedAt >= std::chrono::milliseconds(WriteTimeoutMs))
            return;
        last = queued;
    }
}

// The line's last close, of fd. Linux waits there up to the port's closing_wait (30 s
// unless set otherwise) for the driver to send what it holds, and a USB adapter that
// has stopped taking data never does: a TCOFLUSH leaves its write URBs in flight. The
// wait ends on a signal, so the close runs under the call watch, on the thread it
// signals, ended after limit. Only limit decides: a stop asked for after the session
// ended by itself (the front end closing) must not cut its clock stamp short. The line
// joins the watch only for its close: while it serves, no watch thread wakes for it.
void LastClose(int fd, std::chrono::milliseconds limit)
{
    WatchedCall call;
    bool watched = true;
    try {
        CallWatch::Add(call);
    } catch (const std::system_error&) {
        watched = false;  // no thread to be had: the close waits as Linux has it
    }
    if (watched)
        CallWatch::BeginClose(call, limit);
    ::close(fd);  // never retried: the descriptor is gone whatever it returns
    if (watched) {
        CallWatch::End(call);
        CallWatch::Remove(call);
    }
}

}  // namespace

void CloseLine(asio::serial_port& port, LineTraits& traits, bool drain)
{
    const std::shared_ptr<LineSystem> system = std::move(traits.System);
    if (!port.is_open())
        return;
    if (system && !system->Pty && drain)
        DrainWhileMoving(port, *system);
    ::ioctl(port.native_handle(), TIOCNXCL);
    // A second descriptor holds the line while Asio lets go of its own, so that the
    // last close is this one, under its limit (without one to spare, Asio's is the last).
    const int last = system ? ::fcntl(port.native_handle(), F_DUPFD_CLOEXEC, 0) : -1;
    asio::error_code ec;
    port.close(ec);
    if (last >= 0)
        LastClose(last, std::chrono::milliseconds(drain ? WriteTimeoutMs : 0));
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

// Returns as soon as the driver took some: the caller counts each step the line makes.
// A driver that took less than it was offered is full: the next write waits for room
// first, rather than try and be refused.
std::size_t WriteSome(asio::serial_port& port, LineTraits& traits, const std::uint8_t* data, std::size_t size, bool wait)
{
    LineSystem* system = traits.System.get();
    const int fd = port.native_handle();
    const auto until = std::chrono::steady_clock::now() + WriteLimit;
    for (;;) {
        if (wait && system && system->Full) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !WaitFor(fd, POLLOUT, left, *system))
                return 0;
        }
        const ssize_t wrote = ::write(fd, data, size);
        const std::size_t n = Wrote(wrote, errno);
        if (system)
            system->Full = n < size;
        if (n > 0 || !wait || !system)
            return n;
    }
}

std::size_t ReadWaiting(asio::serial_port& port, LineTraits& traits, std::uint8_t* data, std::size_t size)
{
    LineSystem* system = traits.System.get();
    const int fd = port.native_handle();
    if (!system || !WaitFor(fd, POLLIN, ReadLimit, *system))
        return 0;
    const ssize_t n = ::read(fd, data, size);
    const int err = errno;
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

// The signal waits, blocked, for the next wait if none is under way.
void Interrupt(LineSystem& system)
{
    system.Abort.store(true);
    ::pthread_kill(system.Caller, WakeSignal());
}

// A signal still pending ends one wait early, which then waits on.
void Resume(LineSystem& system)
{
    system.Abort.store(false);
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
