/*
 * Joins stat's two numbers with a colon, so that 1 and 23 give another key than 12 and 3.
 */
#include "platform/PortIdentity.h"

#include <sys/stat.h>

namespace norvell {

std::optional<std::string> DeviceIdentity(const std::string& location)
{
    struct stat st {};
    if (::stat(location.c_str(), &st) != 0)
        return std::nullopt;
    return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" + std::to_string(static_cast<unsigned long long>(st.st_ino));
}

}  // namespace norvell
