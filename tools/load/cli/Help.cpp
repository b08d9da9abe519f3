#include "cli/Help.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Terminal.h"

namespace norvell::load {

std::string HelpFooter()
{
    return "Examples:\n"
           "  norvell-load --list-ports\n"
           "  norvell-load -p /dev/ttyUSB0 fw.sdl        then switch the box on or reset it\n"
           "  norvell-load -p Com2 -b 9600 --timeout 60 fw.sdl\n"
           "  norvell-load -p rfc2217://rack3:4001 -b 19200 fw.sdl      a port on a serial server (ser2net)\n"
           "  norvell-load --station -p /dev/ttyUSB0 -p /dev/ttyUSB1 --log station-%Y-%m-%d.jsonl fw.sdl\n"
           "  norvell-load --station -p /dev/ttyUSB0 --max-boxes 50 --on-box 'print-label \"$NORVELL_SEQ\"' fw.sdl\n"
           "Environment: NORVELL_PORT and NORVELL_BAUD stand for --port and --baud when these are not given.\n"
           "Without either, the only serial port the system reports is used; with none or several, the\n"
           "ports are listed and the exit code is 2: name one.\n"
           "Exit codes: 0 every box loaded, 1 protocol error or output that cannot be written, 2 bad\n"
           "arguments, 3 file error (also an empty image), 4 port error (--list-ports: no serial ports\n"
           "were found), 5 time-out, 130 interrupted (SIGINT, SIGTERM, SIGHUP, SIGQUIT cut a box short).\n"
           "With several ports, the first failing port's code. A signal that comes once every box has ended\n"
           "leaves the boxes' code.\n"
           "With --station: 0 every box that ended passed, 130 a signal cut a box short, else the first failed\n"
           "box's code. A port that reached --max-boxes is no failure; one stopped by --max-failures failed.\n"
           "A --log that cannot be written, or records it never took: 2 (unless a box failed). A command of\n"
           "--on-box that fails changes no exit code.\n"
           "--expect-sha256 and an image with another hash: 3. A signal while the image is read: 130.";
}

bool PrintNow(const std::string& text)
{
    if (WriteText(stdout, text))
        return true;
    const int error = errno != 0 ? errno : EIO;
    std::clearerr(stdout);
    WriteText(stderr, std::string("norvell-load: write error: ") + std::strerror(error) + "\n");
    return false;
}

}  // namespace norvell::load
