// The station's record pieces: the image's SHA-256 and the JSON line each box leaves.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include "../tools/load/BoxLog.h"
#include "../tools/load/Sha256.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "platform/DiskImageFile.h"

using namespace norvell;
using namespace norvell::load;
using namespace norvell::test;

namespace {

struct HashCase {
    const char* name;
    std::string message;
    const char* digest;
    friend void PrintTo(const HashCase& c, std::ostream* os) { *os << c.name; }
};

// FIPS 180-4's examples: the padding's edge cases (55, 56 and 64 bytes of tail) lie among them.
const HashCase HashCases[] = {
    {"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"Bits448", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"Bits896",
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {"MillionA", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

class Sha256Vectors : public testing::TestWithParam<HashCase> {};

// Whole, and fed in pieces that straddle the 64-byte blocks in every way.
TEST_P(Sha256Vectors, WholeAndInPieces)
{
    const HashCase& c = GetParam();
    Sha256 whole;
    whole.Add(c.message.data(), c.message.size());
    EXPECT_EQ(whole.HexDigest(), c.digest);
    for (const std::size_t piece : {1u, 3u, 63u, 64u, 65u, 1000u}) {
        Sha256 pieces;
        for (std::size_t at = 0; at < c.message.size(); at += piece)
            pieces.Add(c.message.data() + at, std::min(piece, c.message.size() - at));
        EXPECT_EQ(pieces.HexDigest(), c.digest) << "pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(Fips180, Sha256Vectors, testing::ValuesIn(HashCases),
                         [](const testing::TestParamInfo<HashCase>& info) { return std::string(info.param.name); });

// Read from disk in pieces larger than one: a million 'a' is more than fifteen of them.
TEST(Sha256File, HashesARealFileAndSaysWhyNot)
{
    TempDir dir;
    WriteFile(dir / "a.sdl", std::vector<std::uint8_t>(1000000, 'a'));
    EXPECT_EQ(FileSha256((dir / "a.sdl").string()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    try {
        FileSha256((dir / "missing.sdl").string());
        ADD_FAILURE() << "a missing image hashed";
    } catch (const EInOutError& e) {
        EXPECT_STREQ(e.what(), "File not found");
    }
}

struct JsonCase {
    const char* name;
    std::string text;
    std::string json;
    friend void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.name; }
};

class JsonStrings : public testing::TestWithParam<JsonCase> {};

TEST_P(JsonStrings, EscapedToOneValidLine)
{
    EXPECT_EQ(JsonString(GetParam().text), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonStrings,
    testing::Values(JsonCase{"Plain", "Success downloading!", "\"Success downloading!\""},
                    JsonCase{"QuoteAndBackslash", "C:\\box \"1\"", "\"C:\\\\box \\\"1\\\"\""},
                    JsonCase{"ControlCharacters", std::string("a\nb\r\t\b\f\x01\x1f\x7f\0", 11),
                             "\"a\\nb\\r\\t\\b\\f\\u0001\\u001f\\u007f\\u0000\""},
                    JsonCase{"Utf8Kept", "/dev/ttyUSB-é€😀", "\"/dev/ttyUSB-é€😀\""},
                    // Each byte that starts no valid sequence stands for itself.
                    JsonCase{"NotUtf8", "\xff\xc3(\xe2\x82 \xed\xa0\x80 \xc0\xaf", "\"\\u00ff\\u00c3(\\u00e2\\u0082 \\u00ed\\u00a0\\u0080 \\u00c0\\u00af\""}),
    [](const testing::TestParamInfo<JsonCase>& info) { return std::string(info.param.name); });

TEST(BoxRecordLine, FieldsInOrderAndTheZoneInTheTime)
{
    const BoxRecord record{"/dev/ttyUSB0", "fw.sdl", std::string(64, 'a'), 100012, 1.5, "protocol-fault", 0, "Invalid data!"};
    EXPECT_EQ(JsonLine(record, "2026-12-15T21:03:04+01:00"),
              "{\"time\":\"2026-12-15T21:03:04+01:00\",\"port\":\"/dev/ttyUSB0\",\"image\":\"fw.sdl\",\"sha256\":\"" + std::string(64, 'a')
                  + "\",\"bytes\":100012,\"seconds\":1.500,\"result\":\"protocol-fault\",\"code\":0,\"message\":\"Invalid data!\"}\n");
    // A port that went away says so after the message, in a field of its own.
    BoxRecord lost = record;
    lost.Result = "port-fault";
    lost.Code = -1;
    lost.Message = "Read error (Error: -1) ";
    lost.Detail = "the port went away: /dev/ttyUSB0";
    const std::string line = JsonLine(lost, "2026-12-15T21:03:04+01:00");
    EXPECT_NE(line.find(",\"code\":-1,\"message\":\"Read error (Error: -1) \",\"detail\":\"the port went away: /dev/ttyUSB0\"}\n"),
              std::string::npos)
        << line;
    // Zones written out, so no zone database is needed: east and west of Greenwich, and a half hour.
    for (const auto& [zone, offset] : {std::pair{"IST-5:30", "+05:30"}, std::pair{"EST5", "-05:00"}, std::pair{"UTC0", "+00:00"}}) {
        const ScopedEnv tz("TZ", zone);
        tzset();
        const std::string time = LocalTimeIso();
        EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)"))) << time;
        EXPECT_EQ(time.substr(19), offset) << zone;
    }
    tzset();  // the test's own zone again
}

}  // namespace
