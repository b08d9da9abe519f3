#include "platform/CallWatch.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/TComm.h"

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
        // The signal's only work is to end a blocking write: no SA_RESTART.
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

    void Add(WatchedCall& write)
    {
        std::lock_guard<std::mutex> guard(Lock);
        Writes.push_back(&write);
        if (Running)
            return;
        if (Thread.joinable())  // ended when the last line closed: it holds no lock now
            Thread.join();
        Running = true;
        Thread = std::thread([this] { Run(); });
    }

    // Under the lock: once it returns, the watch no longer looks at write.
    void Remove(WatchedCall& write)
    {
        std::lock_guard<std::mutex> guard(Lock);
        Writes.erase(std::remove(Writes.begin(), Writes.end(), &write), Writes.end());
    }

private:
    // Wakes up when the oldest call in progress reaches the time-out, or after a
    // time-out's length when none is in progress (one begun meanwhile is seen at
    // most that late), or when a line is to stop.
    void Run()
    {
        using namespace std::chrono;
        const steady_clock::duration limit = milliseconds(TComm::WriteTimeoutMs);
        std::unique_lock<std::mutex> guard(Lock);
        steady_clock::duration wait = limit;
        while (!Writes.empty() && !Quit) {
            Tick.wait_for(guard, wait);
            const steady_clock::duration now = steady_clock::now().time_since_epoch();
            wait = limit;
            for (WatchedCall* write : Writes) {
                const steady_clock::duration since(write->Since.load(std::memory_order_relaxed));
                if (since.count() == 0)
                    continue;
                const bool abort = write->Abort.load(std::memory_order_relaxed);
                if (abort || now - since >= limit)
                    ::pthread_kill(write->Writer, WakeSignal());
                if (abort)  // until it ends: the signal may have come just before the call began
                    wait = std::min<steady_clock::duration>(wait, milliseconds(CallWatch::TickMs));
                else if (now - since < limit)
                    wait = std::min(wait, since + limit - now);
            }
            wait = std::max<steady_clock::duration>(wait, milliseconds(CallWatch::TickMs));
        }
        Running = false;
    }

public:
    // A line is to stop: look at once, in case its signal came before its write began.
    void Poke()
    {
        std::lock_guard<std::mutex> guard(Lock);
        Tick.notify_all();
    }

private:
    std::mutex Lock;
    std::condition_variable Tick;
    std::vector<WatchedCall*> Writes;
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

void CallWatch::Add(WatchedCall& write)
{
    write.Writer = ::pthread_self();
    TheWatch().Add(write);
}

void CallWatch::Remove(WatchedCall& write)
{
    TheWatch().Remove(write);
}

// A signal sent just before the call begins is lost; the watch, woken too,
// sends it again until the call has ended, as it is still marked to stop.
void CallWatch::Interrupt(WatchedCall& write)
{
    write.Abort.store(true);
    if (write.Since.load() != 0)
        ::pthread_kill(write.Writer, WakeSignal());
    TheWatch().Poke();
}

}  // namespace norvell::line
