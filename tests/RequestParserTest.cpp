#include <gtest/gtest.h>

#include "Recorders.h"
#include "protocol/RequestParser.h"

using namespace norvell;
using namespace norvell::test;

namespace {

struct ParserCase {
    const char* name;
    Bytes stream;
    std::vector<std::uint16_t> codes;  // non-zero results, in order
    std::vector<std::string> statuses;
    std::uint16_t length;
    std::uint32_t offset;
    std::vector<std::string> boxes;
    int stops;
    std::uint16_t finalState;
    friend void PrintTo(const ParserCase& c, std::ostream* os) { *os << c.name; }
};

class ParserTable : public testing::TestWithParam<ParserCase> {};

TEST_P(ParserTable, ReturnsCodesStatusesAndParameters)
{
    const ParserCase& c = GetParam();
    RecordingView view;
    int stops = 0;
    RequestParser parser(view, [&] { ++stops; });
    parser.BlockLength = 0xABCD;  // must be overwritten by a data frame, untouched otherwise
    parser.BlockOffset = 0x12345678;

    std::vector<std::uint16_t> codes;
    for (std::uint8_t b : c.stream)
        if (std::uint16_t code = parser.ParseByte(b))
            codes.push_back(code);

    std::vector<std::string> statuses;
    for (const auto& s : view.Entries("status:"))
        statuses.push_back(s.substr(7));
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(statuses, c.statuses);
    EXPECT_EQ(parser.BlockLength, c.length);
    EXPECT_EQ(parser.BlockOffset, c.offset);
    EXPECT_EQ(view.Boxes, c.boxes);
    EXPECT_EQ(stops, c.stops);
    EXPECT_EQ(parser.RxState, c.finalState);
}

const char* kStart = "Receive Start Request...";
const char* kData = "Receive Data Request...";
const char* kEnd = "Receive End Request...";
const std::string kInvalid = "error:Error: Receive Data is invalid";

INSTANTIATE_TEST_SUITE_P(
    Frames, ParserTable,
    testing::Values(
        ParserCase{"Start", {0x02, 0x01, 0x03}, {1}, {kStart}, 0xABCD, 0x12345678, {}, 0, WaitStx},
        ParserCase{"End", {0x02, 0x03, 0x03}, {3}, {kEnd}, 0xABCD, 0x12345678, {}, 0, WaitStx},
        ParserCase{"Data", {0x02, 0x02, 0x00, 0x10, 0x00, 0x20, 0x00, 0x00, 0x03}, {2}, {kData}, 4096, 8192, {}, 0, WaitStx},
        ParserCase{"GarbageBeforeStx", {0x55, 0x03, 0x01, 0x02, 0x01, 0x03}, {1}, {kStart}, 0xABCD, 0x12345678, {}, 0, WaitStx},
        ParserCase{"UnknownCommandSkipped", {0x02, 0x07, 0x00, 0xFF, 0x01, 0x03}, {1}, {kStart}, 0xABCD, 0x12345678, {}, 0, WaitStx},
        ParserCase{"SecondStxIsDataCode", {0x02, 0x02, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03}, {2}, {kData}, 2, 1, {}, 0, WaitStx},
        ParserCase{"StxEtxAsParameters", {0x02, 0x02, 0x10, 0x00, 0x03, 0x02, 0x00, 0x00, 0x03}, {2}, {kData}, 16, 515, {}, 0, WaitStx},
        ParserCase{"LargestValues", {0x02, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x03}, {2}, {kData}, 65535, 4294967295u, {}, 0, WaitStx},
        ParserCase{"BadEtxAfterStart", {0x02, 0x01, 0x04}, {}, {kStart}, 0xABCD, 0x12345678, {kInvalid}, 1, WaitEtx},
        ParserCase{"BadEtxAfterData", {0x02, 0x02, 1, 0, 2, 0, 0, 0, 0x02}, {}, {kData}, 1, 2, {kInvalid}, 1, WaitEtx},
        ParserCase{"StatusSetBeforeFrameEnds", {0x02, 0x02, 0x01}, {}, {kData}, 1, 0x12345678, {}, 0, ReadParams},
        ParserCase{"BackToBackFrames", {0x02, 0x01, 0x03, 0x02, 0x02, 4, 0, 8, 0, 0, 0, 0x03, 0x02, 0x03, 0x03}, {1, 2, 3}, {kStart, kData, kEnd}, 4, 8, {}, 0, WaitStx}),
    [](const testing::TestParamInfo<ParserCase>& info) { return std::string(info.param.name); });

TEST(RequestParser, ResetAfterFramingErrorWaitsForStxAgain)
{
    RecordingView view;
    RequestParser parser(view, [] {});
    for (std::uint8_t b : Bytes{0x02, 0x02, 0x01, 0x02})
        parser.ParseByte(b);
    parser.Reset();
    EXPECT_EQ(parser.RxState, WaitStx);
    EXPECT_EQ(parser.ParamIndex, 0);
    EXPECT_EQ(parser.ParseByte(0x03), 0);
    EXPECT_EQ(parser.ParseByte(0x02), 0);
    EXPECT_EQ(parser.RxState, WaitCommand);
}

}  // namespace
