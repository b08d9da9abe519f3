#include "BoxLog.h"

#include <cerrno>
#include <cstring>

namespace norvell::load {

namespace {

// The length of the valid UTF-8 sequence at i, or 0.
std::size_t Utf8Length(const std::string& text, std::size_t i)
{
    const auto at = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
    const unsigned char lead = at(0);
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range, narrower for some leads
    if (lead >= 0xC2 && lead <= 0xDF)
        n = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else
        return 0;
    if (at(1) < low || at(1) > high)
        return 0;
    for (std::size_t k = 2; k < n; ++k)
        if ((at(k) & 0xC0) != 0x80)
            return 0;
    return n;
}

}  // namespace

std::string JsonString(const std::string& text)
{
    static const char* digits = "0123456789abcdef";
    std::string json = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            if (const std::size_t n = Utf8Length(text, i); n != 0) {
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
        std::clearerr(File);
        return std::strerror(error);
    }
    if (const int error = SyncToDisk(File); error != 0)
        return std::strerror(error);
    return {};
}

}  // namespace norvell::load
