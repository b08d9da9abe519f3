#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <wchar.h>

#include "Terminal.h"

namespace norvell::load {

int TerminalColumns()
{
    winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    const char* columns = std::getenv("COLUMNS");
    const int n = columns ? std::atoi(columns) : 0;
    return n > 0 ? n : 80;
}

int TerminalRows()
{
    winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0)
        return size.ws_row;
    const char* lines = std::getenv("LINES");
    const int n = lines ? std::atoi(lines) : 0;
    return n > 0 ? n : 24;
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

}  // namespace norvell::load
