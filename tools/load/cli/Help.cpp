#include "cli/Help.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Terminal.h"
#include "station/ExitCodes.h"

namespace norvell::load {

namespace {

// text in lines of at most width columns, each after indent.
std::string Wrapped(const std::string& text, std::size_t width, const std::string& indent)
{
    std::string lines, line;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines += indent + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = end + 1;
    }
    return line.empty() ? lines : lines + indent + line + "\n";
}

}  // namespace

std::string HelpFooter()
{
    std::string text = "Examples:\n"
                       "  norvell-load --list-ports\n"
                       "  norvell-load -p /dev/ttyUSB0 fw.sdl        then switch the box on or reset it\n"
                       "  norvell-load -p Com2 -b 9600 --timeout 60 fw.sdl\n"
                       "  norvell-load -p rfc2217://rack3:4001 -b 19200 fw.sdl      a port on a serial server (ser2net)\n"
                       "  norvell-load --station -p /dev/ttyUSB0 -p /dev/ttyUSB1 --log station-%Y-%m-%d.jsonl fw.sdl\n"
                       "  norvell-load --station -p /dev/ttyUSB0 --max-boxes 50 --on-box 'print-label \"$NORVELL_SEQ\"' fw.sdl\n"
                       "Environment: NORVELL_PORT and NORVELL_BAUD stand for --port and --baud when these are not given.\n"
                       "Without either, the only serial port the system reports is used; with none or several, the\n"
                       "ports are listed and the exit code is 2: name one.\n"
                       "Exit codes:\n";
    for (const ExitCodeMeaning& row : ExitCodeTable) {
        const std::string code = std::to_string(row.Code);
        text += "  " + code + std::string(5 - code.size(), ' ') + Wrapped(row.Meaning, 88, std::string(7, ' ')).substr(7);
    }
    text += Wrapped(ExitCodeRules, 95, "");
    text.pop_back();  // CLI11 ends the footer's line itself
    return text;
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
