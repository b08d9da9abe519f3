#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace norvell {

// Work handed from other threads to the one that runs it, in the order posted.
class WorkQueue {
public:
    // Adds work; onFirst runs, under the lock, when the queue was empty: the
    // owner needs waking, and cannot have gone away meanwhile.
    template <typename Wake>
    void Push(std::function<void()> work, Wake&& onFirst)
    {
        std::lock_guard<std::mutex> guard(Lock);
        const bool first = Queue.empty();
        Queue.push_back(std::move(work));
        if (first)
            onFirst();
    }

    // Runs what is queued, also what is posted meanwhile, until it is empty.
    void RunAll()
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

    // Runs f under the lock: for what must not race with a push.
    template <typename F>
    void Locked(F&& f)
    {
        std::lock_guard<std::mutex> guard(Lock);
        f();
    }

private:
    std::mutex Lock;
    std::deque<std::function<void()>> Queue;
};

}  // namespace norvell
