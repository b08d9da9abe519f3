#include "platform/Mailbox.h"

#include <future>

namespace norvell {

void Mailbox::Post(std::function<void()> work)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(Lock);
        wake = Queue.empty();
        Queue.push_back(std::move(work));
    }
    if (wake)
        QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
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
