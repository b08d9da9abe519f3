#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "Wait.h"
#include "platform/FrontEnd.h"

namespace norvell::test {

// The test's thread as the sessions' front end: what they post runs while the
// test waits (WaitFor, Pause), and each wait also takes their latest status.
class TestFront : public FrontEnd {
public:
    TestFront() { PumpHook() = [this] { Serve(1); }; }
    ~TestFront() override { PumpHook() = nullptr; }
    TestFront(const TestFront&) = delete;
    TestFront& operator=(const TestFront&) = delete;

    void Post(std::function<void()> work) override
    {
        std::lock_guard<std::mutex> guard(Lock);
        Queue.push_back(std::move(work));
        Posted.notify_one();
    }

    // Called at every turn, as a window redraws.
    std::function<void()> OnTurn;

private:
    // Runs what is queued, waiting up to ms for something to arrive.
    void Serve(int ms)
    {
        {
            std::unique_lock<std::mutex> guard(Lock);
            Posted.wait_for(guard, std::chrono::milliseconds(ms), [this] { return !Queue.empty(); });
        }
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard<std::mutex> guard(Lock);
                if (Queue.empty())
                    break;
                work = std::move(Queue.front());
                Queue.pop_front();
            }
            work();
        }
        if (OnTurn)
            OnTurn();
    }

    std::mutex Lock;
    std::condition_variable Posted;
    std::deque<std::function<void()>> Queue;
};

}  // namespace norvell::test
