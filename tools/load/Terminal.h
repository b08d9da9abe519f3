#pragma once

namespace norvell::load {

// Columns of the terminal that stderr is, or 80 when it cannot tell.
int TerminalColumns();

}  // namespace norvell::load
