#include "platform/Mailbox.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <future>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace norvell {

Mailbox::Mailbox() : WakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (WakeFd < 0)
        throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
    Wake = std::make_unique<QSocketNotifier>(WakeFd, QSocketNotifier::Read);
    QObject::connect(Wake.get(), &QSocketNotifier::activated, [this] { Drain(); });
}

Mailbox::~Mailbox()
{
    Wake.reset();
    std::lock_guard<std::mutex> guard(Lock);
    close(WakeFd);
}

void Mailbox::Post(std::function<void()> work)
{
    // The wake-up is written under the lock: once the work is taken, the owner may
    // end and close the descriptor, which must not happen between push and write.
    std::lock_guard<std::mutex> guard(Lock);
    const bool wake = Queue.empty();
    Queue.push_back(std::move(work));
    if (wake) {
        const std::uint64_t one = 1;
        // Cannot fail short of a full counter, which would take 2^64 posts.
        [[maybe_unused]] const ssize_t n = write(WakeFd, &one, sizeof one);
    }
}

void Mailbox::Call(const std::function<void()>& work)
{
    std::promise<void> done;
    Post([&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

void Mailbox::Drain()
{
    std::uint64_t count;
    [[maybe_unused]] const ssize_t n = read(WakeFd, &count, sizeof count);  // re-arms the notifier
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> guard(Lock);
            if (Queue.empty())
                return;
            work = std::move(Queue.front());
            Queue.pop_front();
        }
        work();
    }
}

}  // namespace norvell
