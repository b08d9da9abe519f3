#pragma once

namespace norvell::load {

// Columns of the terminal that stderr is, or 80 when it cannot tell.
int TerminalColumns();

// Columns that the code point c takes on a terminal: 2 for the wide ones of
// East Asian scripts, 0 for combining marks, 1 for the rest.
int CharColumns(char32_t c);

}  // namespace norvell::load
