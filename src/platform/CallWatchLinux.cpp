#include "platform/CallWatch.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/PortSettings.h"

namespace norvell::line {

namespace {

int WakeSignal()
{
    return SIGRTMIN + 5;
}

class Watch {
public:
    Watch()
    {
        // The signal's only work is to end a blocking call: no SA_RESTART.
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        ::sigaction(WakeSignal(), &action, nullptr);
    }

    ~Watch()
    {
        {
            std::lock_guard<std::mutex> guard(Lock);
            Quit = true;
            Tick.notify_all();
        }
        if (Thread.joinable())
            Thread.join();
    }

    void Add(WatchedCall& call)
    {
        std::lock_guard<std::mutex> guard(Lock);
        Calls.push_back(&call);
        if (Running)
            return;
        if (Thread.joinable())  // ended when the last line closed: it holds no lock now
            Thread.join();
        Running = true;
        Thread = std::thread([this] { Run(); });
    }

    // Under the lock: once it returns, the watch no longer looks at call.
    void Remove(WatchedCall& call)
    {
        std::lock_guard<std::mutex> guard(Lock);
        Calls.erase(std::remove(Calls.begin(), Calls.end(), &call), Calls.end());
    }

private:
    // Wakes up when the first call in progress reaches its limit, or after a write
    // time-out when none is in progress (one begun meanwhile is seen at most that
    // late), or when a line is to stop.
    void Run()
    {
        using namespace std::chrono;
        const steady_clock::duration idle = milliseconds(WriteTimeoutMs);
        std::unique_lock<std::mutex> guard(Lock);
        // Looks before each wait: a poke that came before this thread first waited is not lost.
        while (!Calls.empty() && !Quit) {
            const steady_clock::duration now = steady_clock::now().time_since_epoch();
            steady_clock::duration wait = idle;
            for (WatchedCall* call : Calls) {
                const steady_clock::duration until(call->Until.load(std::memory_order_relaxed));
                if (until.count() == 0)
                    continue;
                const bool abort = call->Abort.load(std::memory_order_relaxed);
                const bool due = abort || now >= until;
                if (due)
                    ::pthread_kill(call->Caller, WakeSignal());
                if (due)  // until it ends: the signal may have come just before the call began
                    wait = std::min<steady_clock::duration>(wait, milliseconds(CallWatch::TickMs));
                else
                    wait = std::min(wait, until - now);
            }
            Tick.wait_for(guard, std::max<steady_clock::duration>(wait, milliseconds(CallWatch::TickMs)));
        }
        Running = false;
    }

public:
    // A line is to stop: look at once, in case its signal came before its call began.
    void Poke()
    {
        std::lock_guard<std::mutex> guard(Lock);
        Tick.notify_all();
    }

private:
    std::mutex Lock;
    std::condition_variable Tick;
    std::vector<WatchedCall*> Calls;
    std::thread Thread;
    bool Running = false;
    bool Quit = false;
};

Watch& TheWatch()
{
    static Watch watch;
    return watch;
}

}  // namespace

void CallWatch::Add(WatchedCall& call)
{
    call.Caller = ::pthread_self();
    TheWatch().Add(call);
}

void CallWatch::Remove(WatchedCall& call)
{
    TheWatch().Remove(call);
}

void CallWatch::BeginClose(WatchedCall& call, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    call.Until.store(until.time_since_epoch().count() | 1);
    TheWatch().Poke();
}

// A signal sent just before the call begins is lost; the watch, woken too,
// sends it again until the call has ended, as it is still marked to stop.
void CallWatch::Interrupt(WatchedCall& call)
{
    call.Abort.store(true);
    if (call.Until.load() != 0)
        ::pthread_kill(call.Caller, WakeSignal());
    TheWatch().Poke();
}

}  // namespace norvell::line
