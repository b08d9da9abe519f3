#include "platform/LogFile.h"

namespace norvell::logfile {

std::string Tail(int fd, std::size_t most)
{
    const long long size = SizeOf(fd);
    if (size <= 0)
        return {};
    const long long from = size > static_cast<long long>(most) ? size - static_cast<long long>(most) : 0;
    std::string text = ReadAt(fd, from, static_cast<std::size_t>(size - from));
    // What came before the first whole line is not looked at.
    if (from > 0) {
        const std::size_t line = text.find('\n');
        text.erase(0, line == std::string::npos ? text.size() : line + 1);
    }
    return text;
}

}  // namespace norvell::logfile
