#pragma once

#include <QSocketNotifier>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace norvell {

// Runs work on the thread that created it, in the order posted, from any thread.
// The work passes through a mutex-guarded queue and the wake-up through an
// eventfd that the owning thread's event loop watches: the hand-over stays in
// plain system calls that ThreadSanitizer sees, and a burst of posts costs one wake-up.
class Mailbox {
public:
    // Create it on a thread that runs a Qt event loop.
    Mailbox();
    ~Mailbox();
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    void Post(std::function<void()> work);
    // Posts work and waits until it has run. Never call it on the mailbox's own thread.
    void Call(const std::function<void()>& work);
    // Runs what is waiting, now; only on the mailbox's own thread.
    void Drain();

private:
    std::mutex Lock;
    std::deque<std::function<void()>> Queue;
    int WakeFd = -1;
    std::unique_ptr<QSocketNotifier> Wake;
};

}  // namespace norvell
