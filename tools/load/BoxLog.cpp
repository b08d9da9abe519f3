/*
 * Writes the station's log, one JSON line for a box. Write has JsonLine build the text, which runs
 * its strings through JsonString, then hands it to the stream, flushes and syncs it before
 * returning. Open must have succeeded first, since Write uses File unchecked. Failures come back
 * as the system's words, with EIO standing in where errno was left at zero.
 */
#include "BoxLog.h"

#include <cerrno>
#include <cstring>

#include "Utf8.h"

namespace norvell::load {

std::string JsonString(const std::string& text)
{
    static const char* digits = "0123456789abcdef";
    std::string json = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            if (const std::size_t n = DecodeUtf8(text, i).Length; n != 0) {
                json.append(text, i, n);
                i += n;
                continue;
            }
        }
        ++i;
        switch (c) {
        case '"': json += "\\\""; break;
        case '\\': json += "\\\\"; break;
        case '\n': json += "\\n"; break;
        case '\r': json += "\\r"; break;
        case '\t': json += "\\t"; break;
        case '\b': json += "\\b"; break;
        case '\f': json += "\\f"; break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                json += "\\u00";
                json += digits[c >> 4];
                json += digits[c & 15];
            } else
                json += static_cast<char>(c);
        }
    }
    return json + "\"";
}

std::string JsonLine(const BoxRecord& r, const std::string& time)
{
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", r.Seconds);
    return "{\"time\":" + JsonString(time) + ",\"port\":" + JsonString(r.Port) + ",\"image\":" + JsonString(r.Image)
           + ",\"sha256\":" + JsonString(r.Sha256) + ",\"bytes\":" + std::to_string(r.Bytes) + ",\"seconds\":" + seconds
           + ",\"result\":" + JsonString(r.Result) + ",\"code\":" + std::to_string(r.Code) + ",\"message\":" + JsonString(r.Message)
           + (r.Detail.empty() ? std::string() : ",\"detail\":" + JsonString(r.Detail)) + "}\n";
}

BoxLog::~BoxLog()
{
    if (File)
        std::fclose(File);
}

std::string BoxLog::Open(const std::string& path)
{
    errno = 0;
    File = OpenAppending(path);
    if (!File)
        return std::strerror(errno != 0 ? errno : EIO);
    // A log that takes nothing must say so now, not after the first box.
    if (std::fflush(File) != 0 || SyncToDisk(File) == EBADF) {
        // Kept before fclose, which may change errno.
        const int error = errno != 0 ? errno : EIO;
        std::fclose(File);
        File = nullptr;
        return std::strerror(error);
    }
    return {};
}

std::string BoxLog::Write(const BoxRecord& record)
{
    const std::string line = JsonLine(record, LocalTimeIso());
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), File) != line.size() || std::fflush(File) != 0) {
        const int error = errno != 0 ? errno : EIO;
        // The stream's error mark would otherwise outlast this record; File stays open for the
        // next one.
        std::clearerr(File);
        return std::strerror(error);
    }
    // Unlike Open, which minds only EBADF, this takes any sync error as a failure.
    if (const int error = SyncToDisk(File); error != 0)
        return std::strerror(error);
    return {};
}

}  // namespace norvell::load
