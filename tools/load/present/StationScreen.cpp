/*
 * Lays out a station's ports as terminal lines, and final results as a table, measuring text in
 * display columns rather than bytes. StationLines turns rows into state texts, chooses between a
 * wide and a narrow form of the counts, and folds the ports beyond the height into one shared
 * line. Measuring, cutting and shortening all rest on Pieces, which splits text into characters
 * and escape sequences of no width. Nothing is kept between calls, so the caller passes the
 * terminal's size each time.
 */
#include "present/StationScreen.h"

#include <algorithm>
#include <cstdio>

#include "platform/Terminal.h"
#include "present/Utf8.h"

namespace norvell::load {

namespace {

constexpr const char* Reset = "\x1b[0m";
constexpr const char* Ellipsis = "\xE2\x80\xA6";  // …, one column

// The length of the escape sequence (CSI: ESC [ ... final byte) at text[i], or 0.
std::size_t EscapeAt(const std::string& text, std::size_t i)
{
    if (text[i] != '\x1b' || i + 1 >= text.size() || text[i + 1] != '[')
        return 0;
    // The first byte from 0x40 to 0x7e ends the sequence: in ESC [ 1 ; 3 1 m the m is at offset 6,
    // so the length is 7.
    for (std::size_t k = i + 2; k < text.size(); ++k)
        if (text[k] >= 0x40 && text[k] <= 0x7e)
            return k + 1 - i;
    // A sequence without its final byte takes the rest of the text, which then counts for no
    // columns.
    return text.size() - i;
}

// The next code point of UTF-8 text at i, and where the one after begins. A byte
// that starts no valid sequence stands for itself: a terminal shows one mark for it.
char32_t NextCodePoint(const std::string& text, std::size_t& i)
{
    const Utf8Char c = DecodeUtf8(text, i);
    // The index moves on even for a bad byte; otherwise the loop in Pieces would never end.
    if (c.Length == 0)
        return static_cast<unsigned char>(text[i++]);
    i += c.Length;
    return c.Code;
}

// Where each character begins, and its columns; escape sequences are skipped.
struct Piece {
    std::size_t At, Length;
    int Width;
};
std::vector<Piece> Pieces(const std::string& text)
{
    // The pieces lie end to end and cover the whole text, so a cut where one begins splits neither
    // a character nor an escape sequence.
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t n = EscapeAt(text, i); n != 0) {
            pieces.push_back({i, n, 0});
            i += n;
            continue;
        }
        const std::size_t at = i;
        const int width = CharColumns(NextCodePoint(text, i));
        pieces.push_back({at, i - at, width});
    }
    return pieces;
}

std::string Format(const char* format, int a, int b = 0, int c = 0)
{
    char buf[64];
    // A format may use fewer than three numbers, as printf ignores surplus arguments.
    std::snprintf(buf, sizeof buf, format, a, b, c);
    return buf;
}

std::string Paint(const std::string& word, const char* code, bool colour)
{
    // The reset belongs to the word, so its colour does not run into the text that follows.
    return colour && code ? code + word + Reset : word;
}

// Null for the states that stay unpainted, which Paint accepts.
const char* ColourOf(PortRow::State state)
{
    switch (state) {
    case PortRow::State::Pass: return "\x1b[32m";
    case PortRow::State::Fail: return "\x1b[1;31m";
    case PortRow::State::NoAdapter:
    case PortRow::State::Stopped: return "\x1b[33m";
    default: return nullptr;
    }
}

std::string WordOf(PortRow::State state)
{
    switch (state) {
    case PortRow::State::Waiting: return "waiting for a box";
    case PortRow::State::Loading: return "loading";
    case PortRow::State::Pass: return "PASS";
    case PortRow::State::Fail: return "FAIL";
    case PortRow::State::NoAdapter: return "no adapter";
    case PortRow::State::Stopped: return "stopped";
    }
    return {};
}

// The state word and what follows it: the box's progress, or why.
std::string StateText(const PortRow& row, bool colour)
{
    std::string text = Paint(WordOf(row.Is), ColourOf(row.Is), colour);
    if (row.Is == PortRow::State::Stopped && !row.Reason.empty())
        text += ":";
    if (row.AdapterChanged)
        text += " (adapter changed)";
    if (row.Is == PortRow::State::Loading)
        text += Format(" %3d %%", row.Percent) + " " + ByteSize(static_cast<double>(row.Bytes));
    else if ((row.Is == PortRow::State::Fail || row.Is == PortRow::State::Stopped) && !row.Reason.empty())
        text += " " + row.Reason;
    return text;
}

// One line for ports that have no row: how many, the failed ones first and by name.
std::string Shared(const std::vector<PortRow>& rest, bool all, bool colour)
{
    // Three ports of which one failed and two wait give "+3 more: 1 FAIL ttyUSB4; 2 waiting".
    std::string line = all ? std::to_string(rest.size()) + " ports:" : "+" + std::to_string(rest.size()) + " more:";
    std::string failed;
    int fails = 0;
    for (const PortRow& row : rest)
        if (row.Is == PortRow::State::Fail) {
            failed += (fails++ == 0 ? " " : ", ") + ShortenMiddle(row.Name, 20);
        }
    std::vector<std::string> parts;
    if (fails != 0)
        parts.push_back(std::to_string(fails) + " " + Paint("FAIL", ColourOf(PortRow::State::Fail), colour) + failed);
    // Passes come last, so they are the first to go when the caller cuts the line to the width.
    for (const PortRow::State state : {PortRow::State::NoAdapter, PortRow::State::Stopped, PortRow::State::Loading,
                                       PortRow::State::Waiting, PortRow::State::Pass}) {
        const auto n = std::count_if(rest.begin(), rest.end(), [&](const PortRow& row) { return row.Is == state; });
        if (n != 0)
            parts.push_back(std::to_string(n) + " " + Paint(state == PortRow::State::Waiting ? "waiting" : WordOf(state), ColourOf(state), colour));
    }
    for (std::size_t i = 0; i < parts.size(); ++i)
        line += (i == 0 ? " " : "; ") + parts[i];
    return line;
}

// The state in columns, its end given up for "…" when it is longer.
std::string CutEnd(const std::string& text, int columns)
{
    if (Columns(text) <= columns)
        return text;
    // One column is kept for the mark. On a very narrow terminal the name and counts can leave
    // less than nothing here, and the state is then dropped.
    return columns <= 0 ? std::string() : Cut(text, columns - 1) + Ellipsis;
}

}  // namespace

int Columns(const std::string& text)
{
    int columns = 0;
    for (const Piece& p : Pieces(text))
        columns += p.Width;
    return columns;
}

std::string Cut(const std::string& text, int columns)
{
    int used = 0;
    bool escapes = false;
    for (const Piece& p : Pieces(text)) {
        // Once a colour has been seen, cut text ends in a reset, as the cut may have taken the
        // word's own.
        escapes = escapes || text[p.At] == '\x1b';
        used += p.Width;
        // The test comes after the width is added, so pieces of no width right at the limit, such
        // as a closing reset, are kept.
        if (used > columns)
            return text.substr(0, p.At) + (escapes ? Reset : "");
    }
    return text;
}

std::string ShortenMiddle(const std::string& text, int columns)
{
    if (Columns(text) <= columns)
        return text;
    // A single column has no room for both text and mark.
    if (columns <= 1)
        return Cut(text, columns);
    const std::vector<Piece> pieces = Pieces(text);
    // The mark takes one column and the tail at most half of the rest: in 16 columns a longer name
    // of narrow characters keeps 8 in front and 7 behind, 8 + 1 + 7 = 16.
    const int tailColumns = (columns - 1) / 2;
    std::size_t tailAt = text.size();
    int tail = 0;
    for (auto p = pieces.rbegin(); p != pieces.rend() && tail + p->Width <= tailColumns; ++p) {
        tail += p->Width;
        tailAt = p->At;
    }
    // The head is reckoned from the tail really taken, so a column that a wide character could not
    // fill goes to the front.
    return Cut(text, columns - 1 - tail) + Ellipsis + text.substr(tailAt);
}

std::string PadRight(const std::string& text, int columns)
{
    // Text already wider than columns comes back whole; the max keeps the count of blanks from
    // going negative.
    return text + std::string(static_cast<std::size_t>(std::max(0, columns - Columns(text))), ' ');
}

std::string ByteSize(double n)
{
    char buf[32];
    if (n >= 1024 * 1024)
        std::snprintf(buf, sizeof buf, "%.1f MiB", n / (1024 * 1024));
    else if (n >= 1024)
        std::snprintf(buf, sizeof buf, "%.1f KiB", n / 1024);
    else
        std::snprintf(buf, sizeof buf, "%.0f B", n);
    return buf;
}

std::vector<std::string> StationLines(const std::vector<PortRow>& rows, int width, int height, bool colour)
{
    // Even a size of 0 leaves one column and one line to work with.
    const int columns = std::max(1, width - 1);
    const std::size_t budget = static_cast<std::size_t>(std::max(1, height - 1));
    if (rows.empty())
        return {};
    // A single line has no room for a heading, so all the ports share it.
    if (budget == 1)
        return {Cut(Shared(rows, true, colour), columns)};
    const std::size_t room = budget - 1;
    // The heading has taken one line, and the shared line takes another only when it is needed. At
    // height 10 there is room for 8: eight ports all get a row, while nine get 7 rows and a last
    // line for the other 2.
    const std::size_t shown = rows.size() <= room ? rows.size() : room - 1;

    // The states shown are what the operator reads: their room is the widest one's,
    // and never less than 16 so that names keep still while short states come and go.
    std::vector<std::string> states;
    int stateWidth = 16;
    for (std::size_t i = 0; i < shown; ++i) {
        states.push_back(StateText(rows[i], colour));
        stateWidth = std::max(stateWidth, Columns(states.back()));
    }
    // Starts at the width of the heading PORT. Ports without a row are measured too.
    int longest = 4;
    for (const PortRow& row : rows)
        longest = std::max(longest, Columns(row.Name));

    // Before a state is cut, names are shortened down to 16 columns, and then the
    // counts share a column; on a terminal too narrow for that, the state keeps 16.
    struct Layout {
        std::vector<std::string> counts;
        std::string heading;
        std::size_t countWidth;
        int nameWidth;
        bool fits;
    };
    const auto layout = [&](bool wide) {
        Layout l{{}, wide ? "PASSED FAILED ABANDONED" : "P/F/A", 0, 0, false};
        for (const PortRow& row : rows)
            l.counts.push_back(wide ? Format("%6d %6d %9d", row.Passed, row.Failed, row.Abandoned)
                                    : Format("%d/%d/%d", row.Passed, row.Failed, row.Abandoned));
        l.countWidth = l.heading.size();
        for (const std::string& count : l.counts)
            l.countWidth = std::max(l.countWidth, count.size());
        // The counts and the two blanks on either side of them. The wide heading is 23 columns,
        // which makes 27.
        const int fixed = 2 + static_cast<int>(l.countWidth) + 2;
        const int least = std::min({longest, 16, wide ? 16 : std::max(4, columns - fixed - 16)});
        // Names get what the state leaves. At width 80 with 16 for the state that is 79 - 27 - 16
        // = 36; with a state of 40 only 12 would be left, so names stay at 16, the sum of 83 does
        // not fit in 79, and the narrow form is taken.
        l.nameWidth = std::max({4, least, std::min(longest, columns - fixed - stateWidth)});
        l.fits = l.nameWidth + fixed + stateWidth <= columns;
        return l;
    };
    Layout wide = layout(true);
    // The narrow form is used whether it fits or not; line then cuts what is too long.
    const Layout l = wide.fits ? std::move(wide) : layout(false);

    const auto line = [&](const std::string& name, const std::string& count, const std::string& state) {
        const std::string pad(l.countWidth - std::min(l.countWidth, count.size()), ' ');
        const std::string front = PadRight(ShortenMiddle(name, l.nameWidth), l.nameWidth) + "  " + pad + count + "  ";
        // The state is cut first so that its end shows the mark; the outer cut matters when the
        // name and counts alone exceed the width.
        return Cut(front + CutEnd(state, columns - Columns(front)), columns);
    };
    std::vector<std::string> lines{line("PORT", l.heading, "STATE")};
    for (std::size_t i = 0; i < shown; ++i)
        lines.push_back(line(rows[i].Name, l.counts[i], states[i]));
    if (shown < rows.size())
        lines.push_back(Cut(Shared({rows.begin() + static_cast<std::ptrdiff_t>(shown), rows.end()}, false, colour), columns));
    return lines;
}

std::string Table(const std::vector<TableRow>& rows, int width)
{
    int longest = 4, rest = 0;
    for (const TableRow& row : rows) {
        longest = std::max(longest, Columns(row.Name));
        rest = std::max(rest, Columns(row.Rest));
    }
    int names = std::max(24, longest);
    // Only names give way. At width 80, with other cells of 40 and a longest name of 50, names get
    // 39 columns; a longest name of 10 still gets 24.
    if (width > 0)
        names = std::max(std::min(longest, 16), std::min(names, width - 1 - rest));
    std::string text;
    for (const TableRow& row : rows)
        text += PadRight(ShortenMiddle(row.Name, names), names) + row.Rest + "\n";
    return text;
}

}  // namespace norvell::load
