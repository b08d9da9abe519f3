// norvell-load --station as a factory line runs it: boxes played from here, one
// after another, on real pseudo-terminals, and the JSON lines they leave.

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <unistd.h>

#include "../tools/load/Sha256.h"
#include "ChildProcess.h"
#include "PtyPair.h"
#include "TempDir.h"
#include "Wait.h"

using namespace norvell::test;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Fields = std::vector<std::pair<std::string, std::string>>;

const Bytes StartRequest{2, 1, 3}, StartReply{2, 1, 0x0A, 3}, EndRequest{2, 3, 3};

Bytes DataRequest(std::uint32_t offset, std::uint16_t length)
{
    return {2, 2, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(offset),
            static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset >> 16), static_cast<std::uint8_t>(offset >> 24), 3};
}

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The loader is left the only opener of the line: the test's slave end is closed,
// and its master end is not inherited, or the line could never vanish.
void LoaderOnly(PtyPair& pty)
{
    pty.CloseSlave();
    fcntl(pty.Master, F_SETFD, FD_CLOEXEC);
}

bool Send(int master, const Bytes& bytes)
{
    return write(master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}


// One flat JSON object of strings and numbers, its fields in order; values as written
// (strings unescaped). Empty when the line is not one.
Fields ParseRecord(const std::string& line)
{
    Fields fields;
    std::size_t i = 0;
    const auto text = [&](std::string& out) {
        if (line[i] != '"')
            return false;
        for (++i; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] != '\\') {
                out += line[i];
                continue;
            }
            const char e = line[++i];
            if (e == 'u') {
                out += static_cast<char>(std::stoi(line.substr(i + 1, 4), nullptr, 16));
                i += 4;
            } else
                out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
        }
        return i++ < line.size();
    };
    if (line.empty() || line[i++] != '{')
        return {};
    while (i < line.size() && line[i] != '}') {
        std::string key, value;
        if (!text(key) || line[i++] != ':')
            return {};
        if (line[i] == '"') {
            if (!text(value))
                return {};
        } else {
            while (i < line.size() && line[i] != ',' && line[i] != '}')
                value += line[i++];
        }
        fields.emplace_back(key, value);
        if (line[i] == ',')
            ++i;
    }
    return i + 1 == line.size() ? fields : Fields{};
}

std::vector<Fields> ReadLog(const std::filesystem::path& path)
{
    std::vector<Fields> records;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        records.push_back(ParseRecord(line));
    return records;
}

std::string Field(const Fields& fields, const std::string& key)
{
    for (const auto& [k, v] : fields)
        if (k == key)
            return v;
    return "<none>";
}

class LoadStation : public testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("NORVELL_LOAD_EXE"))
            GTEST_SKIP() << "played on Linux pseudo-terminals by path";
        WriteFile(ImagePath, Image);
        Sha = norvell::load::FileSha256(ImagePath.string());
    }

    bool Start(const std::vector<std::string>& ports, const std::vector<std::string>& more = {})
    {
        std::vector<std::string> args{"--station", "--log", LogPath.string()};
        for (const std::string& port : ports)
            args.insert(args.end(), {"--port", port});
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(ImagePath.string());
        return Loader.Start(NORVELL_LOAD, args);
    }

    // The port has opened for its nth box (from 1): its status starts afresh with each.
    bool WaitForBox(const std::string& port, int nth)
    {
        return WaitFor([&] { return Count(Loader.StdErr(), "[" + port + "] Start Downloading") >= nth || !Loader.Running(); }, 10000)
               && Loader.Running();
    }

    // Start request answered, every block right, the end answered with a clock stamp.
    void PlayBox(int master)
    {
        ASSERT_TRUE(Send(master, StartRequest));
        ASSERT_EQ(ReadFromLoader(master, 4), StartReply);
        for (std::uint32_t at = 0; at < Image.size(); at += 32768) {
            const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(32768, Image.size() - at));
            ASSERT_TRUE(Send(master, DataRequest(at, length)));
            ASSERT_EQ(ReadFromLoader(master, length), Bytes(Image.begin() + at, Image.begin() + at + length)) << "block at " << at;
        }
        ASSERT_TRUE(Send(master, EndRequest));
        ASSERT_EQ(ReadFromLoader(master, 8).size(), 8u);
    }

    // Signals the loader and waits for its end; its exit code.
    int StopWith(int signal)
    {
        Loader.Kill(signal);
        if (!WaitFor([&] { return !Loader.Running(); }, 15000)) {
            Loader.Kill(SIGKILL);
            Loader.Wait(2000);
        }
        return Loader.ExitCode();
    }

    void ExpectRecords(const std::vector<std::pair<std::string, std::string>>& portAndResult)
    {
        const std::vector<Fields> records = ReadLog(LogPath);
        ASSERT_EQ(records.size(), portAndResult.size()) << Loader.StdErr();
        const std::vector<std::string> keys{"time", "port", "image", "sha256", "bytes", "seconds", "result", "code", "message"};
        for (std::size_t i = 0; i < records.size(); ++i) {
            std::vector<std::string> got;
            for (const auto& field : records[i])
                got.push_back(field.first);
            EXPECT_EQ(got, keys) << "record " << i;
            EXPECT_EQ(Field(records[i], "port"), portAndResult[i].first) << "record " << i;
            EXPECT_EQ(Field(records[i], "result"), portAndResult[i].second) << "record " << i;
            EXPECT_EQ(Field(records[i], "image"), ImagePath.string());
            EXPECT_EQ(Field(records[i], "sha256"), Sha);
            if (portAndResult[i].second == "ok") {
                EXPECT_EQ(Field(records[i], "bytes"), std::to_string(Image.size() + 4 + 8));
                EXPECT_EQ(Field(records[i], "message"), "Success downloading!");
            }
        }
    }

    // A station on pty alone: one whole box served, then the next box's start answered.
    void OneBoxThenTheNextStarts(PtyPair& pty)
    {
        LoaderOnly(pty);
        ASSERT_TRUE(Start({pty.Name}));
        ASSERT_TRUE(WaitForBox(pty.Name, 1)) << Loader.StdErr();
        PlayBox(pty.Master);
        ASSERT_TRUE(WaitForBox(pty.Name, 2)) << Loader.StdErr();
        ASSERT_TRUE(Send(pty.Master, StartRequest));
        ASSERT_EQ(ReadFromLoader(pty.Master, 4), StartReply);
    }

    TempDir Dir;
    std::filesystem::path ImagePath = Dir / "image.sdl", LogPath = Dir / "boxes.jsonl";
    Bytes Image = RandomBytes(100000, 23);
    std::string Sha;
    ChildProcess Loader;
};

// A failed box does not stop its port; what comes before a start request is no box.
TEST_F(LoadStation, ThreeBoxesInARowTheSecondSendsABadFrame)
{
    PtyPair pty;
    ASSERT_NO_FATAL_FAILURE(OneBoxThenTheNextStarts(pty));
    ASSERT_TRUE(Send(pty.Master, {2, 3, 0x55}));  // an end request whose ETX is not one
    ASSERT_TRUE(WaitForBox(pty.Name, 3)) << Loader.StdErr();
    // A data request before the start request is answered by nothing, and is no box.
    ASSERT_TRUE(Send(pty.Master, DataRequest(0, 16)));
    PlayBox(pty.Master);
    ASSERT_TRUE(WaitForBox(pty.Name, 4)) << Loader.StdErr();
    EXPECT_EQ(StopWith(SIGTERM), 1) << Loader.StdErr();
    const std::string err = Loader.StdErr();
    EXPECT_NE(err.find("norvell-load: [" + pty.Name + "] 2 passed, 1 failed\n"), std::string::npos) << err;
    EXPECT_NE(err.find("norvell-load: " + ImagePath.string() + " 100000 bytes sha256 " + Sha + "\n"), std::string::npos) << err;
    EXPECT_EQ(Count(err, "sha256 " + Sha), 2) << "in the header and the summary: " << err;
    ExpectRecords({{pty.Name, "ok"}, {pty.Name, "protocol-fault"}, {pty.Name, "ok"}});
    EXPECT_EQ(Field(ReadLog(LogPath)[1], "message"), "Error: Receive Data is invalid");
}

// Two lines served side by side, their blocks interleaved; a signal while both
// only wait cuts no box short.
TEST_F(LoadStation, TwoPortsAtOnce)
{
    PtyPair a, b;
    LoaderOnly(a);
    LoaderOnly(b);
    ASSERT_TRUE(Start({a.Name, b.Name}));
    for (int box = 1; box <= 2; ++box) {
        ASSERT_TRUE(WaitForBox(a.Name, box) && WaitForBox(b.Name, box)) << Loader.StdErr();
        for (const int master : {a.Master, b.Master})
            ASSERT_TRUE(Send(master, StartRequest));
        for (const int master : {a.Master, b.Master})
            ASSERT_EQ(ReadFromLoader(master, 4), StartReply);
        for (std::uint32_t at = 0; at < Image.size(); at += 32768) {
            const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(32768, Image.size() - at));
            for (const int master : {a.Master, b.Master})
                ASSERT_TRUE(Send(master, DataRequest(at, length)));
            for (const int master : {a.Master, b.Master})
                ASSERT_EQ(ReadFromLoader(master, length).size(), length);
        }
        for (const int master : {a.Master, b.Master})
            ASSERT_TRUE(Send(master, EndRequest));
        for (const int master : {a.Master, b.Master})
            ASSERT_EQ(ReadFromLoader(master, 8).size(), 8u);
    }
    ASSERT_TRUE(WaitForBox(a.Name, 3) && WaitForBox(b.Name, 3)) << Loader.StdErr();
    EXPECT_EQ(StopWith(SIGINT), 0) << Loader.StdErr();
    const std::string err = Loader.StdErr();
    for (const std::string& port : {a.Name, b.Name})
        EXPECT_NE(err.find("norvell-load: [" + port + "] 2 passed, 0 failed\n"), std::string::npos) << err;
    EXPECT_EQ(ReadLog(LogPath).size(), 4u);
    std::map<std::string, int> perPort;
    for (const Fields& record : ReadLog(LogPath))
        ++perPort[Field(record, "port") + " " + Field(record, "result")];
    EXPECT_EQ(perPort, (std::map<std::string, int>{{a.Name + " ok", 2}, {b.Name + " ok", 2}}));
}

// An adapter pulled out and put back: the device is gone, then a new one stands
// at the same path. The port says it waits, then serves the next box there.
TEST_F(LoadStation, APortThatVanishesAndComesBack)
{
    const std::filesystem::path link = Dir / "ttyLine1";
    auto first = std::make_unique<PtyPair>();
    LoaderOnly(*first);
    std::filesystem::create_symlink(first->Name, link);
    ASSERT_TRUE(Start({link.string()}));
    ASSERT_TRUE(WaitForBox(link.string(), 1)) << Loader.StdErr();
    PlayBox(first->Master);
    ASSERT_TRUE(WaitForBox(link.string(), 2)) << Loader.StdErr();
    first.reset();
    std::filesystem::remove(link);
    ASSERT_TRUE(WaitFor([&] { return Count(Loader.StdErr(), "Waiting for the port to come back") >= 1 || !Loader.Running(); }, 10000))
        << Loader.StdErr();
    Pause(1200);  // a few polls find nothing
    ASSERT_TRUE(Loader.Running()) << Loader.StdErr();
    // The port waits with no box: no bytes of the last one on its line.
    EXPECT_NE(Loader.StdErr().find("] Waiting for the port to come back\n"), std::string::npos) << Loader.StdErr();
    PtyPair second;
    LoaderOnly(second);
    std::filesystem::create_symlink(second.Name, link);
    ASSERT_TRUE(WaitForBox(link.string(), 3)) << Loader.StdErr();
    PlayBox(second.Master);
    ASSERT_TRUE(WaitForBox(link.string(), 4)) << Loader.StdErr();
    EXPECT_EQ(StopWith(SIGINT), 0) << Loader.StdErr();
    EXPECT_NE(Loader.StdErr().find("] 2 passed, 0 failed\n"), std::string::npos) << Loader.StdErr();
    ExpectRecords({{link.string(), "ok"}, {link.string(), "ok"}});
}

// Ctrl-C while a box is being loaded: that box is stopped, counted and recorded, and the code is 130.
TEST_F(LoadStation, SigintInTheMiddleOfABox)
{
    PtyPair pty;
    ASSERT_NO_FATAL_FAILURE(OneBoxThenTheNextStarts(pty));
    ASSERT_TRUE(Send(pty.Master, DataRequest(0, 32768)));
    ASSERT_EQ(ReadFromLoader(pty.Master, 1000).size(), 1000u);
    EXPECT_EQ(StopWith(SIGINT), 130) << Loader.StdErr();
    EXPECT_NE(Loader.StdErr().find("] 1 passed, 1 failed\n"), std::string::npos) << Loader.StdErr();
    ExpectRecords({{pty.Name, "ok"}, {pty.Name, "stopped"}});
    EXPECT_EQ(Field(ReadLog(LogPath)[1], "message"), "Interrupted");
}

// A box that falls silent is timed out and recorded; its port waits for the next,
// and a port that only waits is never timed out.
TEST_F(LoadStation, ASilentBoxTimesOutAndThePortGoesOn)
{
    PtyPair pty;
    LoaderOnly(pty);
    ASSERT_TRUE(Start({pty.Name}, {"--timeout", "1"}));
    ASSERT_TRUE(WaitForBox(pty.Name, 1)) << Loader.StdErr();
    ASSERT_TRUE(Send(pty.Master, StartRequest));
    ASSERT_EQ(ReadFromLoader(pty.Master, 4), StartReply);
    ASSERT_TRUE(WaitForBox(pty.Name, 2)) << Loader.StdErr();
    Pause(2500);  // no box: nothing to time out
    PlayBox(pty.Master);
    ASSERT_TRUE(WaitForBox(pty.Name, 3)) << Loader.StdErr();
    EXPECT_EQ(StopWith(SIGTERM), 5) << Loader.StdErr();
    ExpectRecords({{pty.Name, "timed-out"}, {pty.Name, "ok"}});
    EXPECT_EQ(Field(ReadLog(LogPath)[0], "message"), "Timed out: no request from the box for 1 s");
}

// Without --station each port's one session is a record: one box loaded, one port
// that is not there, with the system's code.
TEST_F(LoadStation, WithoutStationEachPortIsOneRecord)
{
    PtyPair pty;
    LoaderOnly(pty);
    const std::string missing = (Dir / "ttyMissing").string();
    ASSERT_TRUE(Loader.Start(NORVELL_LOAD, {"--log", LogPath.string(), "--port", pty.Name, "--port", missing, ImagePath.string()}));
    ASSERT_TRUE(WaitForBox(pty.Name, 1)) << Loader.StdErr();
    PlayBox(pty.Master);
    ASSERT_TRUE(Loader.Wait(10000)) << Loader.StdErr();
    EXPECT_EQ(Loader.ExitCode(), 4) << Loader.StdErr();
    std::vector<Fields> records = ReadLog(LogPath);
    ASSERT_EQ(records.size(), 2u) << Loader.StdErr();
    // The missing port fails at once, long before the box has ended.
    EXPECT_EQ(Field(records[0], "port"), missing);
    EXPECT_EQ(Field(records[0], "result"), "port-fault");
    EXPECT_EQ(Field(records[0], "code"), "2");
    EXPECT_EQ(Field(records[0], "bytes"), "0");
    ExpectRecords({{missing, "port-fault"}, {pty.Name, "ok"}});
}

struct BadLogCase {
    const char* name;
    const char* path;  // under the test's directory
    const char* reason;
    friend void PrintTo(const BadLogCase& c, std::ostream* os) { *os << c.name; }
};

class LoadStationBadLog : public LoadStation, public testing::WithParamInterface<BadLogCase> {};

// A log that cannot be written stops the loader before any port is opened.
TEST_P(LoadStationBadLog, IsAnErrorAtStartAndNothingIsServed)
{
    PtyPair pty;
    LoaderOnly(pty);
    LogPath = Dir / GetParam().path;
    std::filesystem::create_directory(Dir / "adir");
    ASSERT_TRUE(Start({pty.Name}));
    ASSERT_TRUE(Loader.Wait(10000));
    EXPECT_EQ(Loader.ExitCode(), 2) << Loader.StdErr();
    EXPECT_EQ(Loader.StdErr(), "norvell-load: cannot write the log " + LogPath.string() + ": " + GetParam().reason + "\n");
    // The line is as nobody left it: not even raw, it echoes.
    ASSERT_TRUE(Send(pty.Master, StartRequest));
    EXPECT_NE(ReadFromLoader(pty.Master, 4, 300), StartReply);
}

INSTANTIATE_TEST_SUITE_P(Logs, LoadStationBadLog,
                         testing::Values(BadLogCase{"ADirectory", "adir", "Is a directory"},
                                         BadLogCase{"NoSuchDirectory", "none/boxes.jsonl", "No such file or directory"}),
                         [](const testing::TestParamInfo<BadLogCase>& info) { return std::string(info.param.name); });

}  // namespace
