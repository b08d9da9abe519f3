#pragma once

// A log's records forced onto the disk by a thread of their own: a record is written
// at once, but its durability never stands between a box and its reply, however slow
// the disk's sync (a box's next request is answered by the station's thread, which
// writes the record).

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norvell::load {

class LogSyncer {
public:
    LogSyncer();
    // Makes every sync asked for, then ends.
    ~LogSyncer();
    LogSyncer(const LogSyncer&) = delete;
    LogSyncer& operator=(const LogSyncer&) = delete;

    // The log's file from now on (the syncer keeps a descriptor of its own), named so
    // for a failure's message; the one before is synced a last time.
    void Follow(int fd, const std::string& name);
    // One more sync of the file, after all that was written to it so far.
    void Sync();
    // A sync that failed since the last look: the file's name and the system's error, or 0.
    int TakeFailure(std::string& name);
    // Waits until every sync asked for has been made.
    void Drain();

private:
    struct File {
        int Fd = -1;
        std::string Name;
    };
    void Run();

    std::mutex Lock;
    std::condition_variable Wake, Done;
    File Current;
    std::vector<File> Retired;  // synced once more, then closed, by the thread alone
    bool Asked = false, Busy = false, Ending = false;
    int Failure = 0;
    std::string FailedName;
    std::thread Thread;
};

}  // namespace norvell::load
