/*
 * Copies the C library's message for the code into a string.
 */
#include "platform/SystemError.h"

#include <cstring>

namespace norvell {

std::string SystemErrorText(int code)
{
    return std::strerror(code);
}

}  // namespace norvell
