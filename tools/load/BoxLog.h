#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace norvell::load {

// One box's line in the station's log.
struct BoxRecord {
    std::string Port;
    std::string Image;
    std::string Sha256;
    std::int64_t Bytes = 0;
    double Seconds = 0;
    std::string Result;  // "ok", or how the box failed
    int Code = 0;
    std::string Message;
    std::string Detail = {};  // a line of its own after the message ("the port went away: PATH"), or empty
};

// text as a JSON string, quotes included. Bytes that are not UTF-8 become \u00XX
// each, so a path of any bytes still makes one valid line.
std::string JsonString(const std::string& text);

// The record as one line of JSON, time first.
std::string JsonLine(const BoxRecord& record, const std::string& time);

// Now as ISO 8601 local time with the zone's offset: 2026-12-15T21:03:04+01:00.
std::string LocalTimeIso();

// A JSON-lines file opened for appending; each record reaches the disk before Write returns,
// so a power cut loses at most the box in progress.
class BoxLog {
public:
    BoxLog() = default;
    ~BoxLog();
    BoxLog(const BoxLog&) = delete;
    BoxLog& operator=(const BoxLog&) = delete;

    // Empty when opened, else what is wrong ("No such file or directory").
    std::string Open(const std::string& path);
    bool IsOpen() const { return File != nullptr; }
    // Empty when written, else the reason.
    std::string Write(const BoxRecord& record);

private:
    std::FILE* File = nullptr;
};

// Forces what was flushed onto the disk; the system's error code, or 0.
int SyncToDisk(std::FILE* file);

// The file at path (UTF-8) opened to append bytes, made if missing; null with errno when it cannot be.
std::FILE* OpenAppending(const std::string& path);

}  // namespace norvell::load
