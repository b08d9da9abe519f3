#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileStamp.h"
#include "records/Json.h"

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
    // The file's name now.
    const std::string& Name() const { return CurrentName; }
    // Appends the record, after those still kept.
    void Write(const Json& record);
    // Tries the kept records again (the disk may have room now).
    void Retry();
    // Records that never reached the file: kept ones and those beyond MaxKept.
    std::size_t Unwritten() const { return Kept.size() + Dropped; }

    // Told what the operator must hear: the log failed, and later took what was kept.
    std::function<void(const std::string&)> Say;

private:
    // The file that the name leads to now, opened when it is another; the system's error, or 0.
    int Follow();
    // Writes what is kept, oldest first; the system's error, or 0.
    int WriteKept();
    std::string RefusalText(int error) const;

    std::string Pattern, CurrentName;
    int Fd = -1;
    FileId Id;
    std::vector<std::pair<FileId, std::string>> NotThese;
    std::deque<std::string> Kept;
    std::size_t Dropped = 0;
    bool Failing = false;
    std::string RefusedAs;  // what the name led to when it was refused: "the image"
};

}  // namespace norvell::load
