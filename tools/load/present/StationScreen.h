#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norvell::load {

// Columns a terminal gives UTF-8 text; escape sequences (colours) take none.
int Columns(const std::string& text);
// As much of text as fits in columns, so a drawn line never wraps.
std::string Cut(const std::string& text, int columns);
// text in at most columns, its middle given up for "…" when it is longer: both
// ends of a device path tell ports apart.
std::string ShortenMiddle(const std::string& text, int columns);
// text followed by blanks up to columns (display columns, not bytes).
std::string PadRight(const std::string& text, int columns);

// What a station's screen shows of one port.
struct PortRow {
    enum class State { Waiting, Loading, Pass, Fail, NoAdapter, Stopped };
    std::string Name;
    State Is = State::Waiting;
    std::string Reason;  // why it failed or stopped, or empty
    int Percent = 0;     // the box in progress
    std::int64_t Bytes = 0;
    int Passed = 0, Failed = 0, Abandoned = 0;
    bool AdapterChanged = false;
};

// The lines that show the ports on a terminal of width columns and height rows:
// a heading and a row per port, none wider than width - 1, and no more lines than
// height - 1 leaves room for (the cursor's row). Ports beyond that share the last
// line, failures named first. colour: the state words in ANSI colours.
std::vector<std::string> StationLines(const std::vector<PortRow>& rows, int width, int height, bool colour);

// A row of a final table: the port's name, then its other cells as they stand.
struct TableRow {
    std::string Name, Rest;
};
// The table's lines, the names in a column at least 24 wide. width 0 (a pipe or a
// file, read by a script): the names are whole. Else the width of the terminal the
// rows must fit, for which long names are shortened in the middle, down to 16 columns.
std::string Table(const std::vector<TableRow>& rows, int width);

// Bytes as people read them: "512 B", "4.0 KiB", "1.5 MiB".
std::string ByteSize(double n);

}  // namespace norvell::load
