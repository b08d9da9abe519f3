// The rules behind a station's limits and its command after each box, on their own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hooks/BoxHook.h"
#include "station/PortLimits.h"

using namespace norvell::load;

namespace {

// Two table-driven tests feed made-up input to the code under test, with no port, process or box
// involved. In the first, each row's attempt letters become endings that go one by one into a
// PortLimits, and the first limit reported is compared with the row. In the second, pieces of
// output go through HookLines, and the lines it hands back are compared whole. Each row's name
// becomes its test's name, so it must be unique in its table and hold only letters, digits or
// underscores.
struct LimitCase {
    const char* name;
    // 0 turns that limit off.
    int maxBoxes, maxFailures;
    // One letter an attempt: o ok, f failed, t timed out, a abandoned, e end-only, s stopped by a signal.
    const char* attempts;
    int stopsAfter;  // the attempt after which the port stops (from 1), 0 for none
    const char* option;
    const char* reason;
    friend void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }
};

// A letter without a case of its own, f among them, becomes ProtocolFault, so a mistyped letter in
// a row counts as a failure.
Ending EndingOf(char letter)
{
    switch (letter) {
    case 'o': return Ending::Ok;
    case 't': return Ending::TimedOut;
    case 'a': return Ending::Abandoned;
    case 'e': return Ending::EndOnly;
    case 's': return Ending::Stopped;
    default: return Ending::ProtocolFault;
    }
}

class PortLimitsTable : public testing::TestWithParam<LimitCase> {};

TEST_P(PortLimitsTable, StopsWhereTheLimitIsReached)
{
    const LimitCase& c = GetParam();
    PortLimits limits(c.maxBoxes, c.maxFailures);
    int stoppedAfter = 0;
    std::optional<PortLimits::Reached> reached;
    // The attempts go on after a limit is reached; only the first report is kept, with its number.
    for (int seq = 1; c.attempts[seq - 1] != '\0'; ++seq) {
        if (auto now = limits.After(EndingOf(c.attempts[seq - 1]), seq); now && !reached) {
            reached = now;
            stoppedAfter = seq;
        }
    }
    EXPECT_EQ(stoppedAfter, c.stopsAfter);
    // EXPECT_EQ above does not end the test, so reached may still be empty here.
    if (c.stopsAfter != 0 && reached) {
        EXPECT_EQ(reached->Option, c.option);
        EXPECT_EQ(reached->Reason, c.reason);
    }
}

// In "oao" with two boxes allowed, the abandoned attempt takes no place, so the stop comes after
// the third attempt. In "ffofff" the pass clears two failures, and the run of three ends at the
// sixth.
INSTANTIATE_TEST_SUITE_P(
    Attempts, PortLimitsTable,
    testing::Values(LimitCase{"NoLimits", 0, 0, "ffffftaes", 0, "", ""},
                    LimitCase{"EveryAttemptIsABox", 3, 0, "ofe", 3, "--max-boxes", "3 boxes"},
                    LimitCase{"OneBox", 1, 0, "o", 1, "--max-boxes", "1 box"},
                    LimitCase{"TheAttemptThatCutTheLastShortIsServed", 2, 0, "oao", 3, "--max-boxes", "2 boxes"},
                    LimitCase{"APassStartsTheCountAgain", 0, 3, "ffofff", 6, "--max-failures", "3 failures in a row"},
                    LimitCase{"AbandonedAndEndOnlyLeaveTheRunBe", 0, 2, "faef", 4, "--max-failures", "2 failures in a row"},
                    LimitCase{"ASignalIsNoFailure", 0, 2, "fsf", 3, "--max-failures", "2 failures in a row"},
                    LimitCase{"ATimeOutIsAFailure", 0, 1, "t", 1, "--max-failures", "1 failure"},
                    LimitCase{"BothAtOnceTellTheFailures", 3, 3, "fff", 3, "--max-failures", "3 failures in a row"}),
    [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

struct LinesCase {
    const char* name;
    std::vector<std::string> pieces;  // as the reads bring them
    std::vector<std::string> lines;
    friend void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }
};

class HookLinesTable : public testing::TestWithParam<LinesCase> {};

// Limit 8 for the case of a line too long.
TEST_P(HookLinesTable, CutsTheOutputIntoLines)
{
    std::vector<std::string> lines;
    HookLines cutter([&](const std::string& line) { lines.push_back(line); }, 8);
    for (const std::string& piece : GetParam().pieces)
        cutter.Add(piece.data(), piece.size());
    // Without End the text after the last line end, such as "last", would not be handed over.
    cutter.End();
    EXPECT_EQ(lines, GetParam().lines);
}

// A carriage return goes only when a line feed follows it, and an empty line still counts as a
// line. With the limit of 8, thirteen characters come out as eight and five.
INSTANTIATE_TEST_SUITE_P(
    Output, HookLinesTable,
    testing::Values(LinesCase{"TwoInOneRead", {"one\ntwo\n"}, {"one", "two"}},
                    LinesCase{"OneOverThreeReads", {"pa", "rt", "s\n"}, {"parts"}},
                    LinesCase{"WindowsLineEnds", {"dir\r\n", "\r\n"}, {"dir", ""}},
                    LinesCase{"ALoneCarriageReturnStays", {"a\rb\n"}, {"a\rb"}},
                    LinesCase{"NoLineEndAtTheEnd", {"last"}, {"last"}},
                    LinesCase{"TooLongIsCut", {"0123456789abc\n"}, {"01234567", "89abc"}},
                    LinesCase{"NothingIsNoLine", {}, {}}),
    [](const testing::TestParamInfo<LinesCase>& info) { return std::string(info.param.name); });

}  // namespace
