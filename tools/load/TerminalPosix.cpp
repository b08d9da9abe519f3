#include <cstdlib>
#include <sys/ioctl.h>
#include <unistd.h>

#include "Terminal.h"

namespace norvell::load {

int TerminalColumns()
{
    winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    const char* columns = std::getenv("COLUMNS");
    const int n = columns ? std::atoi(columns) : 0;
    return n > 0 ? n : 80;
}

}  // namespace norvell::load
