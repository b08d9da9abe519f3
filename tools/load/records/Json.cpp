/*
 * Gives records, names and moments their text form, with bad UTF-8 replaced in a line but
 * detectable and kept exactly as hex.
 */
#include "records/Json.h"

#include <cstdio>

#include "platform/SystemClock.h"

namespace norvell::load {

std::string JsonLine(const Json& record)
{
    return record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool IsUtf8(const std::string& text)
{
    // Without an error handler dump is strict and throws type_error on an invalid byte, which is
    // the whole test.
    try {
        (void)Json(text).dump();
        return true;
    } catch (const Json::type_error&) {
        return false;
    }
}

std::string HexBytes(const std::string& text)
{
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // The high nibble comes first, and b is unsigned so that 0xe9 gives e9, not a negative
        // index.
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

std::string LocalTimeIso(std::chrono::system_clock::time_point at)
{
    const LocalMoment now = SystemClock::LocalAt(at);
    const std::tm& local = now.Fields;
    const long offset = now.OffsetMinutes;
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // The sign is printed apart from the magnitude: -90 minutes gives -01:30.
    std::snprintf(text + n, sizeof text - n, "%c%02ld:%02ld", offset < 0 ? '-' : '+', (offset < 0 ? -offset : offset) / 60,
                  (offset < 0 ? -offset : offset) % 60);
    return text;
}

}  // namespace norvell::load
