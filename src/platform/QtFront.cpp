/*
 * Queues work under a lock and runs it in posting order when Drain is called; work still queued at
 * destruction is dropped unrun.
 */
#include "platform/QtFront.h"

#include "platform/QtFrontWaker.h"

namespace norvell {

QtFront::QtFront() : Alarm(std::make_unique<Waker>(*this)) {}

QtFront::~QtFront()
{
    std::lock_guard<std::mutex> guard(Lock);
    Alarm.reset();
    Queue.clear();
}

void QtFront::Post(std::function<void()> work)
{
    std::lock_guard<std::mutex> guard(Lock);
    // Only a post to an empty queue wakes: Drain keeps going until nothing is left.
    const bool wake = Queue.empty();
    Queue.push_back(std::move(work));
    if (wake)
        Alarm->Wake();
}

void QtFront::Drain()
{
    Alarm->Rearm();
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> guard(Lock);
            if (Queue.empty())
                return;
            work = std::move(Queue.front());
            Queue.pop_front();
        }
        // Run with the lock released, so work may itself call Post.
        work();
    }
}

}  // namespace norvell
