// The station's rows as a terminal of a given size shows them: what fits, what is
// shortened, what shares the last line.

#include <gtest/gtest.h>

#include "present/StationScreen.h"

using norvell::load::Columns;
using norvell::load::Cut;
using norvell::load::PortRow;
using norvell::load::ShortenMiddle;
using norvell::load::StationLines;
using norvell::load::Table;
using norvell::load::TableRow;
using State = PortRow::State;

namespace {

PortRow Row(const std::string& name, State state, const std::string& reason = {}, int passed = 0, int failed = 0)
{
    PortRow row;
    row.Name = name;
    row.Is = state;
    row.Reason = reason;
    row.Passed = passed;
    row.Failed = failed;
    return row;
}

PortRow Loading(const std::string& name, int percent, std::int64_t bytes)
{
    PortRow row = Row(name, State::Loading);
    row.Percent = percent;
    row.Bytes = bytes;
    return row;
}

const std::string LongName = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0";
// Names of 26, 40 and 55 characters, as factory lines give them.
const std::string Name26 = "/dev/ttyUSB-line-4-bench-2";
const std::string Name40Fail = "/tmp/op.g76y/a-rat-name-for-the-fail-box", Name40Good = "/tmp/op.g76y/a-rat-name-for-the-good-box";
std::string Name55(int n)
{
    return "/tmp/op.g76y/very-long-factory-line-port-names-number-" + std::to_string(n);
}

std::vector<PortRow> EightLoading()
{
    std::vector<PortRow> rows;
    for (int i = 1; i <= 8; ++i)
        rows.push_back(Loading(Name55(i), 16, 32768 + i * 1024));
    return rows;
}

std::vector<PortRow> EightLoadingBut(std::vector<PortRow> others)
{
    std::vector<PortRow> rows = EightLoading();
    for (std::size_t i = 0; i < others.size(); ++i) {
        others[i].Name = rows[i].Name;
        rows[i] = others[i];
    }
    return rows;
}

PortRow Changed(PortRow row)
{
    row.AdapterChanged = true;
    return row;
}

struct ScreenCase {
    const char* name;
    std::vector<PortRow> rows;
    int width, height;
    std::vector<std::string> lines;
    friend void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }
};

class StationScreenTable : public testing::TestWithParam<ScreenCase> {};

TEST_P(StationScreenTable, Lines)
{
    const ScreenCase& c = GetParam();
    const std::vector<std::string> lines = StationLines(c.rows, c.width, c.height, false);
    EXPECT_EQ(lines, c.lines);
    EXPECT_LE(lines.size(), static_cast<std::size_t>(std::max(1, c.height - 1))) << "the cursor's row stays free";
    for (const std::string& line : lines)
        EXPECT_LT(Columns(line), c.width) << "a line as wide as the terminal wraps at its last column: " << line;
}

const std::vector<PortRow> Mixed{Row("/dev/ttyUSB0", State::Pass, {}, 12, 1),
                                 Row("/dev/ttyUSB1", State::Fail, "Error: Receive Data is invalid", 3, 4),
                                 Loading("/dev/ttyUSB2", 45, 45056),
                                 Row("/dev/ttyUSB3", State::Waiting),
                                 Row("/dev/ttyUSB4", State::NoAdapter, {}, 7),
                                 Row("/dev/ttyUSB5", State::Stopped, "3 failures in a row", 0, 3)};

INSTANTIATE_TEST_SUITE_P(
    Screens, StationScreenTable,
    testing::Values(
        ScreenCase{"EveryStateAt80", Mixed, 80, 24,
                   {"PORT          PASSED FAILED ABANDONED  STATE",
                    "/dev/ttyUSB0      12      1         0  PASS",
                    "/dev/ttyUSB1       3      4         0  FAIL Error: Receive Data is invalid",
                    "/dev/ttyUSB2       0      0         0  loading  45 % 44.0 KiB",
                    "/dev/ttyUSB3       0      0         0  waiting for a box",
                    "/dev/ttyUSB4       7      0         0  no adapter",
                    "/dev/ttyUSB5       0      3         0  stopped: 3 failures in a row"}},
        // Narrow: the counts share a column, and a reason is cut at the edge.
        ScreenCase{"EveryStateAt40", Mixed, 40, 24,
                   {"PORT           P/F/A  STATE",
                    "/dev/ttyUSB0  12/1/0  PASS",
                    "/dev/ttyUSB1   3/4/0  FAIL Error: Rece…",
                    "/dev/ttyUSB2   0/0/0  loading  45 % 44…",
                    "/dev/ttyUSB3   0/0/0  waiting for a box",
                    "/dev/ttyUSB4   7/0/0  no adapter",
                    "/dev/ttyUSB5   0/3/0  stopped: 3 failu…"}},
        ScreenCase{"ALongNameShortenedInTheMiddleAt40", {Row(LongName, State::Fail, "Timed out"), Row("COM3", State::Pass, {}, 1)}, 40, 24,
                   {"PORT            P/F/A  STATE", "/dev/se…-port0  0/0/0  FAIL Timed out", "COM3            1/0/0  PASS"}},
        ScreenCase{"ALongNameWholeAt200", {Row(LongName, State::Pass, {}, 1), Loading("COM3", 100, 100000)}, 200, 24,
                   {"PORT" + std::string(LongName.size() - 4, ' ') + "  PASSED FAILED ABANDONED  STATE",
                    LongName + "       1      0         0  PASS",
                    "COM3" + std::string(LongName.size() - 4, ' ') + "       0      0         0  loading 100 % 97.7 KiB"}},
        // Wide characters take two columns each: the counts stay in line.
        ScreenCase{"WideCharactersAlign", {Row("端口一", State::Pass), Row("COM10", State::Waiting)}, 80, 24,
                   {"PORT    PASSED FAILED ABANDONED  STATE", "端口一       0      0         0  PASS",
                    "COM10        0      0         0  waiting for a box"}},
        // More ports than rows: the rest share the last line, the failed ones named first.
        ScreenCase{"TheRestShareALineFailuresFirst",
                   {Row("A", State::Pass), Row("B", State::Pass), Row("C", State::Pass), Row("D", State::Pass), Row("E", State::Waiting),
                    Row("F", State::Fail, "x"), Row("G", State::NoAdapter), Row("H", State::Fail, "y"), Loading("I", 5, 10)},
                   72, 6,
                   {"PORT  PASSED FAILED ABANDONED  STATE", "A          0      0         0  PASS", "B          0      0         0  PASS",
                    "C          0      0         0  PASS", "+6 more: 2 FAIL F, H; 1 no adapter; 1 loading; 1 waiting; 1 PASS"}},
        ScreenCase{"ExactlyAsManyPortsAsRows", {Row("A", State::Pass), Row("B", State::Fail, "x")}, 60, 4,
                   {"PORT  PASSED FAILED ABANDONED  STATE", "A          0      0         0  PASS", "B          0      0         0  FAIL x"}},
        // At 80 columns the state comes first: names give way down to 16 columns,
        // then the counts share a column, and only then is a reason cut, marked so.
        ScreenCase{"A26CharacterNameGivesWayToAReason",
                   {Row(Name26, State::Fail, "Error updating DataControlBlock", 0, 1), Row("/dev/ttyUSB0", State::Pass, {}, 3)}, 80, 24,
                   {"PORT              PASSED FAILED ABANDONED  STATE",
                    "/dev/tty…bench-2       0      1         0  FAIL Error updating DataControlBlock",
                    "/dev/ttyUSB0           3      0         0  PASS"}},
        ScreenCase{"A26CharacterNameAndALongerReasonShareTheCounts",
                   {Row(Name26, State::Fail, "Error updating DataControlBlock (Error: 22)", 0, 1), Row("/dev/ttyUSB0", State::Pass, {}, 3)},
                   80, 24,
                   {"PORT                    P/F/A  STATE",
                    "/dev/ttyUSB…-4-bench-2  0/1/0  FAIL Error updating DataControlBlock (Error: 22)",
                    "/dev/ttyUSB0            3/0/0  PASS"}},
        ScreenCase{"FortyCharacterNamesStoppedAndLoading",
                   {Row(Name40Fail, State::Stopped, "1 failure", 0, 1), Loading(Name40Good, 28, 57344)}, 80, 24,
                   {"PORT                            PASSED FAILED ABANDONED  STATE",
                    "/tmp/op.g76y/a-…r-the-fail-box       0      1         0  stopped: 1 failure",
                    "/tmp/op.g76y/a-…r-the-good-box       0      0         0  loading  28 % 56.0 KiB"}},
        ScreenCase{"EightFiftyFiveCharacterNamesLoading", EightLoading(), 80, 24,
                   {"PORT                            PASSED FAILED ABANDONED  STATE",
                    "/tmp/op.g76y/ve…names-number-1       0      0         0  loading  16 % 33.0 KiB",
                    "/tmp/op.g76y/ve…names-number-2       0      0         0  loading  16 % 34.0 KiB",
                    "/tmp/op.g76y/ve…names-number-3       0      0         0  loading  16 % 35.0 KiB",
                    "/tmp/op.g76y/ve…names-number-4       0      0         0  loading  16 % 36.0 KiB",
                    "/tmp/op.g76y/ve…names-number-5       0      0         0  loading  16 % 37.0 KiB",
                    "/tmp/op.g76y/ve…names-number-6       0      0         0  loading  16 % 38.0 KiB",
                    "/tmp/op.g76y/ve…names-number-7       0      0         0  loading  16 % 39.0 KiB",
                    "/tmp/op.g76y/ve…names-number-8       0      0         0  loading  16 % 40.0 KiB"}},
        ScreenCase{"EightFiftyFiveCharacterNamesWithReasons",
                   EightLoadingBut({Row({}, State::Fail, "Error: Receive Data is invalid", 2, 1), Row({}, State::Stopped, "3 failures in a row", 0, 3),
                                    Row({}, State::Pass, {}, 5)}),
                   80, 24,
                   {"PORT               PASSED FAILED ABANDONED  STATE",
                    "/tmp/op.…number-1       2      1         0  FAIL Error: Receive Data is invalid",
                    "/tmp/op.…number-2       0      3         0  stopped: 3 failures in a row",
                    "/tmp/op.…number-3       5      0         0  PASS",
                    "/tmp/op.…number-4       0      0         0  loading  16 % 36.0 KiB",
                    "/tmp/op.…number-5       0      0         0  loading  16 % 37.0 KiB",
                    "/tmp/op.…number-6       0      0         0  loading  16 % 38.0 KiB",
                    "/tmp/op.…number-7       0      0         0  loading  16 % 39.0 KiB",
                    "/tmp/op.…number-8       0      0         0  loading  16 % 40.0 KiB"}},
        ScreenCase{"AReasonTooLongForEightyIsCutAtItsEnd",
                   EightLoadingBut({Row({}, State::Fail, "Error accessing Communication port.. Please check your Comm. port. (Error: 13)", 0, 1),
                                    Changed(Loading({}, 99, 1048524))}),
                   80, 24,
                   {"PORT              P/F/A  STATE",
                    "/tmp/op.…umber-1  0/1/0  FAIL Error accessing Communication port.. Please chec…",
                    "/tmp/op.…umber-2  0/0/0  loading (adapter changed)  99 % 1023.9 KiB",
                    "/tmp/op.…umber-3  0/0/0  loading  16 % 35.0 KiB",
                    "/tmp/op.…umber-4  0/0/0  loading  16 % 36.0 KiB",
                    "/tmp/op.…umber-5  0/0/0  loading  16 % 37.0 KiB",
                    "/tmp/op.…umber-6  0/0/0  loading  16 % 38.0 KiB",
                    "/tmp/op.…umber-7  0/0/0  loading  16 % 39.0 KiB",
                    "/tmp/op.…umber-8  0/0/0  loading  16 % 40.0 KiB"}},
        // Names are not shortened to keep the counts in columns of their own.
        ScreenCase{"ShortNamesStayWholeAt50", {Row("/dev/pts/10", State::Pass, {}, 1), Row("/dev/pts/11", State::Waiting)}, 50, 24,
                   {"PORT         P/F/A  STATE", "/dev/pts/10  1/0/0  PASS", "/dev/pts/11  0/0/0  waiting for a box"}},
        ScreenCase{"TwoRowsHoldOnlyTheSummary", {Row("A", State::Pass), Row("B", State::Fail, "x")}, 60, 2,
                   {"2 ports: 1 FAIL B; 1 PASS"}}),
    [](const testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });

// Colour marks the state words and takes no columns: the layout is the one without it.
TEST(StationLayout, ColourPaintsTheStateWordsOnly)
{
    const std::vector<std::string> plain = StationLines(Mixed, 80, 24, false);
    const std::vector<std::string> coloured = StationLines(Mixed, 80, 24, true);
    ASSERT_EQ(plain.size(), coloured.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(plain[i].find('\x1b'), std::string::npos) << plain[i];
        EXPECT_EQ(Columns(coloured[i]), Columns(plain[i])) << coloured[i];
    }
    EXPECT_NE(coloured[1].find("\x1b[32mPASS\x1b[0m"), std::string::npos) << coloured[1];
    EXPECT_NE(coloured[2].find("\x1b[1;31mFAIL\x1b[0m Error"), std::string::npos) << coloured[2];
    EXPECT_NE(coloured[5].find("\x1b[33mno adapter\x1b[0m"), std::string::npos) << coloured[5];
    EXPECT_EQ(coloured[3].find('\x1b'), std::string::npos) << "loading is not coloured: " << coloured[3];
    // A colour cut off at the edge is ended, or it would paint the next line.
    const std::string cut = Cut("ab\x1b[31mcdef\x1b[0m", 4);
    EXPECT_EQ(cut, "ab\x1b[31mcd\x1b[0m");
}

// The final table: whole names for a script that reads a pipe or a file; on a
// terminal, names shortened in the middle so a row fits, its last words whole.
TEST(StationLayout, TheFinalTableFitsOnlyATerminal)
{
    const std::string heading = " PASSED FAILED  LAST", passed = "      2      1  Success downloading!",
                      failed = "      0      1  Error: Receive Data is invalid";
    const std::vector<TableRow> longNames{{"PORT", heading}, {Name55(0), passed}, {Name55(1), failed}};
    const std::vector<TableRow> shortNames{{"PORT", heading}, {"/dev/ttyUSB0", passed}};
    struct {
        const char* name;
        const std::vector<TableRow>& rows;
        int width;
        std::string table;
    } cases[] = {
        {"a pipe: long names whole", longNames, 0,
         "PORT" + std::string(51, ' ') + heading + "\n" + Name55(0) + passed + "\n" + Name55(1) + failed + "\n"},
        {"a terminal wide enough: the same", longNames, 200,
         "PORT" + std::string(51, ' ') + heading + "\n" + Name55(0) + passed + "\n" + Name55(1) + failed + "\n"},
        {"80 columns: the names give way", longNames, 80,
         "PORT" + std::string(29, ' ') + heading + "\n/tmp/op.g76y/ver…t-names-number-0" + passed + "\n/tmp/op.g76y/ver…t-names-number-1" + failed + "\n"},
        {"short names: a column of 24", shortNames, 80,
         "PORT" + std::string(20, ' ') + heading + "\n/dev/ttyUSB0" + std::string(12, ' ') + passed + "\n"},
        // Narrower than a row can be: names keep 16 columns, and the last words are whole.
        {"40 columns", longNames, 40,
         "PORT" + std::string(12, ' ') + heading + "\n/tmp/op.…umber-0" + passed + "\n/tmp/op.…umber-1" + failed + "\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Table(c.rows, c.width), c.table) << c.name;
        if (c.width == 80) {
            for (std::size_t at = 0, end; (end = c.table.find('\n', at)) != std::string::npos; at = end + 1)
                EXPECT_LT(Columns(c.table.substr(at, end - at)), 80) << c.name;
        }
    }
}

TEST(StationLayout, ShortenMiddleKeepsBothEnds)
{
    struct {
        std::string text;
        int columns;
        std::string shortened;
    } cases[] = {
        {"/dev/ttyUSB0", 12, "/dev/ttyUSB0"}, {"/dev/ttyUSB10", 12, "/dev/t…USB10"}, {"abcdef", 1, "a"},
        {"端口端口端口", 7, "端口…口"},                    // never half of a wide character
        {"ae\xCC\x81" "bcdefgh", 5, "ae\xCC\x81\xE2\x80\xA6gh"},  // a combining mark stays with its letter
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShortenMiddle(c.text, c.columns), c.shortened) << c.text << " in " << c.columns;
        EXPECT_LE(Columns(ShortenMiddle(c.text, c.columns)), c.columns) << c.text;
    }
}

}  // namespace
