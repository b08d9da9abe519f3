// The wake-up is an eventfd watched by a QSocketNotifier: the hand-over stays in
// a std::mutex and plain system calls, which ThreadSanitizer sees whole.
#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

#include "qt/QtFrontWaker.h"

namespace norvell {

struct QtFront::Waker::System {
    int Fd = -1;
    std::unique_ptr<QSocketNotifier> Notifier;
};

QtFront::Waker::Waker(QtFront& owner) : Parts(std::make_unique<System>())
{
    Parts->Fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (Parts->Fd < 0)
        throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
    Parts->Notifier = std::make_unique<QSocketNotifier>(Parts->Fd, QSocketNotifier::Read);
    QObject::connect(Parts->Notifier.get(), &QSocketNotifier::activated, [&owner] { owner.Drain(); });
}

QtFront::Waker::~Waker()
{
    Parts->Notifier.reset();
    close(Parts->Fd);
}

void QtFront::Waker::Wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(Parts->Fd, &one, sizeof one);
}

void QtFront::Waker::Rearm()
{
    std::uint64_t count;
    [[maybe_unused]] const ssize_t n = read(Parts->Fd, &count, sizeof count);
}

}  // namespace norvell
