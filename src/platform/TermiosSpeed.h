#pragma once

#include <termios.h>

namespace norvell {

// The termios speed for a line speed in bit/s; B0 for one the loader does not use.
inline speed_t TermiosSpeed(int baud)
{
    switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

}  // namespace norvell
