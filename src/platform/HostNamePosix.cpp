#include <unistd.h>

#include "platform/HostName.h"

namespace norvell {

std::string HostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

}  // namespace norvell
