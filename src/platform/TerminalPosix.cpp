#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <wchar.h>

#include "platform/Terminal.h"

namespace norvell {

namespace {

// One of the terminal's sizes, else the environment's variable, else the usual one.
int TerminalSize(unsigned short winsize::*size, const char* variable, int usual, int fd = STDERR_FILENO)
{
    winsize got {};
    if (::ioctl(fd, TIOCGWINSZ, &got) == 0 && got.*size > 0)
        return got.*size;
    const char* text = std::getenv(variable);
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : usual;
}

}  // namespace

int TerminalColumns()
{
    return TerminalSize(&winsize::ws_col, "COLUMNS", 80);
}

int OutputColumns()
{
    return ::isatty(STDOUT_FILENO) ? TerminalSize(&winsize::ws_col, "COLUMNS", 80, STDOUT_FILENO) : 0;
}

int TerminalRows()
{
    return TerminalSize(&winsize::ws_row, "LINES", 24);
}

bool TerminalTakesControls()
{
    const char* term = std::getenv("TERM");
    return !term || std::strcmp(term, "dumb") != 0;
}

bool TerminalNamesColours()
{
    const char* term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
}

// The widths of a UTF-8 locale whatever the user's is: in "C", wcwidth knows only ASCII.
int CharColumns(char32_t c)
{
    if (c < 0x7f)
        return 1;
    static const locale_t utf8 = [] {
        const locale_t named = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return named ? named : ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    }();
    if (!utf8)
        return 1;
    const locale_t before = ::uselocale(utf8);
    const int width = ::wcwidth(static_cast<wchar_t>(c));
    ::uselocale(before);
    return width < 0 ? 1 : width;  // a terminal shows what it cannot print as one mark
}

bool WriteText(std::FILE* stream, const std::string& text)
{
    return WriteBytes(stream, text);
}

}  // namespace norvell
