#include "BoxLine.h"

#include "platform/TermiosSpeed.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace boxsim {

namespace {

void MakeRaw(int fd, speed_t speed)
{
    termios tio {};
    if (tcgetattr(fd, &tio) != 0)
        throw std::runtime_error(std::string("tcgetattr: ") + std::strerror(errno));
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

BoxLine::~BoxLine()
{
    Close();
}

std::string BoxLine::CreatePty()
{
    Fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (Fd < 0 || grantpt(Fd) != 0 || unlockpt(Fd) != 0)
        throw std::runtime_error(std::string("cannot create a pseudo-terminal: ") + std::strerror(errno));
    const std::string path = ptsname(Fd);
    // Made raw before the loader comes, so nothing written early is echoed back, and
    // let go at once: the line's settings stay with the pair, and a loader must not
    // find another program holding its port. A speed no loader uses tells, through
    // the master, when the loader has set its own.
    const int slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        throw std::runtime_error(std::string("cannot open ") + path + ": " + std::strerror(errno));
    MakeRaw(slave, B50);
    close(slave);
    AwaitingLoader = true;
    OpenWatch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (OpenWatch >= 0 && inotify_add_watch(OpenWatch, path.c_str(), IN_OPEN) < 0) {
        close(OpenWatch);
        OpenWatch = -1;  // no watch (each user has 128 at most): look every 5 ms instead
    }
    return path;
}

bool BoxLine::WaitForLoader(std::chrono::milliseconds limit)
{
    if (!AwaitingLoader)
        return true;
    // Asleep until someone opens the line; then the loader sets its speed at once.
    const auto deadline = Clock::now() + limit;
    bool opened = OpenWatch < 0;
    while (Clock::now() < deadline) {
        termios tio {};
        if (tcgetattr(Fd, &tio) == 0 && cfgetospeed(&tio) != B50) {
            AwaitingLoader = false;
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{OpenWatch, POLLIN, 0};
        if (!opened && poll(&p, 1, static_cast<int>(std::max<long long>(1, left.count()))) > 0) {
            char events[4096];
            [[maybe_unused]] const ssize_t n = read(OpenWatch, events, sizeof events);
            opened = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(OpenWatch < 0 ? 5 : 1));
        }
    }
    return false;
}

void BoxLine::OpenDevice(const std::string& path, int baud)
{
    Fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (Fd < 0)
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    const speed_t speed = norvell::TermiosSpeed(baud);
    MakeRaw(Fd, speed == B0 ? B115200 : speed);
}

void BoxLine::Send(const Bytes& bytes, bool oneByteAWrite)
{
    const std::size_t step = oneByteAWrite ? 1 : bytes.size();
    for (std::size_t i = 0; i < bytes.size(); i += step) {
        const std::size_t n = std::min(step, bytes.size() - i);
        std::size_t done = 0;
        while (done < n) {
            const ssize_t w = write(Fd, bytes.data() + i + done, n - done);
            if (w < 0) {
                if (errno == EINTR || (errno == EAGAIN && WaitFor(POLLOUT, 1000)))
                    continue;
                throw std::runtime_error(std::string("write: ") + std::strerror(errno));
            }
            done += static_cast<std::size_t>(w);
        }
        if (oneByteAWrite)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (Baud > 0) {
        // The request takes its wire time before the loader can have all of it.
        LineFreeAt = Clock::now() + WireTime(bytes.size(), Baud);
        std::this_thread::sleep_until(LineFreeAt);
    }
    ReceiveStart = Clock::now();
}

// A paced line delivers byte k no earlier than k byte times after the reply began;
// the pseudo-terminal's buffer fills meanwhile and holds the loader back.
void BoxLine::PaceReceive(std::size_t received)
{
    if (Baud > 0)
        std::this_thread::sleep_until(ReceiveStart + WireTime(received, Baud));
}

bool BoxLine::WaitFor(short events, int timeoutMs)
{
    for (;;) {
        pollfd p{Fd, events, 0};
        const int r = poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0 && (p.revents & events);
    }
}

// Straight into the caller's buffer; poll only when the driver has nothing yet.
std::size_t BoxLine::ReceiveInto(std::uint8_t* into, std::size_t n, std::chrono::milliseconds idleLimit)
{
    const std::size_t piece = Baud > 0 ? std::max<std::size_t>(1, static_cast<std::size_t>(Baud) / 10 / 20) : n;
    std::size_t done = 0;
    while (done < n) {
        const std::size_t want = std::min(n - done, piece);
        PaceReceive(done + want);
        const ssize_t got = read(Fd, into + done, want);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN && WaitFor(POLLIN, static_cast<int>(idleLimit.count())))
            continue;
        break;  // time-out, or the loader closed its end
    }
    return done;
}

Bytes BoxLine::Receive(std::size_t n, std::chrono::milliseconds idleLimit)
{
    Bytes out(n);
    out.resize(ReceiveInto(out.data(), n, idleLimit));
    return out;
}

bool BoxLine::Silent(std::chrono::milliseconds period, Bytes& got)
{
    got.clear();
    std::uint8_t buf[4096];
    for (std::size_t n; (n = ReceiveInto(buf, sizeof buf, period)) > 0;)
        got.insert(got.end(), buf, buf + n);
    return got.empty();
}

void BoxLine::Close()
{
    if (OpenWatch >= 0)
        close(OpenWatch);
    OpenWatch = -1;
    if (Fd >= 0)
        close(Fd);
    Fd = -1;
}

}  // namespace boxsim
