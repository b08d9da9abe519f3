#pragma once

#include <cerrno>
#include <cstdio>
#include <string>

namespace norvell {

// Columns of the terminal that stderr is, or 80 when it cannot tell.
int TerminalColumns();
// Columns of the terminal that stdout is, or 0 when stdout is a pipe or a file.
int OutputColumns();
// Rows of the terminal that stderr is, or 24 when it cannot tell.
int TerminalRows();
// Whether stderr's terminal moves its cursor and clears lines when told by escape
// sequences (a dumb one does not; a Windows console is asked to).
bool TerminalTakesControls();
// Whether the terminal's TERM allows colours (NO_COLOR is the caller's).
bool TerminalNamesColours();

// Columns that the code point c takes on a terminal: 2 for the wide ones of
// East Asian scripts, 0 for combining marks, 1 for the rest.
int CharColumns(char32_t c);

// Writes the UTF-8 text to the stream and flushes it: false, errno saying why, when
// it cannot. Pipes and files get the bytes; a Windows console gets the characters.
bool WriteText(std::FILE* stream, const std::string& text);

// Writes the bytes as they stand and flushes them: false, errno saying why, when it cannot.
inline bool WriteBytes(std::FILE* stream, const std::string& text)
{
    errno = 0;
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

}  // namespace norvell
