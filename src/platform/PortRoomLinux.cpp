#include "platform/PortRoom.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace norvell {

namespace {

// The loader's own: standard streams, the image, a log, the main loop, signals, hooks.
constexpr std::size_t OwnDescriptors = 64;

}  // namespace

void MakeRoomForPorts(std::size_t ports)
{
    const rlim_t wanted = static_cast<rlim_t>(OwnDescriptors + ports * DescriptorsPerPort);
    rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return;
    if (files.rlim_cur < wanted && files.rlim_cur != RLIM_INFINITY) {
        rlimit raised = files;
        raised.rlim_cur = files.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, files.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            files = raised;
    }
    // A descriptor numbered near the top makes the table that large at once.
    const rlim_t top = std::min(wanted, files.rlim_cur) - 1;
    if (top < 3)
        return;
    const int far = ::fcntl(2, F_DUPFD_CLOEXEC, static_cast<int>(top));
    if (far >= 0)
        ::close(far);
}

}  // namespace norvell
