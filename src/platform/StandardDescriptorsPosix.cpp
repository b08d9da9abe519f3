#include "platform/StandardDescriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace norvell {

void HoldStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is fd itself, as every lower one is open.
        const int held = ::open("/dev/null", O_RDWR);
        if (held != fd && held != -1)
            ::close(held);
    }
}

}  // namespace norvell
