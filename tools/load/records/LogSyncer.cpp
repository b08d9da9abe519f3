/*
 * Syncs a log file on one background thread that shares its state with the callers under Lock.
 * Follow swaps the file and retires the one before, Sync raises a flag, and Run takes both up,
 * syncs with the lock released and stores a failure for TakeFailure. Drain waits on Done until
 * nothing is asked, retired or in progress.
 */
#include "records/LogSyncer.h"

#include <cerrno>
#include <utility>

#include "platform/LogFile.h"

namespace norvell::load {

// Thread is declared last, so the lock, the flags and the file exist before Run can touch them.
LogSyncer::LogSyncer() : Thread([this] { Run(); }) {}

LogSyncer::~LogSyncer()
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        Ending = true;
    }
    Wake.notify_one();
    Thread.join();
}

// Without a descriptor of its own the file cannot be synced: said as a failed sync.
void LogSyncer::Follow(int fd, const std::string& name)
{
    const int own = logfile::Duplicate(fd);
    const int error = own < 0 ? errno : 0;
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (Current.Fd >= 0)
            Retired.push_back(Current);
        Current = {own, name};
        if (error != 0) {
            Failure = error;
            FailedName = name;
        }
    }
    Wake.notify_one();
}

void LogSyncer::Sync()
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        Asked = true;
    }
    Wake.notify_one();
}

int LogSyncer::TakeFailure(std::string& name)
{
    std::lock_guard<std::mutex> guard(Lock);
    name = FailedName;
    const int failure = Failure;
    Failure = 0;
    return failure;
}

void LogSyncer::Drain()
{
    std::unique_lock<std::mutex> guard(Lock);
    Done.wait(guard, [this] { return !Asked && !Busy && Retired.empty(); });
}

// Asks that come while a sync runs make one more, not one each.
void LogSyncer::Run()
{
    std::unique_lock<std::mutex> guard(Lock);
    for (;;) {
        Wake.wait(guard, [this] { return Asked || Ending || !Retired.empty(); });
        // Ending alone ends the loop: syncs asked for before the destructor are made first.
        if (!Asked && Retired.empty()) {
            if (Current.Fd >= 0)
                logfile::Close(Current.Fd);
            return;
        }
        std::vector<File> retired;
        retired.swap(Retired);
        const File file = Current;
        const bool asked = std::exchange(Asked, false);
        // Set before the lock is let go: Asked is already false, and Drain would otherwise return
        // during the sync.
        Busy = true;
        // Only this thread closes descriptors, so file stays open even if Follow retires it
        // meanwhile.
        guard.unlock();
        int failure = 0;
        std::string failedName;
        const auto sync = [&](const File& f) {
            if (const int error = logfile::Sync(f.Fd); error != 0) {
                failure = error;
                failedName = f.Name;
            }
        };
        for (const File& old : retired) {
            sync(old);
            logfile::Close(old.Fd);
        }
        if (asked && file.Fd >= 0)
            sync(file);
        guard.lock();
        Busy = false;
        // A pass without a failure leaves an earlier one in place until it is taken.
        if (failure != 0) {
            Failure = failure;
            FailedName = failedName;
        }
        Done.notify_all();
    }
}

}  // namespace norvell::load
