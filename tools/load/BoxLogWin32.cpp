#include "BoxLog.h"

#include <cerrno>
#include <ctime>
#include <io.h>

#include "platform/WideText.h"

namespace norvell::load {

std::string LocalTimeIso()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    std::tm asUtc = local;
    // The local fields read as UTC, less the true instant: the zone's offset now, summer time included.
    const long offset = static_cast<long>(_mkgmtime(&asUtc) - now) / 60;
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, "%c%02ld:%02ld", offset < 0 ? '-' : '+', (offset < 0 ? -offset : offset) / 60,
                  (offset < 0 ? -offset : offset) % 60);
    return text;
}

std::FILE* OpenAppending(const std::string& path)
{
    return _wfopen(WideFromUtf8(path).c_str(), L"ab");
}

int SyncToDisk(std::FILE* file)
{
    if (_commit(_fileno(file)) != 0 && errno != EBADF)
        return errno;
    return 0;
}

}  // namespace norvell::load
