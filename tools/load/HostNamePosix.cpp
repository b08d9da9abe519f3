/*
 * Gives the machine's name from gethostname, zero-terminated even when cut, or empty on failure.
 */
#include <unistd.h>

#include "HostName.h"

namespace norvell::load {

std::string HostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

}  // namespace norvell::load
