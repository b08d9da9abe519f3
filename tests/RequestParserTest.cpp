/*
 * Drives the request parser one byte at a time, with no port or thread. A table of byte streams
 * goes through a loop that plays the session's part, turning parser results into status texts,
 * request codes, parameters and error boxes, which are then compared with the row. Two further
 * tests cover what a row can't express: recovery by Reset after a broken frame, and parameters not
 * carrying over from one request to the next. The parser keeps its state between bytes, so the
 * tests each build their own.
 */
#include <gtest/gtest.h>

#include "Recorders.h"
#include "protocol/RequestParser.h"

using namespace norvell;
using namespace norvell::test;

namespace {

struct ParserCase {
    // Also becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    Bytes stream;
    std::vector<std::uint16_t> codes;  // non-zero results, in order
    std::vector<std::string> statuses;
    // Stays at the loop's preset 0xABCD in rows where no data request completes, which proves that
    // nothing was copied from a broken or partial frame.
    std::uint16_t length;
    std::uint32_t offset;
    std::vector<std::string> boxes;
    int stops;
    std::uint16_t finalState;
    friend void PrintTo(const ParserCase& c, std::ostream* os) { *os << c.name; }
};

class ParserTable : public testing::TestWithParam<ParserCase> {};

const char* kStart = "Receive Start Request...";
const char* kData = "Receive Data Request...";
const char* kEnd = "Receive End Request...";
const std::string kInvalid = "error:Error: Receive Data is invalid";

// Feeds the stream to a parser and shows what the session makes of each result:
// the status at a command byte, the request's parameters, a box and a stop for a bad frame.
TEST_P(ParserTable, ReturnsCodesStatusesAndParameters)
{
    const ParserCase& c = GetParam();
    RequestParser parser;
    std::uint16_t length = 0xABCD;  // must be replaced by a data frame's, untouched otherwise
    std::uint32_t offset = 0x12345678;

    std::vector<std::uint16_t> codes;
    std::vector<std::string> statuses, boxes;
    int stops = 0;
    for (std::uint8_t b : c.stream) {
        const ParsedByte seen = parser.ParseByte(b);
        switch (seen.What) {
        case ParsedByte::Nothing: break;
        case ParsedByte::Command:
            // Any code but start and data counts as end here, so a parser that reported an unknown
            // command would add a false end status and fail UnknownCommandSkipped.
            statuses.push_back(seen.Code == StartRequest ? kStart : seen.Code == DataRequest ? kData : kEnd);
            break;
        case ParsedByte::Request:
            codes.push_back(seen.Code);
            // Start and end requests carry zeros, which would overwrite the presets the row
            // expects to find untouched.
            if (seen.Code == DataRequest) {
                length = seen.BlockLength;
                offset = seen.BlockOffset;
            }
            break;
        case ParsedByte::Invalid:
            boxes.push_back(kInvalid);
            ++stops;
            break;
        }
        // The break inside the switch leaves only the switch; this one leaves the byte loop.
        if (seen.What == ParsedByte::Invalid)
            break;  // the session has stopped: nothing more is parsed
    }

    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(statuses, c.statuses);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(offset, c.offset);
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_EQ(stops, c.stops);
    EXPECT_EQ(parser.RxState(), c.finalState);
}

// Parameters arrive low byte first: in Data, 00 10 is length 0x1000 = 4096 and 00 20 00 00 is
// offset 0x2000 = 8192. They are taken by count, so 0x02 and 0x03 among them frame nothing: in
// StxEtxAsParameters, 03 02 00 00 is offset 0x0203 = 515.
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
        ParserCase{"BadEtxAfterData", {0x02, 0x02, 1, 0, 2, 0, 0, 0, 0x02}, {}, {kData}, 0xABCD, 0x12345678, {kInvalid}, 1, WaitEtx},
        ParserCase{"StatusSetBeforeFrameEnds", {0x02, 0x02, 0x01}, {}, {kData}, 0xABCD, 0x12345678, {}, 0, ReadParams},
        ParserCase{"BackToBackFrames", {0x02, 0x01, 0x03, 0x02, 0x02, 4, 0, 8, 0, 0, 0, 0x03, 0x02, 0x03, 0x03}, {1, 2, 3}, {kStart, kData, kEnd}, 4, 8, {}, 0, WaitStx}),
    [](const testing::TestParamInfo<ParserCase>& info) { return std::string(info.param.name); });

TEST(RequestParser, ResetAfterFramingErrorWaitsForStxAgain)
{
    RequestParser parser;
    // STX, the data command and all six parameter bytes, so the next byte must be ETX.
    for (std::uint8_t b : Bytes{0x02, 0x02, 0x01, 0, 0, 0, 0, 0})
        parser.ParseByte(b);
    EXPECT_EQ(parser.ParseByte(0x02).What, ParsedByte::Invalid);
    // Left where the frame broke: every further byte but ETX is invalid too.
    EXPECT_EQ(parser.ParseByte(0x02).What, ParsedByte::Invalid);
    EXPECT_EQ(parser.RxState(), WaitEtx);
    parser.Reset();
    EXPECT_EQ(parser.RxState(), WaitStx);
    EXPECT_EQ(parser.ParamIndex(), 0);
    // Tells a real reset from a partial one: still in WaitEtx, this byte would have completed the
    // old data request.
    EXPECT_EQ(parser.ParseByte(0x03).What, ParsedByte::Nothing);
    EXPECT_EQ(parser.ParseByte(0x02).What, ParsedByte::Nothing);
    // STX yields Nothing just as skipped noise does, so only the state shows that it was taken.
    EXPECT_EQ(parser.RxState(), WaitCommand);
}

// The result carries its own request's parameters: an earlier data frame's do not
// leak into a start or end request.
TEST(RequestParser, OnlyADataRequestCarriesParameters)
{
    RequestParser parser;
    ParsedByte last;
    // Only the result of the final byte, the start frame's ETX, is left in last.
    for (std::uint8_t b : Cat({DataFrame(7, 9), StartFrame()}))
        last = parser.ParseByte(b);
    EXPECT_EQ(last.What, ParsedByte::Request);
    EXPECT_EQ(last.Code, StartRequest);
    EXPECT_EQ(last.BlockLength, 0);
    EXPECT_EQ(last.BlockOffset, 0u);
}

}  // namespace
