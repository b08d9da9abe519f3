#include "BoxLine.h"

#include "platform/TermiosSpeed.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

namespace boxsim {

namespace {

std::runtime_error SystemError(const std::string& what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

void MakeRaw(int fd, speed_t speed)
{
    termios tio {};
    if (tcgetattr(fd, &tio) != 0)
        throw SystemError("tcgetattr");
    cfmakeraw(&tio);
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    tcsetattr(fd, TCSANOW, &tio);
}

std::chrono::nanoseconds WireTime(std::size_t bytes, int baud)
{
    return std::chrono::nanoseconds(static_cast<long long>(bytes) * 10 * 1'000'000'000LL / baud);
}

}  // namespace

std::string BoxLine::Settings() const
{
    termios tio {};
    if (tcgetattr(Fd, &tio) != 0)
        throw SystemError("tcgetattr " + Path);
    std::string speed;
    switch (cfgetospeed(&tio)) {
    case B50: speed = "50"; break;
    case B9600: speed = "9600"; break;
    case B19200: speed = "19200"; break;
    case B38400: speed = "38400"; break;
    case B57600: speed = "57600"; break;
    case B115200: speed = "115200"; break;
    default: speed = "another speed than the loader's"; break;
    }
    const tcflag_t size = tio.c_cflag & CSIZE;
    const char bits = size == CS5 ? '5' : size == CS6 ? '6' : size == CS7 ? '7' : '8';
    const char parity = !(tio.c_cflag & PARENB) ? 'N' : (tio.c_cflag & PARODD) ? 'O' : 'E';
    const char stops = (tio.c_cflag & CSTOPB) ? '2' : '1';
    std::string flow;
    if (tio.c_cflag & CRTSCTS)
        flow = "RTS/CTS";
    if (tio.c_iflag & (IXON | IXOFF))
        flow += flow.empty() ? "XON/XOFF" : " and XON/XOFF";
    return speed + " bit/s " + bits + parity + stops + ", " + (flow.empty() ? "no" : flow) + " flow control";
}

BoxLine::~BoxLine()
{
    Close();
}

std::string BoxLine::CreatePty()
{
    Fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (Fd < 0 || grantpt(Fd) != 0 || unlockpt(Fd) != 0)
        throw SystemError("cannot create a pseudo-terminal");
    Path = ptsname(Fd);
    // Made raw before the loader comes, so nothing written early is echoed back, and
    // let go at once: the line's settings stay with the pair, and a loader must not
    // find another program holding its port. A speed no loader uses tells, through
    // the master, when the loader has set its own.
    const int slave = open(Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        throw SystemError("cannot open " + Path);
    MakeRaw(slave, B50);
    close(slave);
    AwaitingLoader = true;
    Watch = Loop.Watch(Path);
    return Path;
}

Task<bool> BoxLine::WaitForLoader(std::chrono::milliseconds limit)
{
    if (!AwaitingLoader)
        co_return true;
    // Asleep until someone opens the line; then the loader sets its speed at once.
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        termios tio {};
        if (tcgetattr(Fd, &tio) == 0 && cfgetospeed(&tio) != B50) {
            AwaitingLoader = false;
            OpenSeen = false;
            co_return true;
        }
        if (Watch >= 0 && !OpenSeen)
            co_await OpenedBy(deadline);
        else  // no watch (the system's limit): look every 5 ms instead
            co_await Until(Clock::now() + std::chrono::milliseconds(Watch >= 0 ? 1 : 5));
    }
    co_return false;
}

// Marked first, looked at after: a loader that lets the line go and opens it again
// at once may set its speed at any moment, and a look before the mark could see it
// gone, miss its return, and overwrite the speed it set with the mark.
void BoxLine::NoteLetGo()
{
    if (Path.empty() || Fd < 0 || AwaitingLoader)
        return;
    termios tio {};
    if (tcgetattr(Fd, &tio) != 0)
        throw SystemError("tcgetattr " + Path);
    const speed_t before = cfgetospeed(&tio);
    OpenSeen = false;
    SetSpeed(B50);
    if (HungUp()) {
        // The next loader shows itself by its speed.
        AwaitingLoader = true;
        return;
    }
    // Held: the same loader, or a new one that opened it already; either has its speed.
    if (tcgetattr(Fd, &tio) != 0)
        throw SystemError("tcgetattr " + Path);
    if (cfgetospeed(&tio) == B50)
        SetSpeed(before);
}

bool BoxLine::HungUp() const
{
    pollfd p{Fd, 0, 0};
    if (poll(&p, 1, 0) < 0)
        throw SystemError("poll");
    return (p.revents & POLLHUP) != 0;
}

Task<bool> BoxLine::WaitForNextLoader(std::chrono::milliseconds limit)
{
    if (Path.empty() || Fd < 0)
        co_return Fd >= 0;  // a device stays open; a vanished line is gone
    NoteLetGo();
    const bool there = co_await WaitForLoader(limit);
    if (!there)
        co_return false;
    // What the last box's loader said late belongs to no box.
    if (tcflush(Fd, TCIFLUSH) != 0)
        throw SystemError("tcflush " + Path);
    co_return true;
}

void BoxLine::SetSpeed(unsigned speed)
{
    termios tio {};
    if (tcgetattr(Fd, &tio) != 0)
        throw SystemError("tcgetattr " + Path);
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (tcsetattr(Fd, TCSANOW, &tio) != 0)
        throw SystemError("tcsetattr " + Path);
}

void BoxLine::OpenDevice(const std::string& path, int baud)
{
    Fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (Fd < 0)
        throw SystemError("cannot open " + path);
    const speed_t speed = norvell::TermiosSpeed(baud);
    MakeRaw(Fd, speed == B0 ? B115200 : speed);
}

Task<bool> BoxLine::Send(const Bytes& bytes, bool oneByteAWrite)
{
    const std::size_t step = oneByteAWrite ? 1 : bytes.size();
    for (std::size_t i = 0; i < bytes.size(); i += step) {
        const std::size_t n = std::min(step, bytes.size() - i);
        std::size_t done = 0;
        while (done < n) {
            const ssize_t w = write(Fd, bytes.data() + i + done, n - done);
            if (w < 0) {
                // Kept out of conditions: GCC 12 miscompiles a co_await in a short-circuit operand.
                const int error = errno;
                if (error == EINTR)
                    continue;
                if (error != EAGAIN) {
                    errno = error;
                    throw SystemError("write");
                }
                const bool writable = co_await WaitFor(POLLOUT, std::chrono::milliseconds(1000));
                if (!writable)
                    throw std::runtime_error("write: the line took nothing for 1 s");
                continue;
            }
            done += static_cast<std::size_t>(w);
        }
        if (oneByteAWrite)
            co_await Until(Clock::now() + std::chrono::milliseconds(1));
    }
    if (Baud > 0) {
        // The request takes its wire time before the loader can have all of it.
        LineFreeAt = Clock::now() + WireTime(bytes.size(), Baud);
        co_await Until(LineFreeAt);
    }
    ReceiveStart = Clock::now();
    co_return true;
}

// Straight into the caller's buffer; wait only when the driver has nothing yet. A
// paced line delivers byte k no earlier than k byte times after the reply began;
// the pseudo-terminal's buffer fills meanwhile and holds the loader back.
Task<std::size_t> BoxLine::ReceiveInto(std::uint8_t* into, std::size_t n, std::chrono::milliseconds idleLimit)
{
    const std::size_t piece = Baud > 0 ? std::max<std::size_t>(1, static_cast<std::size_t>(Baud) / 10 / 20) : n;
    std::size_t done = 0;
    while (done < n) {
        const std::size_t want = std::min(n - done, piece);
        if (Baud > 0)
            co_await Until(ReceiveStart + WireTime(done + want, Baud));
        const ssize_t got = read(Fd, into + done, want);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
            continue;
        }
        const int error = got < 0 ? errno : 0;
        if (error == EINTR)
            continue;
        if (error != EAGAIN)
            break;  // the loader closed its end
        const bool readable = co_await WaitFor(POLLIN, idleLimit);
        if (!readable)
            break;  // time-out, or the loader closed its end
    }
    co_return done;
}

Task<Bytes> BoxLine::Receive(std::size_t n, std::chrono::milliseconds idleLimit)
{
    Bytes out(n);
    out.resize(co_await ReceiveInto(out.data(), n, idleLimit));
    co_return out;
}

Task<bool> BoxLine::Silent(std::chrono::milliseconds period, Bytes& got)
{
    got.clear();
    std::uint8_t buf[4096];
    const auto end = Clock::now() + period;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        const std::size_t n = co_await ReceiveInto(buf, sizeof buf, std::max(left, std::chrono::milliseconds(0)));
        got.insert(got.end(), buf, buf + n);
        if (Clock::now() >= end)
            break;
        // A hang-up does not end the silence: a loader may open the line again and
        // speak. Looked at again every 10 ms until the period is over.
        if (n == 0 && Fd >= 0 && !Path.empty() && HungUp())
            co_await Until(std::min(end, Clock::now() + std::chrono::milliseconds(10)));
    }
    // What a loader that opened the line again wrote at the very end.
    if (Fd >= 0) {
        const ssize_t n = read(Fd, buf, sizeof buf);
        if (n > 0)
            got.insert(got.end(), buf, buf + n);
    }
    co_return got.empty();
}

Task<bool> BoxLine::SleepUntil(Clock::time_point t)
{
    co_await Until(t);
    co_return true;
}

void BoxLine::Close()
{
    if (Fd >= 0)
        close(Fd);
    Fd = -1;
}

LineLoop::LineLoop()
{
    Inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);  // none: lines look every 5 ms instead
}

LineLoop::~LineLoop()
{
    if (Inotify >= 0)
        close(Inotify);
}

int LineLoop::Watch(const std::string& path)
{
    return Inotify >= 0 ? inotify_add_watch(Inotify, path.c_str(), IN_OPEN) : -1;
}

void LineLoop::ReadOpenEvents(const std::vector<BoxLine*>& lines)
{
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = read(Inotify, buf, sizeof buf);
        if (n <= 0)
            return;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            for (BoxLine* line : lines)
                if (line->Watch == e->wd)
                    line->OpenSeen = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

void LineLoop::Run(std::vector<BoxLine*> lines, std::vector<Task<int>>& tasks)
{
    for (auto& t : tasks)
        t.Start();
    std::vector<pollfd> fds;
    std::vector<std::size_t> owner;  // the line of each entry in fds
    for (;;) {
        fds.clear();
        owner.clear();
        bool running = false;
        bool watching = false;
        auto next = Clock::time_point::max();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (tasks[i].Done() || !lines[i]->Pending.Handle)
                continue;
            running = true;
            const auto& w = lines[i]->Pending;
            next = std::min(next, w.Deadline);
            watching = watching || w.ForOpen;
            if (w.Events) {
                fds.push_back({lines[i]->Fd, w.Events, 0});
                owner.push_back(i);
            }
        }
        if (!running)
            return;
        if (watching && Inotify >= 0)
            fds.push_back({Inotify, POLLIN, 0});
        timespec timeout{};
        timespec* wait = nullptr;
        if (next != Clock::time_point::max()) {
            const auto left = std::max<Clock::duration>(Clock::duration::zero(), next - Clock::now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
            wait = &timeout;
        }
        if (ppoll(fds.data(), fds.size(), wait, nullptr) < 0 && errno != EINTR)
            throw std::runtime_error(std::string("ppoll: ") + std::strerror(errno));
        if (watching && Inotify >= 0 && (fds.back().revents & POLLIN))
            ReadOpenEvents(lines);
        std::vector<short> revents(lines.size(), 0);
        for (std::size_t k = 0; k < owner.size(); ++k)
            revents[owner[k]] = fds[k].revents;
        const auto now = Clock::now();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            BoxLine& line = *lines[i];
            auto& w = line.Pending;
            if (!w.Handle)
                continue;
            const bool ready = (w.Events && (revents[i] & w.Events)) || (w.ForOpen && line.OpenSeen);
            const bool hungUp = revents[i] & (POLLHUP | POLLERR | POLLNVAL);
            if (!ready && !hungUp && now < w.Deadline)
                continue;
            if (w.Events || w.ForOpen)
                w.Ready = ready;
            std::exchange(w.Handle, {}).resume();
        }
    }
}

}  // namespace boxsim
