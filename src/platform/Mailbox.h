#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

namespace norvell {

// Runs work on the thread this object lives on, in the order posted, from any
// thread. The work itself passes through a plain mutex-guarded queue and Qt only
// carries an empty wake-up, so the hand-over is visible to ThreadSanitizer and a
// burst of posts costs one event.
class Mailbox : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void Post(std::function<void()> work);
    // Posts work and waits until it has run. Never call it on the mailbox's own thread.
    void Call(const std::function<void()>& work);
    // Runs what is waiting, now; only on the mailbox's own thread.
    Q_INVOKABLE void Drain();

private:
    std::mutex Lock;
    std::deque<std::function<void()>> Queue;
};

}  // namespace norvell
