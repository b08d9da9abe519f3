// The station's record pieces: the image's SHA-256 and the JSON line each box leaves.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/resource.h>
#include <ctime>
#include <regex>
#include <string>

#include "station/Adapter.h"
#include "records/BoxLog.h"
#include "records/RecordSchema.h"
#include "image/PinnedImage.h"
#include "image/Sha256.h"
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

// Every record parses with any JSON reader: a byte that is not UTF-8 becomes U+FFFD,
// and a name that holds one keeps its exact bytes in hex beside it.
TEST(RecordJson, AnyBytesMakeOneValidLineInFieldOrder)
{
    const std::string notUtf8 = "/dev/tty\xff\xc3(\xed\xa0\x80";
    Json record;
    record["time"] = "2026-12-15T21:03:04+01:00";
    record["port"] = notUtf8;
    record["port_hex"] = HexBytes(notUtf8);
    record["message"] = std::string("a\nb\"\\\x01\0", 7);
    record["text"] = "é€😀";
    record["bytes"] = 100012;
    const std::string line = JsonLine(record);
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    const Json back = Json::parse(line);
    std::vector<std::string> keys;
    for (const auto& [key, value] : back.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"time", "port", "port_hex", "message", "text", "bytes"}));
    EXPECT_EQ(back["port"], "/dev/tty\xef\xbf\xbd\xef\xbf\xbd(\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(back["port_hex"], "2f6465762f747479ffc328eda080");
    EXPECT_EQ(back["message"], std::string("a\nb\"\\\x01\0", 7));
    EXPECT_EQ(back["text"], "é€😀");
    EXPECT_TRUE(IsUtf8("é€😀 plain"));
    EXPECT_FALSE(IsUtf8(notUtf8));
    EXPECT_FALSE(IsUtf8("\xc0\xaf"));  // an overlong slash
}

// A box's code is the system's code of a port fault, which its message ends in
// "(Error: N)"; every other ending's is 0, its message names it.
TEST(RecordCode, IsThePortFaultsSystemCodeElseZero)
{
    const std::pair<AttemptEnd, int> cases[] = {
        {{Ending::PortFault, 2, "Error accessing Communication port..\rPlease check your Comm. port. (Error: 2) "}, 2},
        {{Ending::PortFault, -1, "Invalid device handle, access denied (Error: -1) "}, -1},
        {{Ending::PortFault, 5, "Write error (Error: 5) ", "the port went away: /dev/ttyUSB0"}, 5},
        {{Ending::PortFault, 0, "Resource temporarily unavailable"}, 0},
        {{Ending::FileFault, 2, "File not found"}, 0},
        {{Ending::ProtocolFault, 0, "Error: File size over"}, 0},
        {{Ending::TimedOut, 0, "Timed out: no request from the box for 1 s"}, 0},
        {{Ending::Stopped, 0, "Interrupted"}, 0},
        {{Ending::Ok, 0, "Success downloading!"}, 0},
    };
    for (const auto& [end, code] : cases)
        EXPECT_EQ(record::CodeOf(end), code) << end.Text;
}

// The record after a port's line came back names an adapter change: any other serial,
// also one where the system reports none at one time and one at the other.
TEST(RecordAdapter, AChangeIsAnyOtherSerial)
{
    const struct {
        const char* before;
        const char* now;
        const char* said;
    } cases[] = {
        {"", "", ""},
        {"NV0001", "NV0001", ""},
        {"NV0001", "NV0002", "adapter changed: serial NV0001 before, NV0002 now"},
        {"NV0001", "", "adapter changed: serial NV0001 before, none now"},
        {"", "NV0002", "adapter changed: serial none before, NV0002 now"},
        {"nv0001", "NV0001", "adapter changed: serial nv0001 before, NV0001 now"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AdapterChange(c.before, c.now), c.said) << "'" << c.before << "' then '" << c.now << "'";
}

TEST(RecordTime, TheZoneInTheTimeAndDailyNames)
{
    // Zones written out, so no zone database is needed: east and west of Greenwich, and a half hour.
    for (const auto& [zone, offset] : {std::pair{"IST-5:30", "+05:30"}, std::pair{"EST5", "-05:00"}, std::pair{"UTC0", "+00:00"}}) {
        const ScopedEnv tz("TZ", zone);
        tzset();
        const std::string time = LocalTimeIso(std::chrono::system_clock::now());
        EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)"))) << time;
        EXPECT_EQ(time.substr(19), offset) << zone;
        EXPECT_EQ(LocalTimeName("station-%Y-%m-%d.jsonl"), "station-" + time.substr(0, 10) + ".jsonl");
    }
    tzset();  // the test's own zone again
    EXPECT_EQ(LocalTimeName("plain.jsonl"), "plain.jsonl");
    EXPECT_EQ(LocalTimeName("%%Y"), "%Y");
}

std::vector<std::string> Lines(const std::filesystem::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

Json Numbered(int n)
{
    Json record;
    record["n"] = n;
    record["pad"] = std::string(200, 'x');
    return record;
}

class BoxLogFile : public testing::Test {
protected:
    void SetUp() override
    {
        Log.Say = [this](const std::string& text) { Said += text; };
        ASSERT_EQ(Log.Open(Path.string()), "");
    }
    // The numbers of the records that parse, in order.
    std::vector<int> Records(const std::filesystem::path& path) const
    {
        std::vector<int> numbers;
        for (const std::string& line : Lines(path)) {
            const Json record = Json::parse(line, nullptr, false);
            if (!record.is_discarded())
                numbers.push_back(record["n"]);
        }
        return numbers;
    }
    TempDir Dir;
    std::filesystem::path Path = Dir / "boxes.jsonl";
    BoxLog Log;
    std::string Said;
};

// A tail torn by a crash is ended before the next record, which stands on its own line.
TEST_F(BoxLogFile, ATornTailIsEndedBeforeTheNextRecord)
{
    Log.Write(Numbered(1));
    {
        std::ofstream torn(Path, std::ios::app);
        torn << "{\"n\":2,\"pa";
    }
    Log.Write(Numbered(3));
    EXPECT_EQ(Records(Path), (std::vector<int>{1, 3}));
    EXPECT_EQ(Lines(Path).size(), 3u);
    EXPECT_EQ(Lines(Path)[1], "{\"n\":2,\"pa");
}

// Moved or removed, the log goes on under its name; the old file keeps what it had.
TEST_F(BoxLogFile, FollowsItsNameAfterAMoveAndARemove)
{
    Log.Write(Numbered(1));
    std::filesystem::rename(Path, Dir / "moved.jsonl");
    Log.Write(Numbered(2));
    std::filesystem::remove(Path);
    Log.Write(Numbered(3));
    EXPECT_EQ(Records(Path), (std::vector<int>{3}));
    std::filesystem::remove(Path);
    std::ofstream(Path, std::ios::app) << "{\"n\":4}\n";  // made anew by another hand
    Log.Write(Numbered(5));
    EXPECT_EQ(Records(Dir / "moved.jsonl"), (std::vector<int>{1}));
    EXPECT_EQ(Records(Path), (std::vector<int>{4, 5}));
    EXPECT_EQ(Said, "");
    EXPECT_EQ(Log.Unwritten(), 0u);
}

// A file that may not grow (the system's limit on a file's size, as a full disk)
// keeps its records, says so, and writes them all once it takes them again.
TEST_F(BoxLogFile, RecordsKeptWhileTheFileTakesNothingThenWritten)
{
    Log.Write(Numbered(1));
    const auto before = std::filesystem::file_size(Path);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit saved = limit;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = before;  // room for nothing more
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    for (int n = 2; n <= 5; ++n)
        Log.Write(Numbered(n));
    EXPECT_EQ(Log.Unwritten(), 4u);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(Said, "norvell-load: the log " + Path.string() + " could not be written: File too large; its records are kept (up to 1000) until it takes them\n");
    Said.clear();
    Log.Write(Numbered(6));
    EXPECT_EQ(Records(Path), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Said, "norvell-load: the log " + Path.string() + " took the 5 records kept meanwhile\n");
    EXPECT_EQ(Log.Unwritten(), 0u);
}

TEST_F(BoxLogFile, BeyondAThousandRecordsAreCounted)
{
    std::filesystem::remove(Path);
    std::filesystem::create_directory(Path);  // the name now leads to a directory: nothing can be written
    for (int n = 1; n <= 1005; ++n)
        Log.Write(Numbered(n));
    EXPECT_EQ(Log.Unwritten(), 1005u);
    std::filesystem::remove(Path);
    Log.Write(Numbered(1006));
    const std::vector<int> written = Records(Path);
    ASSERT_EQ(written.size(), 1001u);
    EXPECT_EQ(written.front(), 1);
    EXPECT_EQ(written.back(), 1006);
    EXPECT_EQ(Log.Unwritten(), 5u);
    EXPECT_NE(Said.find("took the 1000 records kept meanwhile; 5 more could not be kept and are lost\n"), std::string::npos) << Said;
}

}  // namespace
