/*
 * Gives the log its timestamp, append-mode file and disk sync through POSIX calls.
 */
#include "BoxLog.h"

#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace norvell::load {

std::string LocalTimeIso()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[40];
    const long offset = local.tm_gmtoff / 60;
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // The sign is printed apart and the magnitude split, so a zone west of UTC gets no second
    // minus in its minutes: -12600 seconds is -210 minutes and prints -03:30.
    std::snprintf(text + n, sizeof text - n, "%c%02ld:%02ld", offset < 0 ? '-' : '+', (offset < 0 ? -offset : offset) / 60,
                  (offset < 0 ? -offset : offset) % 60);
    return text;
}

std::FILE* OpenAppending(const std::string& path)
{
    return std::fopen(path.c_str(), "ab");
}

int SyncToDisk(std::FILE* file)
{
    // A terminal or pipe as the log cannot be synced, and need not be.
    if (::fsync(fileno(file)) != 0 && errno != EINVAL && errno != EROFS)
        return errno;
    return 0;
}

}  // namespace norvell::load
