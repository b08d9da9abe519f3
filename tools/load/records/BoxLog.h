#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileStamp.h"
#include "records/Json.h"
#include "records/LogSyncer.h"

namespace norvell::load {

// pattern with strftime's conversions for the local time now (station-%Y-%m-%d.jsonl).
std::string LocalTimeName(const std::string& pattern);

// A JSON-lines log that survives a day: each record is one append of its whole line,
// synced to the disk, on a line of its own even after a torn tail. The log follows
// its name: moved or removed, the next record goes to a file of that name; with
// strftime's conversions in the name, to the day's file. Records that cannot be
// written are kept (up to MaxKept, then counted) and written once the file takes them.
class BoxLog {
public:
    static constexpr std::size_t MaxKept = 1000;

    BoxLog() = default;
    ~BoxLog();
    BoxLog(const BoxLog&) = delete;
    BoxLog& operator=(const BoxLog&) = delete;

    // Empty when opened, else what is wrong ("No such file or directory"). A name
    // that leads to something other than a regular file, or to one of the files in
    // notThese (the image, the ports), is refused.
    std::string Open(const std::string& pattern, const std::vector<std::pair<FileId, std::string>>& notThese = {});
    bool IsOpen() const { return Fd != -1; }
    // The name of the file the records go to now: the one last tried, which at a day's
    // change may be the new day's file though it could not be written yet.
    const std::string& Name() const { return Target.empty() ? CurrentName : Target; }
    // Appends the record, after those still kept.
    void Write(const Json& record);
    // Tries the kept records again (the disk may have room now).
    void Retry();
    // Records that never reached the file: kept ones and those beyond MaxKept.
    std::size_t Unwritten() const { return Kept.size() + Dropped; }
    // The file's end as it was when this run opened it, if no other run was writing it
    // then: every run that wrote it before had ended. Otherwise none.
    const std::optional<std::string>& LeftBefore() const { return Before; }
    // How much of the file's end is kept for LeftBefore.
    static constexpr std::size_t TailBytes = 1 << 20;

    // Told what the operator must hear: the log failed, and later took what was kept.
    std::function<void(const std::string&)> Say;

private:
    // The file that the name leads to now, opened when it is another, and this run's
    // share of it taken; the system's error, or 0.
    int Follow();
    // Writes what is kept, oldest first; the system's error, or 0.
    int WriteKept();
    std::string RefusalText(int error) const;

    std::string Pattern, CurrentName;
    std::string Target;  // the name the records are for, as last tried
    int Fd = -1;
    // Each record is written at once, and synced to the disk off the station's thread.
    std::unique_ptr<LogSyncer> Syncer;
    FileId Id;
    std::vector<std::pair<FileId, std::string>> NotThese;
    std::deque<std::string> Kept;
    std::size_t Dropped = 0;
    bool Failing = false;
    std::string RefusedAs;  // what the name led to when it was refused: "the image"
    std::optional<std::string> Before;
};

}  // namespace norvell::load
