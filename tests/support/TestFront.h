#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include "Wait.h"
#include "platform/FrontEnd.h"
#include "platform/WorkQueue.h"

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
        Work.Push(std::move(work), [this] {
            std::lock_guard<std::mutex> guard(Lock);
            Posted = true;
            Arrived.notify_one();
        });
    }

    // Called at every turn, as a window redraws.
    std::function<void()> OnTurn;

private:
    // Runs what is queued, waiting up to ms for something to arrive.
    void Serve(int ms)
    {
        {
            std::unique_lock<std::mutex> guard(Lock);
            Arrived.wait_for(guard, std::chrono::milliseconds(ms), [this] { return Posted; });
            Posted = false;
        }
        Work.RunAll();
        if (OnTurn)
            OnTurn();
    }

    WorkQueue Work;
    std::mutex Lock;
    std::condition_variable Arrived;
    bool Posted = false;
};

}  // namespace norvell::test
