// norvell-load --station as a factory line runs it: boxes played from here, one
// after another, on real pseudo-terminals, and the JSON lines they leave.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <poll.h>
#include <regex>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "records/BoxLog.h"
#include "image/PinnedImage.h"
#include "image/Sha256.h"
#include "BoxPlayer.h"
#include "ChildProcess.h"
#include "PtyPair.h"
#include "TempDir.h"
#include "Wait.h"

using namespace norvell::test;

namespace {

using namespace norvell::test::box;
using norvell::load::Json;

// The N of "(Error: N)" in a message, or 0 where it has none.
int ErrorNumberIn(const std::string& text)
{
    const std::size_t at = text.find("(Error: ");
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 8);
}

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The line after a failed box's names what the operator does next.
void ExpectNextStepAfter(const std::string& err, const std::string& port, const std::string& failed, const std::string& step)
{
    const std::size_t line = err.find("[" + port + "] FAILED " + failed);
    ASSERT_NE(line, std::string::npos) << err;
    const std::size_t next = err.find('\n' + ("[" + port + "] next step: " + step), line);
    EXPECT_NE(next, std::string::npos) << err;
    const std::size_t another = err.find("] FAILED ", err.find('\n', line));
    EXPECT_TRUE(another == std::string::npos || another > next) << "the step follows its own box's line: " << err;
}

// The loader is left the only opener of the line: the test's slave end is closed,
// and its master end is not inherited, or the line could never vanish.
void LoaderOnly(PtyPair& pty)
{
    pty.CloseSlave();
    fcntl(pty.Master, F_SETFD, FD_CLOEXEC);
}

// Every line of the log, parsed by the same JSON library that wrote it; a line
// that is not JSON fails the test.
std::vector<Json> ReadAll(const std::filesystem::path& path)
{
    std::vector<Json> records;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        Json record = Json::parse(line, nullptr, false);
        EXPECT_FALSE(record.is_discarded()) << "not JSON: " << line;
        records.push_back(std::move(record));
    }
    return records;
}

// The boxes' records alone, in order.
std::vector<Json> ReadLog(const std::filesystem::path& path)
{
    std::vector<Json> boxes;
    for (Json& record : ReadAll(path))
        if (record.value("record", "") == "box")
            boxes.push_back(std::move(record));
    return boxes;
}

// A field as text: strings as they are, numbers as JSON writes them.
std::string Field(const Json& record, const std::string& key)
{
    if (!record.contains(key))
        return "<none>";
    const Json& value = record[key];
    return value.is_string() ? value.get<std::string>() : value.dump();
}

const std::vector<std::string> BoxKeys{"time", "record", "station", "operator", "run", "loader", "seq", "port", "adapter", "baud",
                                       "image", "sha256", "bytes", "offset", "wait_seconds", "load_seconds", "result", "code", "message"};

std::vector<std::string> Keys(const Json& record)
{
    std::vector<std::string> keys;
    for (const auto& item : record.items())
        keys.push_back(item.key());
    return keys;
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

    void PlayBox(int master) { ASSERT_TRUE(box::PlayBox(master, Image)); }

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
        const std::vector<Json> records = ReadLog(LogPath);
        ASSERT_EQ(records.size(), portAndResult.size()) << Loader.StdErr();
        for (std::size_t i = 0; i < records.size(); ++i) {
            std::vector<std::string> keys = Keys(records[i]);
            if (!keys.empty() && keys.back() == "detail")
                keys.pop_back();
            EXPECT_EQ(keys, BoxKeys) << "record " << i;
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

    // A line behind a link, as an adapter's stable name: the loader is given the link.
    static std::unique_ptr<PtyPair> LineBehind(const std::filesystem::path& link)
    {
        auto line = std::make_unique<PtyPair>();
        LoaderOnly(*line);
        std::filesystem::create_symlink(line->Name, link);
        return line;
    }

    // The adapter pulled out: the device and its name gone, and the port says it waits.
    // The name goes first: a pseudo-terminal's number is soon another test's, which a
    // port tried again on the old name would take.
    void Pull(std::unique_ptr<PtyPair>& line, const std::filesystem::path& link)
    {
        std::filesystem::remove(link);
        line.reset();
        ASSERT_TRUE(WaitFor([&] { return Count(Loader.StdErr(), "Waiting for the port to come back") >= 1 || !Loader.Running(); }, 10000))
            << Loader.StdErr();
    }

    // A tmpfs of 64 KiB of the test's own at dir, filled by dir/filler, for the log;
    // false where the system does not allow it (not root).
    bool FullDisk(const std::filesystem::path& dir)
    {
        std::filesystem::create_directory(dir);
        if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
            return false;
        Mounted = dir;
        LogPath = dir / "boxes.jsonl";
        std::ofstream fill(dir / "filler", std::ios::binary);
        const std::string block(1024, 'f');
        while (fill.write(block.data(), block.size()) && fill.flush())
            ;
        return true;
    }

    void TearDown() override
    {
        if (!Mounted.empty())
            umount2(Mounted.c_str(), MNT_DETACH);
    }

    // A station on pty alone: one whole box served, and the port open for the next.
    void OneBoxServed(PtyPair& pty, const std::vector<std::string>& more = {})
    {
        LoaderOnly(pty);
        ASSERT_TRUE(Start({pty.Name}, more));
        ASSERT_TRUE(WaitForBox(pty.Name, 1)) << Loader.StdErr();
        PlayBox(pty.Master);
        ASSERT_TRUE(WaitForBox(pty.Name, 2)) << Loader.StdErr();
    }

    // A station on pty alone: one whole box served, then the next box's start answered.
    void OneBoxThenTheNextStarts(PtyPair& pty)
    {
        ASSERT_NO_FATAL_FAILURE(OneBoxServed(pty));
        ASSERT_TRUE(Send(pty.Master, StartRequest));
        ASSERT_EQ(ReadFromLoader(pty.Master, 4), StartReply);
    }

    TempDir Dir;
    std::filesystem::path ImagePath = Dir / "image.sdl", LogPath = Dir / "boxes.jsonl";
    Bytes Image = RandomBytes(100000, 23);
    std::string Sha;
    ChildProcess Loader;
    std::filesystem::path Mounted;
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
    ExpectNextStepAfter(err, pty.Name, "Error: Receive Data is invalid", "take the box out and try it again; if it fails so again, check the cable");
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
    for (const Json& record : ReadLog(LogPath))
        ++perPort[Field(record, "port") + " " + Field(record, "result")];
    EXPECT_EQ(perPort, (std::map<std::string, int>{{a.Name + " ok", 2}, {b.Name + " ok", 2}}));
}

// An adapter pulled out and put back: the device is gone, then a new one stands
// at the same path. The port says it waits, then serves the next box there.
TEST_F(LoadStation, APortThatVanishesAndComesBack)
{
    const std::filesystem::path link = Dir / "ttyLine1";
    auto first = LineBehind(link);
    ASSERT_TRUE(Start({link.string()}));
    ASSERT_TRUE(WaitForBox(link.string(), 1)) << Loader.StdErr();
    PlayBox(first->Master);
    ASSERT_TRUE(WaitForBox(link.string(), 2)) << Loader.StdErr();
    ASSERT_NO_FATAL_FAILURE(Pull(first, link));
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

// A port whose device is not there at the start is waited for, its first failure
// recorded once however often it is tried, and served once the device appears.
// That failure was no box's: the exit code is the boxes'.
TEST_F(LoadStation, APortMissingAtStartIsServedOnceItAppears)
{
    const std::filesystem::path link = Dir / "ttyLate";
    ASSERT_TRUE(Start({link.string()}));
    ASSERT_TRUE(WaitFor([&] { return Count(Loader.StdErr(), "] Waiting for the port to appear\n") >= 1 || !Loader.Running(); }, 10000))
        << Loader.StdErr();
    Pause(1200);  // a few tries find nothing
    ASSERT_TRUE(Loader.Running()) << Loader.StdErr();
    ASSERT_EQ(ReadLog(LogPath).size(), 1u) << Loader.StdErr();
    auto line = LineBehind(link);
    ASSERT_TRUE(WaitForBox(link.string(), 1)) << Loader.StdErr();
    PlayBox(line->Master);
    ASSERT_TRUE(WaitForBox(link.string(), 2)) << Loader.StdErr();
    EXPECT_EQ(StopWith(SIGINT), 0) << Loader.StdErr();
    EXPECT_NE(Loader.StdErr().find("norvell-load: [" + link.string() + "] 1 passed, 0 failed\n"), std::string::npos) << Loader.StdErr();
    ExpectRecords({{link.string(), "port-fault"}, {link.string(), "ok"}});
    const std::vector<Json> records = ReadLog(LogPath);
    EXPECT_EQ(Field(records[0], "code"), "2") << records[0].dump();
    EXPECT_EQ(Field(records[0], "bytes"), "0");
    EXPECT_EQ(Field(records[0], "seq"), "0") << "no attempt at a box";
    EXPECT_EQ(Field(records[1], "seq"), "1");
    EXPECT_EQ(Field(records[1], "detail"), "<none>") << "a pseudo-terminal reports no adapter, so none changed";
}

// At the start, only a missing device is waited for: a path that is no serial port
// ends its port at once, with no record. One that never appears keeps its failure
// as the port's own: exit 4 at the signal, and the summary says why.
TEST_F(LoadStation, OnlyAMissingPortIsWaitedForAtStart)
{
    const std::string never = (Dir / "ttyNever").string(), plain = (Dir / "plain").string();
    WriteFile(plain, Bytes{1});
    ASSERT_TRUE(Start({never, plain}));
    ASSERT_TRUE(WaitFor([&] { return Count(Loader.StdErr(), "] Waiting for the port to appear\n") >= 1 || !Loader.Running(); }, 10000))
        << Loader.StdErr();
    Pause(1200);
    ASSERT_TRUE(Loader.Running()) << Loader.StdErr();
    EXPECT_EQ(StopWith(SIGTERM), 4) << Loader.StdErr();
    const std::string err = Loader.StdErr();
    EXPECT_NE(err.find("norvell-load: [" + never + "] 0 passed, 0 failed: Error accessing Communication port.. Please check your Comm. port. (Error: 2)"),
              std::string::npos) << err;
    EXPECT_NE(err.find("norvell-load: [" + plain + "] 0 passed, 0 failed: "), std::string::npos) << err;
    EXPECT_NE(err.find(plain + " is not a serial port: it is a plain file"), std::string::npos) << err;
    ExpectRecords({{never, "port-fault"}});
}

// The loader run under strace, whose options slow some of its system calls. A strace
// that is killed leaves its tracee running, detached, and a station left so would take
// other tests' pseudo-terminals: the loader itself (the shell that writes its number,
// then becomes it) is signalled, and killed with the test.
class TracedLoader {
public:
    TracedLoader(ChildProcess& process, const std::filesystem::path& dir) : Process(process), PidFile((dir / "loader.pid").string()) {}
    ~TracedLoader()
    {
        if (const pid_t pid = Pid(); pid > 0 && Process.Running())
            ::kill(pid, SIGKILL);
    }
    bool Start(const std::vector<std::string>& strace, const std::vector<std::string>& loader)
    {
#if defined(__SANITIZE_ADDRESS__)
        return false;  // LeakSanitizer does not work under ptrace
#endif
        std::vector<std::string> args{"-f", "-qq", "-o", "/dev/null"};
        args.insert(args.end(), strace.begin(), strace.end());
        args.insert(args.end(), {"/bin/sh", "-c", "echo $$ >\"$0\"; exec \"$@\"", PidFile, NORVELL_LOAD});
        args.insert(args.end(), loader.begin(), loader.end());
        return std::filesystem::exists("/usr/bin/strace") && Process.Start("/usr/bin/strace", args);
    }
    // strace could not trace here (a container that forbids it).
    bool Refused() { return !Process.Running() && Process.StdErr().find("ptrace") != std::string::npos; }
    // Signals the loader and waits for its end (strace's, which passes on its code).
    int StopWith(int signal)
    {
        const pid_t pid = Pid();
        if (pid <= 0 || ::kill(pid, signal) != 0 || !WaitFor([&] { return !Process.Running(); }, 30000))
            return -2;
        return Process.ExitCode();
    }

private:
    pid_t Pid() const
    {
        std::ifstream in(PidFile);
        pid_t pid = 0;
        return in >> pid ? pid : 0;
    }
    ChildProcess& Process;
    const std::string PidFile;
};

// A signal that lands while one of the half-second tries of a port missing at the
// start is being opened leaves the port's failure as it was: exit 4, and the summary
// names the port's error, not "Interrupted". The try's system calls on that path are
// slowed by strace, so the signal lands inside one.
TEST_F(LoadStation, ASignalDuringATryOfAMissingPortKeepsItsFailure)
{
    const std::string never = (Dir / "ttyNever").string();
    TracedLoader traced(Loader, Dir.Path);
    if (!traced.Start({"-P", never, "-e", "inject=all:delay_enter=3s"}, {"--station", "--port", never, ImagePath.string()}))
        GTEST_SKIP() << "no strace, or a loader under AddressSanitizer, which does not work under ptrace";
    ASSERT_TRUE(WaitFor([&] { return Count(Loader.StdErr(), "] Waiting for the port to appear\n") >= 1 || !Loader.Running(); }, 30000))
        << Loader.StdErr();
    if (traced.Refused())
        GTEST_SKIP() << "strace may not trace here: " << Loader.StdErr();
    // The next try starts half a second after the first failed, and its look at the path takes 3 s.
    Pause(1500);
    ASSERT_TRUE(Loader.Running()) << Loader.StdErr();
    EXPECT_EQ(traced.StopWith(SIGINT), 4) << Loader.StdErr();
    const std::string err = Loader.StdErr();
    EXPECT_NE(err.find("norvell-load: [" + never + "] 0 passed, 0 failed: Error accessing Communication port.. Please check your Comm. port. (Error: 2)"),
              std::string::npos) << err;
    EXPECT_EQ(err.find("Interrupted"), std::string::npos) << err;
    EXPECT_EQ(Loader.StdOut().find("Interrupted"), std::string::npos) << Loader.StdOut();
}

// A slow disk never holds a box: while the first box's record takes 12 s to be synced
// (strace holds that fsync, the third: the log's opening and the run's start come
// first), the next boxes are served one after another, and every record is in the
// log at the end.
TEST_F(LoadStation, ASlowSyncOfTheLogHoldsNoBox)
{
    PtyPair pty;
    LoaderOnly(pty);
    TracedLoader traced(Loader, Dir.Path);
    if (!traced.Start({"--seccomp-bpf", "-e", "trace=fsync", "-e", "inject=fsync:delay_exit=12s:when=3"},
                      {"--station", "--log", LogPath.string(), "--port", pty.Name, ImagePath.string()}))
        GTEST_SKIP() << "no strace, or a loader under AddressSanitizer, which does not work under ptrace";
    if (!WaitForBox(pty.Name, 1) && traced.Refused())
        GTEST_SKIP() << "strace may not trace here: " << Loader.StdErr();
    for (int box = 1; box <= 3; ++box) {
        ASSERT_TRUE(box == 1 || WaitForBox(pty.Name, box)) << Loader.StdErr();
        PlayBox(pty.Master);
    }
    ASSERT_TRUE(WaitForBox(pty.Name, 4)) << Loader.StdErr();
    // It ends once the held sync and the last have been made.
    EXPECT_EQ(traced.StopWith(SIGTERM), 0) << Loader.StdErr();
    ExpectRecords({{pty.Name, "ok"}, {pty.Name, "ok"}, {pty.Name, "ok"}});
}

// A log a day, whose next day's folder is not there: at midnight the records kept for
// it are told with that file's name, both when it cannot be written and at the end, not
// with the name of the day before (a clock from libfaketime, two seconds before midnight).
TEST_F(LoadStation, TheDaysLogThatCannotBeWrittenIsTheOneNamed)
{
    const char* faketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
    if (!std::filesystem::exists(faketime))
        GTEST_SKIP() << "no libfaketime";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's runtime must come before libfaketime's";
#endif
    const std::filesystem::path today = Dir / "logs" / "2027-03-03", tomorrow = Dir / "logs" / "2027-03-04";
    std::filesystem::create_directories(today);
    PtyPair pty;
    LoaderOnly(pty);
    ASSERT_TRUE(Loader.Start("/usr/bin/env", {"TZ=UTC", "FAKETIME=@2027-03-03 23:59:58", "FAKETIME_DONT_FAKE_MONOTONIC=1",
                                              std::string("LD_PRELOAD=") + faketime, NORVELL_LOAD, "--station", "--log",
                                              (Dir / "logs" / "%Y-%m-%d" / "x.jsonl").string(), "--port", pty.Name, ImagePath.string()}));
    // Box after box until the day has turned and its record could not be written.
    const std::string failed = "norvell-load: the log " + (tomorrow / "x.jsonl").string() + " could not be written: No such file or directory";
    int boxes = 0;
    while (Loader.StdErr().find(failed) == std::string::npos && boxes < 100) {
        ASSERT_TRUE(WaitForBox(pty.Name, ++boxes)) << Loader.StdErr();
        PlayBox(pty.Master);
        WaitFor([&] { return Loader.StdErr().find(failed) != std::string::npos; }, 200);
    }
    ASSERT_NE(Loader.StdErr().find(failed), std::string::npos) << Loader.StdErr();
    EXPECT_EQ(Loader.StdErr().find((today / "x.jsonl").string() + " could not be written"), std::string::npos) << Loader.StdErr();
    ASSERT_TRUE(WaitForBox(pty.Name, boxes + 1)) << Loader.StdErr();
    EXPECT_EQ(StopWith(SIGINT), 2) << Loader.StdErr();
    // The day's box and the run's stop never reached it.
    EXPECT_NE(Loader.StdErr().find("norvell-load: 2 records never reached the log " + (tomorrow / "x.jsonl").string() + "\n"), std::string::npos)
        << Loader.StdErr();
    // The day before has the run's start and every box before midnight.
    EXPECT_EQ(ReadAll(today / "x.jsonl").size(), static_cast<std::size_t>(boxes)) << Loader.StdErr();
}

// A hang-up that the caller chose to ignore (nohup, trap '' HUP: an ssh session's
// station) stays ignored, while the station waits and in the middle of a box, and the
// command after each box ignores it too; SIGINT still stops the station.
TEST_F(LoadStation, AHangUpTheCallerIgnoresStaysIgnored)
{
    const struct {
        const char* name;
        std::vector<std::string> start;
    } callers[] = {
        {"nohup", {"/usr/bin/nohup"}},
        {"trap", {"/bin/sh", "-c", "trap '' HUP; exec \"$0\" \"$@\""}},
    };
    for (const auto& c : callers) {
        PtyPair pty;
        LoaderOnly(pty);
        const std::filesystem::path mask = Dir / (std::string("mask.") + c.name);
        // The command's own mask, read by its shell alone (no child to catch it mid-fork).
        const std::string hook = "while read -r line; do case $line in SigIgn:*) printf '%s\\n' \"$line\";; esac; done < /proc/$$/status > "
                                 + mask.string();
        std::vector<std::string> args = c.start;
        args.insert(args.end(), {NORVELL_LOAD, "--station", "--log", LogPath.string(), "--on-box", hook, "--port", pty.Name, ImagePath.string()});
        ChildProcess loader;
        ASSERT_TRUE(loader.Start(args[0], std::vector<std::string>(args.begin() + 1, args.end())));
        ASSERT_TRUE(WaitFor([&] { return Count(loader.StdErr(), "] Start Downloading") >= 1 || !loader.Running(); }, 10000)) << loader.StdErr();
        loader.Kill(SIGHUP);  // while it waits for a box
        ASSERT_TRUE(Send(pty.Master, StartRequest));
        ASSERT_EQ(ReadFromLoader(pty.Master, 4), StartReply) << c.name << ": " << loader.StdErr();
        loader.Kill(SIGHUP);  // in the middle of the box
        ASSERT_TRUE(Send(pty.Master, DataRequest(0, 32768)));
        ASSERT_EQ(ReadFromLoader(pty.Master, 32768), Bytes(Image.begin(), Image.begin() + 32768)) << c.name << ": " << loader.StdErr();
        ASSERT_TRUE(Send(pty.Master, EndRequest));
        ASSERT_EQ(ReadFromLoader(pty.Master, 8).size(), 8u) << c.name << ": " << loader.StdErr();
        ASSERT_TRUE(WaitFor([&] { return Count(loader.StdErr(), "] Start Downloading") >= 2 || !loader.Running(); }, 10000)) << loader.StdErr();
        std::string line;
        ASSERT_TRUE(WaitFor([&] {
            std::ifstream in(mask);
            return std::getline(in, line) && !line.empty();
        }, 10000)) << loader.StdErr();
        ASSERT_EQ(line.rfind("SigIgn:\t", 0), 0u) << line;
        EXPECT_EQ(std::stoull(line.substr(8), nullptr, 16) & (1ull << (SIGHUP - 1)), 1ull << (SIGHUP - 1)) << c.name << ": " << line;
        loader.Kill(SIGINT);
        ASSERT_TRUE(WaitFor([&] { return !loader.Running(); }, 15000)) << loader.StdErr();
        EXPECT_EQ(loader.ExitCode(), 0) << c.name << ": " << loader.StdErr();
        EXPECT_NE(loader.StdErr().find("] 1 passed, 0 failed\n"), std::string::npos) << c.name << ": " << loader.StdErr();
        std::filesystem::remove(LogPath);
    }
}

struct LeftBlock {
    const char* name;
    Bytes ending;  // what the box sends after asking for the block; none: it falls silent
    const char* failed;
    friend void PrintTo(const LeftBlock& c, std::ostream* os) { *os << c.name; }
};

class LoadStationLeftBlock : public LoadStation, public testing::WithParamInterface<LeftBlock> {};

// A box that asked for a block, read none of it and failed (it fell silent, or sent a
// bad frame) leaves no more of the block on the line kept for the next box than the line
// cannot drop: on a pseudo-terminal the 4 KiB that its far end has taken in already
// (elsewhere the driver's queue is dropped, and what is in flight waited for). The next
// box's start request is then answered.
TEST_P(LoadStationLeftBlock, ToNoOtherBox)
{
    const LeftBlock& c = GetParam();
    PtyPair pty;
    LoaderOnly(pty);
    ASSERT_TRUE(Start({pty.Name}, {"--timeout", "2"}));
    ASSERT_TRUE(WaitForBox(pty.Name, 1)) << Loader.StdErr();
    ASSERT_TRUE(Send(pty.Master, StartRequest));
    ASSERT_EQ(ReadFromLoader(pty.Master, 4), StartReply);
    // Small enough that the pseudo-terminal takes it whole: the box's next frame is read.
    ASSERT_TRUE(Send(pty.Master, DataRequest(0, 8192)));
    ASSERT_TRUE(WaitFor([&] { return Loader.StdErr().find("] Send Data") != std::string::npos; }, 10000)) << Loader.StdErr();
    if (!c.ending.empty()) {
        ASSERT_TRUE(Send(pty.Master, c.ending));
    }
    ASSERT_TRUE(WaitForBox(pty.Name, 2)) << Loader.StdErr();
    ASSERT_NE(Loader.StdErr().find(c.failed), std::string::npos) << Loader.StdErr();
    EXPECT_LE(ReadFromLoader(pty.Master, 8192, 500).size(), 4095u) << "the block was left for the next box";
    ASSERT_TRUE(Send(pty.Master, StartRequest));
    EXPECT_EQ(ReadFromLoader(pty.Master, 4), StartReply);
    EXPECT_EQ(StopWith(SIGTERM), 130) << Loader.StdErr();
}

INSTANTIATE_TEST_SUITE_P(Endings, LoadStationLeftBlock,
                         testing::Values(LeftBlock{"TimedOut", {}, "] FAILED Timed out: "},
                                         LeftBlock{"BadFrame", BadEndRequest, "] FAILED Error: Receive Data is invalid"}),
                         [](const testing::TestParamInfo<LeftBlock>& info) { return std::string(info.param.name); });

// A shell's background job has SIGINT and SIGQUIT ignored without anyone choosing it
// (sh -c 'norvell-load --station ... &'): the station still stops at them, as scripts
// that run it so and stop it with kill -INT expect.
TEST_F(LoadStation, ABackgroundJobStillStopsAtSigint)
{
    PtyPair pty;
    LoaderOnly(pty);
    ASSERT_TRUE(Loader.Start("/bin/sh", {"-c", "trap '' INT QUIT; exec \"$0\" \"$@\"", NORVELL_LOAD, "--station", "--port", pty.Name,
                                         ImagePath.string()}));
    ASSERT_TRUE(WaitForBox(pty.Name, 1)) << Loader.StdErr();
    EXPECT_EQ(StopWith(SIGINT), 0) << Loader.StdErr();
}

// Between boxes the line stays the station's: a second station on the same path,
// started again and again while box after box is served back to back, fails at
// once as busy and never serves one, and the first serves them all.
TEST_F(LoadStation, ASecondStationCannotTakeABoxBetweenBoxes)
{
    PtyPair pty;
    LoaderOnly(pty);
    ASSERT_TRUE(Start({pty.Name}));
    ASSERT_TRUE(WaitForBox(pty.Name, 1)) << Loader.StdErr();
    std::atomic<bool> done{false}, bad{false};
    std::atomic<int> tries{0};
    std::string wrong;  // the rival's thread alone writes it, and stops then
    const std::string holder = std::to_string(Loader.Id()) + " (norvell-load)";
    std::thread rival([&] {
        for (; !done && !bad; bad = !wrong.empty()) {
            ChildProcess second;
            if (!second.Start(NORVELL_LOAD, {"--station", "--port", pty.Name, ImagePath.string()})) {
                wrong = "the second station did not start";
                return;
            }
            if (!second.Wait(10000)) {
                second.Kill(SIGKILL);
                second.Wait(2000);
                wrong = "the second station kept running: " + second.StdErr();
                return;
            }
            ++tries;
            const std::string err = second.StdErr();
            // Refused: the refusal names the holder, and no warning that it may read the box's requests.
            if (second.ExitCode() != 4 || err.find("Start Downloading") != std::string::npos
                || err.find("warning: also open in process") != std::string::npos
                || err.find(pty.Name + ": Device or resource busy; another loader holds this port's name: process " + holder) == std::string::npos)
                wrong = "exit " + std::to_string(second.ExitCode()) + ": " + err;
        }
    });
    struct Joined {
        std::atomic<bool>& done;
        std::thread& thread;
        ~Joined()
        {
            done = true;
            if (thread.joinable())
                thread.join();
        }
    } joined{done, rival};
    // At least 60 boxes, and more until the rival has tried ten times: a slow machine
    // (or a sanitizer) starts it less often.
    int boxes = 0;
    while (!bad && (boxes < 60 || tries < 10) && boxes < 5000) {
        ASSERT_TRUE(WaitForBox(pty.Name, ++boxes)) << Loader.StdErr();
        PlayBox(pty.Master);
        if (HasFatalFailure())
            break;
    }
    const int Boxes = boxes;
    ASSERT_TRUE(bad || WaitForBox(pty.Name, Boxes + 1)) << Loader.StdErr();
    done = true;
    rival.join();
    EXPECT_EQ(wrong, "");
    EXPECT_GE(tries.load(), 10) << "too few tries to say anything";
    EXPECT_EQ(StopWith(SIGTERM), 0) << Loader.StdErr();
    EXPECT_NE(Loader.StdErr().find("] " + std::to_string(Boxes) + " passed, 0 failed\n"), std::string::npos) << Loader.StdErr();
    EXPECT_EQ(ReadLog(LogPath).size(), static_cast<std::size_t>(Boxes));
}

// A line lost in the middle of a box: that box's record is a port fault with the
// system's code from its message. A pseudo-terminal is no vanished device, so its
// record has no "detail" (a real adapter's is checked by scripts/driver-check).
TEST_F(LoadStation, ALineLostMidBoxIsAPortFaultRecord)
{
    const std::filesystem::path link = Dir / "ttyLine3";
    auto line = LineBehind(link);
    ASSERT_TRUE(Start({link.string()}));
    ASSERT_TRUE(WaitForBox(link.string(), 1)) << Loader.StdErr();
    ASSERT_TRUE(Send(line->Master, StartRequest));
    ASSERT_EQ(ReadFromLoader(line->Master, 4), StartReply);
    ASSERT_TRUE(Send(line->Master, DataRequest(0, 32768)));
    ASSERT_EQ(ReadFromLoader(line->Master, 1000).size(), 1000u);
    ASSERT_NO_FATAL_FAILURE(Pull(line, link));
    EXPECT_EQ(StopWith(SIGTERM), 4) << Loader.StdErr();
    ExpectRecords({{link.string(), "port-fault"}});
    ExpectNextStepAfter(Loader.StdErr(), link.string(), "", "check the adapter and its cable, then try the box again");
    const Json record = ReadLog(LogPath)[0];
    EXPECT_EQ(Field(record, "detail"), "<none>") << record.dump();
    EXPECT_EQ(Field(record, "code"), std::to_string(ErrorNumberIn(Field(record, "message")))) << record.dump();
    EXPECT_NE(Field(record, "message").find("(Error: "), std::string::npos) << record.dump();
}

// A signal while a port waits for its device to come back ends the loader at once;
// no box was cut short.
TEST_F(LoadStation, ASignalWhileThePortIsAway)
{
    const std::filesystem::path link = Dir / "ttyLine2";
    auto line = LineBehind(link);
    ASSERT_TRUE(Start({link.string()}));
    ASSERT_TRUE(WaitForBox(link.string(), 1)) << Loader.StdErr();
    ASSERT_NO_FATAL_FAILURE(Pull(line, link));
    Loader.Kill(SIGTERM);
    ASSERT_TRUE(Loader.Wait(3000)) << Loader.StdErr();
    EXPECT_EQ(Loader.ExitCode(), 0) << Loader.StdErr();
    EXPECT_NE(Loader.StdErr().find("] 0 passed, 0 failed\n"), std::string::npos) << Loader.StdErr();
    ExpectRecords({});
}

// A signal while a large image is read and hashed, before any port: the loader ends soon.
TEST_F(LoadStation, ASignalWhileTheImageIsRead)
{
    std::filesystem::resize_file(ImagePath, std::uintmax_t{4} << 30);  // sparse: read fast, hashed for seconds
    PtyPair pty;
    LoaderOnly(pty);
    ASSERT_TRUE(Start({pty.Name}));
    Pause(300);
    ASSERT_TRUE(Loader.Running()) << Loader.StdErr();
    Loader.Kill(SIGTERM);
    ASSERT_TRUE(Loader.Wait(3000)) << Loader.StdErr();
    EXPECT_EQ(Loader.ExitCode(), 130);
    EXPECT_EQ(Loader.StdErr(), "norvell-load: stopped while reading the image\n");
    EXPECT_FALSE(std::filesystem::exists(LogPath));
}

// Ctrl-C while a box is being loaded: that box is stopped, recorded and counted as
// stopped, apart from the failures, and the code is 130.
TEST_F(LoadStation, SigintInTheMiddleOfABox)
{
    PtyPair pty;
    ASSERT_NO_FATAL_FAILURE(OneBoxThenTheNextStarts(pty));
    ASSERT_TRUE(Send(pty.Master, DataRequest(0, 32768)));
    ASSERT_EQ(ReadFromLoader(pty.Master, 1000).size(), 1000u);
    EXPECT_EQ(StopWith(SIGINT), 130) << Loader.StdErr();
    const std::string err = Loader.StdErr();
    EXPECT_NE(err.find("[" + pty.Name + "] stopped Interrupted "), std::string::npos) << err;
    EXPECT_NE(err.find("] 1 passed, 0 failed, 1 stopped\n"), std::string::npos) << err;
    ExpectRecords({{pty.Name, "ok"}, {pty.Name, "stopped"}});
    EXPECT_EQ(Field(ReadLog(LogPath)[1], "message"), "Interrupted");
    const Json stop = ReadAll(LogPath).back();
    EXPECT_EQ(stop["record"], "run-stop");
    EXPECT_EQ(stop["passed"], 1);
    EXPECT_EQ(stop["failed"], 0);
    EXPECT_EQ(stop["stopped"], 1);
    EXPECT_EQ(stop["code"], 130);
    const std::string table = Loader.StdOut();
    EXPECT_NE(table.find(" PASSED FAILED ABANDONED STOPPED LAST\n"), std::string::npos) << table;
    EXPECT_NE(table.find(pty.Name), std::string::npos) << table;
    EXPECT_NE(table.find("      1      0         0       1 Interrupted\n"), std::string::npos) << table;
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
    ExpectNextStepAfter(Loader.StdErr(), pty.Name, "Timed out", "take the box out and try it again; if it fails so again, check its power");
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
    std::vector<Json> records = ReadLog(LogPath);
    ASSERT_EQ(records.size(), 2u) << Loader.StdErr();
    // The missing port fails at once, long before the box has ended.
    EXPECT_EQ(Field(records[0], "port"), missing);
    EXPECT_EQ(Field(records[0], "result"), "port-fault");
    EXPECT_EQ(Field(records[0], "code"), "2");
    EXPECT_EQ(Field(records[0], "bytes"), "0");
    ExpectRecords({{missing, "port-fault"}, {pty.Name, "ok"}});
}

// A box stopped mid-load and a new one begun on the same line: the first leaves an
// "abandoned" record with what it got, the second its own "ok" record. A box that
// only sends an end request gets its stamp and an "end-only" record.
TEST_F(LoadStation, EveryAttemptItsOwnRecord)
{
    PtyPair pty;
    LoaderOnly(pty);
    ASSERT_TRUE(Start({pty.Name}, {"--station-id", "line-7", "--operator", "Ådne"}));
    ASSERT_TRUE(WaitForBox(pty.Name, 1)) << Loader.StdErr();
    ASSERT_TRUE(Send(pty.Master, StartRequest));
    ASSERT_EQ(ReadFromLoader(pty.Master, 4), StartReply);
    ASSERT_TRUE(Send(pty.Master, StartRequest));  // a repeat before any data: the same attempt
    ASSERT_EQ(ReadFromLoader(pty.Master, 4), StartReply);
    ASSERT_TRUE(Send(pty.Master, DataRequest(0, 100)));
    ASSERT_EQ(ReadFromLoader(pty.Master, 100).size(), 100u);
    ASSERT_TRUE(Send(pty.Master, DataRequest(500, 116)));
    ASSERT_EQ(ReadFromLoader(pty.Master, 116).size(), 116u);
    PlayBox(pty.Master);  // its start request cuts the first box short
    ASSERT_TRUE(WaitForBox(pty.Name, 2)) << Loader.StdErr();
    ASSERT_TRUE(Send(pty.Master, EndRequest));
    ASSERT_EQ(ReadFromLoader(pty.Master, 8).size(), 8u);
    ASSERT_TRUE(WaitForBox(pty.Name, 3)) << Loader.StdErr();
    EXPECT_EQ(StopWith(SIGTERM), 0) << Loader.StdErr();
    EXPECT_NE(Loader.StdErr().find("norvell-load: [" + pty.Name + "] 1 passed, 0 failed, 1 abandoned, 1 end-only\n"), std::string::npos)
        << Loader.StdErr();
    ExpectRecords({{pty.Name, "abandoned"}, {pty.Name, "ok"}, {pty.Name, "end-only"}});
    const std::vector<Json> boxes = ReadLog(LogPath);
    EXPECT_EQ(boxes[0]["bytes"], 4 + 4 + 100 + 116);
    EXPECT_EQ(boxes[0]["offset"], 616);
    EXPECT_EQ(boxes[0]["message"], "a start request came after data requests");
    EXPECT_EQ(boxes[1]["offset"], Image.size());
    EXPECT_EQ(boxes[2]["bytes"], 8);
    EXPECT_EQ(boxes[2]["code"], 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(boxes[i]["seq"], i + 1);
        EXPECT_EQ(boxes[i]["station"], "line-7");
        EXPECT_EQ(boxes[i]["operator"], "Ådne");
        EXPECT_EQ(boxes[i]["baud"], 115200);
        EXPECT_EQ(boxes[i]["run"], boxes[0]["run"]);
        EXPECT_EQ(boxes[i]["run"].get<std::string>().size(), 16u);
    }
    EXPECT_EQ(boxes[1]["wait_seconds"], 0);  // it began with the start request that cut the first short
    const std::vector<Json> all = ReadAll(LogPath);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all.front()["record"], "run-start");
    EXPECT_EQ(all.back()["record"], "run-stop");
    EXPECT_EQ(all.back()["passed"], 1);
    EXPECT_EQ(all.back()["abandoned"], 1);
    EXPECT_EQ(all.back()["end_only"], 1);
}

// Python's own reader takes every line too.
TEST_F(LoadStation, PythonReadsTheLog)
{
    PtyPair pty;
    ASSERT_NO_FATAL_FAILURE(OneBoxServed(pty, {"--operator", std::string("bad \xff byte")}));
    EXPECT_EQ(StopWith(SIGTERM), 0) << Loader.StdErr();
    ChildProcess python;
    ASSERT_TRUE(python.Start("/usr/bin/python3", {"-c",
        "import json,sys\n"
        "rows=[json.loads(l) for l in open(sys.argv[1],encoding='utf-8')]\n"
        "print(len(rows), rows[1]['result'], rows[1]['bytes'], rows[1]['operator'] == 'bad \\ufffd byte')\n",
        LogPath.string()}));
    ASSERT_TRUE(python.Wait(10000));
    EXPECT_EQ(python.ExitCode(), 0) << python.StdErr();
    EXPECT_EQ(python.StdOut(), "3 ok " + std::to_string(Image.size() + 12) + " True\n") << python.StdErr();
}

// The image is pinned at the start: replaced, replaced again, then removed on disk,
// it is still what every box gets and what every record's hash names. Each change
// is told on stderr and in a record of its own, once, as it is seen.
TEST_F(LoadStation, TheImageIsPinnedForTheRun)
{
    PtyPair pty;
    ASSERT_NO_FATAL_FAILURE(OneBoxServed(pty));
    WriteFile(Dir / "new.sdl", RandomBytes(Image.size(), 99));
    std::filesystem::rename(Dir / "new.sdl", ImagePath);
    ASSERT_TRUE(WaitFor([&] { return Count(Loader.StdErr(), "no longer matches") >= 1; }, 5000)) << Loader.StdErr();
    PlayBox(pty.Master);  // checked against the first image's bytes
    ASSERT_TRUE(WaitForBox(pty.Name, 3)) << Loader.StdErr();
    WriteFile(Dir / "newer.sdl", RandomBytes(Image.size() / 2, 98));
    std::filesystem::rename(Dir / "newer.sdl", ImagePath);
    ASSERT_TRUE(WaitFor([&] { return Count(Loader.StdErr(), "no longer matches") >= 2; }, 5000)) << Loader.StdErr();
    std::filesystem::remove(ImagePath);
    ASSERT_TRUE(WaitFor([&] { return Count(Loader.StdErr(), "the file on disk is gone") >= 1; }, 5000)) << Loader.StdErr();
    PlayBox(pty.Master);
    ASSERT_TRUE(WaitForBox(pty.Name, 4)) << Loader.StdErr();
    EXPECT_EQ(StopWith(SIGTERM), 0) << Loader.StdErr();
    const std::string err = Loader.StdErr();
    EXPECT_EQ(Count(err, "norvell-load: " + ImagePath.string() + ": the file on disk no longer matches the image loaded at the start; "
                         "every box still gets the image loaded at the start (sha256 " + Sha + ")\n"), 2) << err;
    EXPECT_EQ(Count(err, ": the file on disk is gone; every box still gets the image loaded at the start (sha256 " + Sha + ")\n"), 1) << err;
    ExpectRecords({{pty.Name, "ok"}, {pty.Name, "ok"}, {pty.Name, "ok"}});
    std::vector<std::string> changes;
    for (const Json& record : ReadAll(LogPath))
        if (record["record"] == "image-changed") {
            changes.push_back(record["message"]);
            EXPECT_EQ(record["sha256"], Sha);
            EXPECT_EQ(record["image"], ImagePath.string());
        }
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].substr(0, 41), "the file on disk no longer matches the im");
    EXPECT_EQ(changes[1], changes[0]);
    EXPECT_EQ(changes[2], "the file on disk is gone; every box still gets the image loaded at the start");
}

// An image too large for memory is held open: rewritten in place, it cannot be
// pinned, and the port takes no new box, as a file fault. The box that comes after it
// (its session opened long before) gets no reply to its start request.
TEST_F(LoadStation, AHeldImageRewrittenInPlaceStopsNewBoxes)
{
    const std::int64_t size = norvell::load::PinnedImage::MemoryLimit + 1;
    std::filesystem::resize_file(ImagePath, static_cast<std::uintmax_t>(size));  // sparse: the first 100000 bytes stay
    Sha = norvell::load::FileSha256(ImagePath.string());
    PtyPair pty;
    ASSERT_NO_FATAL_FAILURE(OneBoxServed(pty));
    {
        std::fstream file(ImagePath, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(10);
        file.put('x');
    }
    ASSERT_TRUE(Send(pty.Master, StartRequest));
    ASSERT_TRUE(Loader.Wait(10000)) << Loader.StdErr();
    EXPECT_TRUE(ReadFromLoader(pty.Master, 1, 500).empty()) << "the box was answered";
    EXPECT_EQ(Loader.ExitCode(), 3) << Loader.StdErr();
    EXPECT_NE(Loader.StdErr().find("] FAILED the image was rewritten on disk since the start and is too large to be kept in memory, so no box "
                                   "is given more of it"),
              std::string::npos)
        << Loader.StdErr();
    EXPECT_EQ(Loader.StdErr().find("every box still gets the image loaded at the start"), std::string::npos) << Loader.StdErr();
    ExpectRecords({{pty.Name, "ok"}, {pty.Name, "file-fault"}});
}

TEST_F(LoadStation, ExpectSha256BothWays)
{
    PtyPair pty;
    LoaderOnly(pty);
    const std::string other(64, '0');
    ASSERT_TRUE(Start({pty.Name}, {"--expect-sha256", other}));
    ASSERT_TRUE(Loader.Wait(10000));
    EXPECT_EQ(Loader.ExitCode(), 3);
    EXPECT_EQ(Loader.StdErr(), "norvell-load: " + ImagePath.string() + " has sha256 " + Sha + ", not the expected " + other + "\n");
    EXPECT_FALSE(std::filesystem::exists(LogPath));
    std::string upper = Sha;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(Start({pty.Name}, {"--expect-sha256", upper}));
    ASSERT_TRUE(WaitForBox(pty.Name, 1)) << Loader.StdErr();
    PlayBox(pty.Master);
    ASSERT_TRUE(WaitForBox(pty.Name, 2)) << Loader.StdErr();
    EXPECT_EQ(StopWith(SIGTERM), 0) << Loader.StdErr();
    ExpectRecords({{pty.Name, "ok"}});
}

// Moved, then removed, the log goes on under its name; a loader killed outright
// and started again leaves every line parsing.
TEST_F(LoadStation, TheLogSurvivesMoveRemoveAndSigkill)
{
    PtyPair pty;
    ASSERT_NO_FATAL_FAILURE(OneBoxServed(pty));
    std::filesystem::rename(LogPath, Dir / "monday.jsonl");
    PlayBox(pty.Master);
    ASSERT_TRUE(WaitForBox(pty.Name, 3)) << Loader.StdErr();
    EXPECT_EQ(ReadLog(Dir / "monday.jsonl").size(), 1u);
    EXPECT_EQ(ReadLog(LogPath).size(), 1u);
    std::filesystem::remove(LogPath);
    PlayBox(pty.Master);
    ASSERT_TRUE(WaitForBox(pty.Name, 4)) << Loader.StdErr();
    EXPECT_EQ(ReadLog(LogPath).size(), 1u);
    ASSERT_TRUE(Send(pty.Master, StartRequest));
    ASSERT_EQ(ReadFromLoader(pty.Master, 4), StartReply);
    StopWith(SIGKILL);
    const Json lastOfTheKilled = ReadAll(LogPath).back();
    // The second run's stderr follows the first's: its box is waited for by its record.
    // A start request sent before it opens the line waits there for it.
    ASSERT_TRUE(Start({pty.Name}));
    PlayBox(pty.Master);
    ASSERT_TRUE(WaitFor([&] { return ReadLog(LogPath).size() == 2; }, 10000)) << Loader.StdErr();
    EXPECT_EQ(StopWith(SIGTERM), 0) << Loader.StdErr();
    EXPECT_EQ(ReadLog(LogPath).size(), 2u);
    // The killed run's end is told before the second run's start and stop.
    const std::vector<Json> all = ReadAll(LogPath);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[1]["record"], "run-unclean-end");
    EXPECT_EQ(all[1]["ended_run"], lastOfTheKilled["run"]);
    EXPECT_EQ(all[1]["last_time"], lastOfTheKilled["time"]);
    EXPECT_EQ(all[1]["last_record"], "box");
    EXPECT_EQ(all[1]["run"], all[2]["run"]);
    EXPECT_EQ(all[2]["record"], "run-start");
    EXPECT_EQ(all[2]["contract"], 1);
}

// Stations that share one log: a run killed outright is told by the first run that
// starts when no other writes the log, once, and never a run that is still going.
TEST_F(LoadStation, ARunThatEndedWithoutItsStopIsToldOnceByTheNext)
{
    PtyPair a, b, c;
    for (PtyPair* line : {&a, &b, &c})
        LoaderOnly(*line);
    // A station of its own on port, serving until it is told to stop.
    const auto start = [&](ChildProcess& loader, const std::string& port) {
        return loader.Start(NORVELL_LOAD, {"--station", "--log", LogPath.string(), "--port", port, ImagePath.string()})
               && WaitFor([&] { return Count(loader.StdErr(), "] Start Downloading") >= 1 || !loader.Running(); }, 10000) && loader.Running();
    };
    const auto stop = [](ChildProcess& loader) {
        loader.Kill(SIGTERM);
        return loader.Wait(10000) && loader.ExitCode() == 0;
    };
    const auto unclean = [&] {
        std::vector<Json> told;
        for (Json& record : ReadAll(LogPath))
            if (record["record"] == "run-unclean-end")
                told.push_back(std::move(record));
        return told;
    };
    ChildProcess killed, going, whileGoing, after, again;
    ASSERT_TRUE(start(killed, a.Name)) << killed.StdErr();
    PlayBox(a.Master);
    ASSERT_TRUE(WaitFor([&] { return ReadLog(LogPath).size() == 1; }, 10000)) << killed.StdErr();
    ASSERT_TRUE(start(going, b.Name)) << going.StdErr();
    killed.Kill(SIGKILL);
    ASSERT_TRUE(killed.Wait(5000));
    // Another station still writes the log: nothing can be told of the killed one yet.
    ASSERT_TRUE(start(whileGoing, c.Name)) << whileGoing.StdErr();
    EXPECT_TRUE(stop(whileGoing)) << whileGoing.StdErr();
    EXPECT_TRUE(unclean().empty());
    EXPECT_TRUE(stop(going)) << going.StdErr();
    // Every writer has ended: the next station tells of the one killed, and only of it.
    const Json killedBox = ReadLog(LogPath).at(0);
    ASSERT_TRUE(start(after, c.Name)) << after.StdErr();
    EXPECT_TRUE(stop(after)) << after.StdErr();
    const std::vector<Json> told = unclean();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0]["ended_run"], killedBox["run"]);
    EXPECT_EQ(told[0]["ended_station"], killedBox["station"]);
    EXPECT_EQ(told[0]["last_time"], killedBox["time"]);
    EXPECT_EQ(told[0]["last_record"], "box");
    // And never again.
    ASSERT_TRUE(start(again, c.Name)) << again.StdErr();
    EXPECT_TRUE(stop(again)) << again.StdErr();
    EXPECT_EQ(unclean().size(), 1u);
    const std::vector<Json> all = ReadAll(LogPath);
    for (std::size_t i = 0; i + 1 < all.size(); ++i)
        if (all[i]["record"] == "run-unclean-end") {
            EXPECT_EQ(all[i + 1]["record"], "run-start") << "told right before the next run's start";
            EXPECT_EQ(all[i + 1]["run"], all[i]["run"]);
        }
}

// With stdout and stderr closed, the log does not take their numbers: the summary
// goes nowhere, and every line of the log is a record.
TEST_F(LoadStation, ClosedStandardStreamsAreNotTheLog)
{
    PtyPair pty;
    LoaderOnly(pty);
    std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" <&- >&- 2>&-", NORVELL_LOAD, "--station", "--log", LogPath.string(),
                                  "--port", pty.Name, ImagePath.string()};
    ASSERT_TRUE(Loader.Start("/bin/sh", args));
    // Nothing to read on stderr: the line is the loader's once it is raw.
    ASSERT_TRUE(WaitFor([&] {
        termios line{};
        return tcgetattr(pty.Master, &line) == 0 && (line.c_lflag & ECHO) == 0;
    }, 10000));
    PlayBox(pty.Master);
    ASSERT_TRUE(WaitFor([&] { return ReadLog(LogPath).size() == 1; }, 10000));
    EXPECT_EQ(StopWith(SIGTERM), 0);
    const std::vector<Json> all = ReadAll(LogPath);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1]["result"], "ok");
    EXPECT_EQ(all[2]["record"], "run-stop");
}

// A full disk: the records wait, stderr says so, and once there is room every record
// reaches the log, each on its own line. Needs a small tmpfs of its own (root).
TEST_F(LoadStation, AFullDiskLosesNoRecord)
{
    const std::filesystem::path filler = Dir / "disk" / "filler";
    if (!FullDisk(filler.parent_path()))
        GTEST_SKIP() << "no tmpfs of the test's own: " << std::strerror(errno);
    std::filesystem::resize_file(filler, std::filesystem::file_size(filler) - 600);  // room for the start, not much more
    PtyPair pty;
    LoaderOnly(pty);
    ASSERT_TRUE(Start({pty.Name}));
    for (int box = 1; box <= 3; ++box) {
        ASSERT_TRUE(WaitForBox(pty.Name, box)) << Loader.StdErr();
        PlayBox(pty.Master);
    }
    ASSERT_TRUE(WaitForBox(pty.Name, 4)) << Loader.StdErr();
    ASSERT_TRUE(WaitFor([&] { return Count(Loader.StdErr(), "could not be written") >= 1; }, 5000)) << Loader.StdErr();
    std::filesystem::remove(filler);
    PlayBox(pty.Master);
    ASSERT_TRUE(WaitForBox(pty.Name, 5)) << Loader.StdErr();
    ASSERT_TRUE(WaitFor([&] { return Count(Loader.StdErr(), "records kept meanwhile") >= 1; }, 5000)) << Loader.StdErr();
    EXPECT_EQ(StopWith(SIGTERM), 0) << Loader.StdErr();
    int boxes = 0, parsed = 0, torn = 0;
    std::ifstream in(LogPath);
    for (std::string line; std::getline(in, line);) {
        const Json record = Json::parse(line, nullptr, false);
        if (record.is_discarded()) {
            ++torn;
            continue;
        }
        ++parsed;
        boxes += record["record"] == "box";
    }
    EXPECT_EQ(boxes, 4) << Loader.StdErr();
    EXPECT_EQ(parsed, 6);
    EXPECT_LE(torn, 1);
}

// A disk that stays full: the records that never reached the log are counted, and
// the exit code says so where no box failed.
TEST_F(LoadStation, RecordsThatNeverReachedTheLogAreExit2)
{
    if (!FullDisk(Dir / "disk"))
        GTEST_SKIP() << "no tmpfs of the test's own: " << std::strerror(errno);
    PtyPair pty;
    ASSERT_NO_FATAL_FAILURE(OneBoxServed(pty));
    EXPECT_EQ(StopWith(SIGTERM), 2) << Loader.StdErr();
    EXPECT_NE(Loader.StdErr().find("norvell-load: 3 records never reached the log " + LogPath.string() + "\n"), std::string::npos)
        << Loader.StdErr();
    EXPECT_EQ(Count(Loader.StdErr(), "could not be written"), 1) << Loader.StdErr();
}

// A name that leads to something other than a regular file, or to the image or the
// port under any of their names, is refused at the start, before any port is opened.
TEST_F(LoadStation, TheLogMustBeARegularFileOfItsOwn)
{
    PtyPair pty;
    LoaderOnly(pty);
    ASSERT_EQ(mkfifo((Dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(ImagePath, Dir / "image-link");
    std::filesystem::create_hard_link(ImagePath, Dir / "image-hard");
    const std::pair<std::string, std::string> cases[] = {
        {(Dir / "fifo").string(), "not a regular file"},
        {"/dev/null", "not a regular file"},
        {pty.Name, "not a regular file"},
        {ImagePath.string(), "it is the image"},
        {(Dir / "image-link").string(), "it is the image"},
        {(Dir / "image-hard").string(), "it is the image"},
    };
    for (const auto& [log, reason] : cases) {
        ChildProcess loader;
        ASSERT_TRUE(loader.Start(NORVELL_LOAD, {"--station", "--log", log, "--port", pty.Name, ImagePath.string()}));
        ASSERT_TRUE(loader.Wait(10000)) << log;
        EXPECT_EQ(loader.ExitCode(), 2) << log;
        EXPECT_EQ(loader.StdErr(), "norvell-load: cannot write the log " + log + ": " + reason + "\n");
    }
    EXPECT_EQ(norvell::load::FileSha256(ImagePath.string()), Sha);
    // The line is as nobody left it: not even raw, it echoes.
    ASSERT_TRUE(Send(pty.Master, StartRequest));
    EXPECT_NE(ReadFromLoader(pty.Master, 4, 300), StartReply);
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

// The station's limits on each port, and the operator's command after each box.
class LoadStationLimits : public LoadStation {
protected:
    // A box whose start request was answered, then a frame that is none: a protocol fault.
    void FailBox(int master)
    {
        ASSERT_TRUE(Send(master, StartRequest));
        ASSERT_EQ(ReadFromLoader(master, 4), StartReply);
        ASSERT_TRUE(Send(master, {2, 3, 0x55}));
    }

    // Nobody holds the line's far end: the loader has let go of it.
    static bool LetGo(int master)
    {
        pollfd fd{master, 0, 0};
        return poll(&fd, 1, 0) == 1 && (fd.revents & POLLHUP) != 0;
    }

    std::vector<Json> RecordsOf(const std::string& kind)
    {
        std::vector<Json> records;
        for (Json& record : ReadAll(LogPath))
            if (record.value("record", "") == kind)
                records.push_back(std::move(record));
        return records;
    }

    // The hook records' results by the box's seq.
    std::map<int, std::string> HookResults()
    {
        std::map<int, std::string> results;
        for (const Json& record : RecordsOf("hook"))
            results[record["seq"].get<int>()] = record["result"].get<std::string>();
        return results;
    }

    // A directory for the commands to write in; they are run there.
    std::string HookDir()
    {
        std::filesystem::create_directories(Dir / "hook");
        return (Dir / "hook").string();
    }

    static std::vector<std::string> LinesOf(const std::filesystem::path& path)
    {
        std::vector<std::string> lines;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Ended: no such process, or one that only waits to be reaped.
    static bool Gone(const std::string& pid)
    {
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string text;
        std::getline(stat, text);
        const std::size_t close = text.rfind(')');
        return text.empty() || (close != std::string::npos && text.compare(close, 3, ") Z") == 0);
    }

    static bool AllGone(const std::vector<std::string>& pids)
    {
        return std::all_of(pids.begin(), pids.end(), Gone);
    }
};

// Each port ends by itself at its limit and lets go of its line while the other goes
// on; the station ends once both have, with 0. An attempt cut short counts, but the
// attempt that cut it, already answered, is served to its end.
TEST_F(LoadStationLimits, MaxBoxesEndsEachPortThenTheStation)
{
    PtyPair a, b;
    LoaderOnly(a);
    LoaderOnly(b);
    ASSERT_TRUE(Start({a.Name, b.Name}, {"--max-boxes", "2"}));
    for (int box = 1; box <= 2; ++box) {
        ASSERT_TRUE(WaitForBox(a.Name, box)) << Loader.StdErr();
        PlayBox(a.Master);
    }
    ASSERT_TRUE(WaitFor([&] { return LetGo(a.Master); }, 10000)) << Loader.StdErr();
    ASSERT_TRUE(WaitForBox(b.Name, 1)) << Loader.StdErr();
    PlayBox(b.Master);
    ASSERT_TRUE(WaitForBox(b.Name, 2)) << Loader.StdErr();
    ASSERT_TRUE(Send(b.Master, StartRequest));
    ASSERT_EQ(ReadFromLoader(b.Master, 4), StartReply);
    ASSERT_TRUE(Send(b.Master, DataRequest(0, 100)));
    ASSERT_EQ(ReadFromLoader(b.Master, 100).size(), 100u);
    PlayBox(b.Master);
    ASSERT_TRUE(WaitFor([&] { return !Loader.Running(); }, 15000)) << Loader.StdErr();
    EXPECT_EQ(Loader.ExitCode(), 0) << Loader.StdErr();
    const std::string err = Loader.StdErr();
    EXPECT_EQ(Count(err, "[" + a.Name + "] Start Downloading"), 2) << "opened again after its limit: " << err;
    for (const std::string& port : {a.Name, b.Name})
        EXPECT_EQ(Count(err, "norvell-load: [" + port + "] stopped: 2 boxes (--max-boxes)\n"), 1) << err;
    EXPECT_NE(err.find("norvell-load: [" + a.Name + "] 2 passed, 0 failed, stopped: 2 boxes\n"), std::string::npos) << err;
    EXPECT_NE(err.find("norvell-load: [" + b.Name + "] 2 passed, 0 failed, 1 abandoned, stopped: 2 boxes\n"), std::string::npos) << err;
    ExpectRecords({{a.Name, "ok"}, {a.Name, "ok"}, {b.Name, "ok"}, {b.Name, "abandoned"}, {b.Name, "ok"}});
    const std::vector<Json> stops = RecordsOf("port-stop");
    ASSERT_EQ(stops.size(), 2u);
    for (std::size_t i = 0; i < stops.size(); ++i) {
        EXPECT_EQ(stops[i]["port"], i == 0 ? a.Name : b.Name);
        EXPECT_EQ(stops[i]["limit"], "--max-boxes");
        EXPECT_EQ(stops[i]["stopped_by"], "2 boxes");
        EXPECT_EQ(stops[i]["passed"], 2);
        EXPECT_EQ(stops[i]["abandoned"], i == 0 ? 0 : 1);
    }
    EXPECT_EQ(ReadAll(LogPath).back()["code"], 0);
}

// A port stops after so many failures in a row: a pass starts the count again, an
// end-only attempt leaves it be. The other port goes on, and the code is the failure's.
TEST_F(LoadStationLimits, MaxFailuresStopsThatPortOnly)
{
    PtyPair a, b;
    LoaderOnly(a);
    LoaderOnly(b);
    ASSERT_TRUE(Start({a.Name, b.Name}, {"--max-failures", "2"}));
    int box = 0;
    const auto next = [&] { return WaitForBox(a.Name, ++box); };
    ASSERT_TRUE(next()) << Loader.StdErr();
    FailBox(a.Master);
    ASSERT_TRUE(next()) << Loader.StdErr();
    PlayBox(a.Master);
    ASSERT_TRUE(next()) << Loader.StdErr();
    FailBox(a.Master);
    ASSERT_TRUE(next()) << Loader.StdErr();
    ASSERT_TRUE(Send(a.Master, EndRequest));
    ASSERT_EQ(ReadFromLoader(a.Master, 8).size(), 8u);
    ASSERT_TRUE(next()) << Loader.StdErr();
    EXPECT_EQ(Count(Loader.StdErr(), "stopped:"), 0) << Loader.StdErr();
    FailBox(a.Master);
    ASSERT_TRUE(WaitFor([&] { return LetGo(a.Master); }, 10000)) << Loader.StdErr();
    ASSERT_TRUE(WaitForBox(b.Name, 1)) << Loader.StdErr();
    PlayBox(b.Master);
    ASSERT_TRUE(WaitForBox(b.Name, 2)) << Loader.StdErr();
    EXPECT_TRUE(LetGo(a.Master));
    EXPECT_EQ(StopWith(SIGTERM), 1) << Loader.StdErr();
    const std::string err = Loader.StdErr();
    EXPECT_EQ(Count(err, "[" + a.Name + "] Start Downloading"), 5) << err;
    EXPECT_EQ(Count(err, "stopped: 2 failures in a row (--max-failures)"), 1) << err;
    EXPECT_EQ(Count(err, "norvell-load: [" + a.Name + "] stopped: 2 failures in a row (--max-failures)\n"), 1) << err;
    EXPECT_NE(err.find("norvell-load: [" + a.Name + "] 1 passed, 3 failed, 1 end-only, stopped: 2 failures in a row: "
                       "Error: Receive Data is invalid\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("norvell-load: [" + b.Name + "] 1 passed, 0 failed\n"), std::string::npos) << err;
    ExpectRecords({{a.Name, "protocol-fault"}, {a.Name, "ok"}, {a.Name, "protocol-fault"}, {a.Name, "end-only"},
                   {a.Name, "protocol-fault"}, {b.Name, "ok"}});
    const std::vector<Json> stops = RecordsOf("port-stop");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0]["port"], a.Name);
    EXPECT_EQ(stops[0]["limit"], "--max-failures");
    EXPECT_EQ(stops[0]["stopped_by"], "2 failures in a row");
    EXPECT_EQ(stops[0]["failed"], 3);
}

// The command runs by the shell after each box with the box's record in its
// environment, one variable a field, beside the loader's own; values never become
// command text. It gets nothing else of the loader's: its input is /dev/null, it holds
// none of the loader's files, and no signal is blocked or ignored for what it starts
// (read by grep of itself: dash blocks every signal of its own while it forks and waits).
TEST_F(LoadStationLimits, OnBoxGetsTheRecordInItsEnvironment)
{
    PtyPair pty;
    LoaderOnly(pty);
    const std::string dir = HookDir();
    const std::string operatorName = "O'Neil \"$(touch pwned)\"; `touch pwned` $HOME\\";
    const std::string command = "cd " + dir + " || exit 9; env > env.$NORVELL_SEQ"
                                "; fds=$(ls -l /proc/$$/fd); echo \"$fds\" > fds.$NORVELL_SEQ"
                                "; grep -E '^Sig(Blk|Ign)' /proc/self/status > signals.$NORVELL_SEQ"
                                "; echo \"label for box $NORVELL_SEQ\"; echo 'to stderr' >&2; touch done.$NORVELL_SEQ";
    // What this test leaves open across exec (a test runner's log) the loader and the
    // command get too: it is not the loader's.
    std::set<std::string> inherited;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        std::error_code ec;
        if (fd > 2 && (fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0)
            inherited.insert(std::filesystem::read_symlink(entry.path(), ec).string());
    }
    // The loader's own input is the image: the command's must not be.
    ASSERT_TRUE(Loader.Start("/bin/sh", {"-c", "exec \"$0\" \"$@\" < " + ImagePath.string(), NORVELL_LOAD, "--station", "--log", LogPath.string(),
                                         "--operator", operatorName, "--on-box", command, "--port", pty.Name, ImagePath.string()}));
    ASSERT_TRUE(WaitForBox(pty.Name, 1)) << Loader.StdErr();
    PlayBox(pty.Master);
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(dir + "/done.1"); }, 10000)) << Loader.StdErr();
    ASSERT_TRUE(WaitForBox(pty.Name, 2)) << Loader.StdErr();
    FailBox(pty.Master);
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(dir + "/done.2"); }, 10000)) << Loader.StdErr();
    ASSERT_TRUE(WaitForBox(pty.Name, 3)) << Loader.StdErr();
    ASSERT_TRUE(WaitFor([&] { return HookResults().size() == 2; }, 10000)) << Loader.StdErr();
    EXPECT_EQ(StopWith(SIGTERM), 1) << Loader.StdErr();
    EXPECT_FALSE(std::filesystem::exists(dir + "/pwned"));
    const std::vector<Json> boxes = ReadLog(LogPath);
    ASSERT_EQ(boxes.size(), 2u);
    for (int seq = 1; seq <= 2; ++seq) {
        std::map<std::string, std::string> environment;
        for (const std::string& line : LinesOf(dir + "/env." + std::to_string(seq)))
            if (const std::size_t equals = line.find('='); equals != std::string::npos)
                environment[line.substr(0, equals)] = line.substr(equals + 1);
        const Json& record = boxes[seq - 1];
        for (const auto& item : record.items()) {
            std::string name = "NORVELL_" + item.key();
            for (char& c : name)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(environment[name], Field(record, item.key())) << name;
        }
        EXPECT_EQ(environment["NORVELL_OPERATOR"], operatorName);
        EXPECT_EQ(environment["NORVELL_RESULT"], seq == 1 ? "ok" : "protocol-fault");
        EXPECT_EQ(environment["NORVELL_SHA256"], Sha);
        EXPECT_EQ(environment["NORVELL_SEQ"], std::to_string(seq));
        EXPECT_EQ(environment["NORVELL_PORT"], pty.Name);
        EXPECT_EQ(environment.count("PATH"), 1u) << "the loader's own environment";

        // The shell's own, as ls -l shows them ("... 0 -> /dev/null"), none redirected meanwhile.
        std::map<std::string, std::string> fds;
        for (const std::string& line : LinesOf(dir + "/fds." + std::to_string(seq)))
            if (const std::size_t arrow = line.find(" -> "); arrow != std::string::npos)
                fds[line.substr(line.rfind(' ', arrow - 1) + 1, arrow - line.rfind(' ', arrow - 1) - 1)] = line.substr(arrow + 4);
        EXPECT_EQ(fds["0"], "/dev/null");
        EXPECT_EQ(fds["1"].rfind("pipe:", 0), 0u) << fds["1"];
        EXPECT_EQ(fds["2"], fds["1"]);
        for (const auto& [fd, target] : fds)
            EXPECT_TRUE(target == "/dev/null" || target.rfind("pipe:", 0) == 0 || inherited.count(target) != 0)
                << "the loader's own file: " << fd << " -> " << target;
        // glibc's own two signals (32 and 33) aside.
        const std::vector<std::string> signals = LinesOf(dir + "/signals." + std::to_string(seq));
        ASSERT_EQ(signals.size(), 2u);
        EXPECT_EQ(signals[0], "SigBlk:\t0000000000000000");
        ASSERT_EQ(signals[1].rfind("SigIgn:\t", 0), 0u) << signals[1];
        EXPECT_EQ(std::stoull(signals[1].substr(8), nullptr, 16) & ~0x180000000ull, 0u) << signals[1];
    }
    const std::string err = Loader.StdErr();
    for (int seq = 1; seq <= 2; ++seq)
        EXPECT_EQ(Count(err, "[" + pty.Name + "] hook: label for box " + std::to_string(seq) + "\n"), 1) << err;
    EXPECT_EQ(Count(err, "[" + pty.Name + "] hook: to stderr\n"), 2) << err;
    EXPECT_EQ(Count(err, "hook for box"), 0) << err;
    for (const Json& hook : RecordsOf("hook")) {
        EXPECT_EQ(hook["port"], pty.Name);
        EXPECT_EQ(hook["result"], "ok");
        EXPECT_EQ(hook["exit_status"], 0);
        EXPECT_EQ(hook["message"], "ended with exit status 0");
    }
}

struct HookCase {
    const char* name;
    std::string command;  // run in a directory of the test's, where it may list the processes it leaves in "pids",
                          // and in "detached" those that left its process group, for the test to end
    const char* result;
    std::string told;   // on stderr after "hook for box N ", or empty
    const char* field;  // in its record
    int value;
    friend void PrintTo(const HookCase& c, std::ostream* os) { *os << c.name; }
};

class LoadStationHookEnds : public LoadStationLimits, public testing::WithParamInterface<HookCase> {};

// However the command ends, its record and stderr say how; the port goes on, and the
// station's code is the boxes' own. What the command leaves running goes with it.
TEST_P(LoadStationHookEnds, AreToldAndThePortGoesOn)
{
    const HookCase& c = GetParam();
    PtyPair pty;
    LoaderOnly(pty);
    const std::string dir = HookDir();
    struct Detached {
        std::string Dir;
        ~Detached()
        {
            for (const std::string& pid : LinesOf(Dir + "/detached"))
                ::kill(std::stoi(pid), SIGKILL);
        }
    } detached{dir};
    ASSERT_TRUE(Start({pty.Name}, {"--on-box", "cd " + dir + " || exit 9; " + c.command}));
    for (int box = 1; box <= 2; ++box) {
        ASSERT_TRUE(WaitForBox(pty.Name, box)) << Loader.StdErr();
        PlayBox(pty.Master);
        ASSERT_TRUE(WaitFor([&] { return HookResults().size() == static_cast<std::size_t>(box); }, 10000)) << Loader.StdErr();
    }
    ASSERT_TRUE(WaitForBox(pty.Name, 3)) << Loader.StdErr();
    EXPECT_EQ(StopWith(SIGTERM), 0) << Loader.StdErr();
    const std::string err = Loader.StdErr();
    for (int box = 1; box <= 2; ++box)
        EXPECT_EQ(Count(err, "norvell-load: [" + pty.Name + "] hook for box " + std::to_string(box) + " " + c.told + "\n"), c.told.empty() ? 0 : 1)
            << err;
    EXPECT_EQ(Count(err, "hook for box"), c.told.empty() ? 0 : 2) << err;
    ExpectRecords({{pty.Name, "ok"}, {pty.Name, "ok"}});
    for (const Json& hook : RecordsOf("hook")) {
        EXPECT_EQ(hook["result"], c.result) << hook.dump();
        EXPECT_EQ(hook[c.field], c.value) << hook.dump();
    }
    const std::vector<std::string> pids = LinesOf(dir + "/pids");
    EXPECT_TRUE(WaitFor([&] { return AllGone(pids); }, 5000));
    for (const std::string& pid : LinesOf(dir + "/detached"))
        EXPECT_FALSE(Gone(pid)) << "out of the loader's reach, and left alone";
}

INSTANTIATE_TEST_SUITE_P(
    Commands, LoadStationHookEnds,
    testing::Values(HookCase{"ExitStatus", "echo failing; exit 3", "failed", "failed with exit status 3", "exit_status", 3},
                    HookCase{"Signal", "kill -TERM $$", "failed", "was ended by signal 15", "signal", 15},
                    HookCase{"NoSuchCommand", "no-such-command-here", "failed", "failed with exit status 127", "exit_status", 127},
                    HookCase{"LeavesAProcessBehind", "sleep 600 >/dev/null 2>&1 & echo $! >> pids", "ok", "", "exit_status", 0},
                    // Under the default time limit: a run that waited for the output's end would time out long after the test.
                    HookCase{"LeavesItsOutputToADetachedProcess",
                             "setsid sh -c 'echo $$ >> detached; exec sleep 600' & sleep 600 & echo $! >> pids"
                             "; until [ \"$(wc -l < detached 2>/dev/null)\" = $NORVELL_SEQ ]; do sleep 0.01; done",
                             "ok", "", "exit_status", 0}),
    [](const testing::TestParamInfo<HookCase>& info) { return std::string(info.param.name); });

// A command that hangs is killed at its limit with what it started, while its port
// serves the next boxes. Their commands wait their turn, four of them, and the next
// is not run. A signal ends the station; a second one, the commands still running.
TEST_F(LoadStationLimits, AHangingHookIsKilledAndThePortGoesOn)
{
    PtyPair pty;
    LoaderOnly(pty);
    const std::string dir = HookDir();
    ASSERT_TRUE(Start({pty.Name}, {"--on-box-timeout", "3", "--on-box", "cd " + dir + " || exit 9; echo $$ >> pids; sleep 600 & echo $! >> pids; wait"}));
    ASSERT_TRUE(WaitForBox(pty.Name, 1)) << Loader.StdErr();
    PlayBox(pty.Master);
    ASSERT_TRUE(WaitFor([&] { return LinesOf(dir + "/pids").size() == 2; }, 10000)) << Loader.StdErr();
    const std::vector<std::string> first = LinesOf(dir + "/pids");
    for (int box = 2; box <= 6; ++box) {
        ASSERT_TRUE(WaitForBox(pty.Name, box)) << Loader.StdErr();
        PlayBox(pty.Master);
    }
    ASSERT_TRUE(WaitForBox(pty.Name, 7)) << Loader.StdErr();
    EXPECT_FALSE(Gone(first[0]) || Gone(first[1])) << "the boxes were served while the first command ran";
    EXPECT_EQ(Count(Loader.StdErr(), "] hook for box 6 was not run: 4 of this port's hooks were waiting already\n"), 1) << Loader.StdErr();
    ASSERT_TRUE(WaitFor([&] { return Count(Loader.StdErr(), "] hook for box 1 timed out after 3 s and was killed with all it started\n") == 1; }, 10000))
        << Loader.StdErr();
    EXPECT_TRUE(WaitFor([&] { return AllGone(first); }, 5000));
    ASSERT_TRUE(WaitFor([&] { return LinesOf(dir + "/pids").size() == 4; }, 10000)) << Loader.StdErr();
    Loader.Kill(SIGTERM);
    ASSERT_TRUE(WaitFor([&] { return Count(Loader.StdErr(), "norvell-load: waiting for 4 hooks to end, at most ") == 1; }, 10000))
        << Loader.StdErr();
    Loader.Kill(SIGTERM);
    ASSERT_TRUE(Loader.Wait(5000)) << Loader.StdErr();
    EXPECT_EQ(Loader.ExitCode(), 0) << Loader.StdErr();
    EXPECT_TRUE(WaitFor([&] { return AllGone(LinesOf(dir + "/pids")); }, 5000));
    EXPECT_EQ(HookResults(), (std::map<int, std::string>{{1, "timed-out"}, {2, "killed"}, {3, "not-run"}, {4, "not-run"}, {5, "not-run"}, {6, "not-run"}}));
    EXPECT_EQ(Count(Loader.StdErr(), "] hook for box 3 was not run: the loader was told to end at once\n"), 1) << Loader.StdErr();
    ExpectRecords(std::vector<std::pair<std::string, std::string>>(6, {pty.Name, "ok"}));
}

// A signal in the middle of a box ends the station within 5 s, whatever its hooks
// do: the one still running is killed when the stop's time is up, the one waiting
// behind it is never started then, and the box the signal cut gets no command.
TEST_F(LoadStationLimits, ASignalMidBoxEndsWithinFiveSeconds)
{
    PtyPair pty;
    LoaderOnly(pty);
    const std::string dir = HookDir();
    ASSERT_TRUE(Start({pty.Name}, {"--on-box", "cd " + dir + " || exit 9; echo $$ >> pids; sleep 600 & echo $! >> pids; wait"}));
    ASSERT_TRUE(WaitForBox(pty.Name, 1)) << Loader.StdErr();
    PlayBox(pty.Master);
    ASSERT_TRUE(WaitFor([&] { return LinesOf(dir + "/pids").size() == 2; }, 10000)) << Loader.StdErr();
    ASSERT_TRUE(WaitForBox(pty.Name, 2)) << Loader.StdErr();
    PlayBox(pty.Master);  // its command waits behind the first
    ASSERT_TRUE(WaitForBox(pty.Name, 3)) << Loader.StdErr();
    ASSERT_TRUE(Send(pty.Master, StartRequest));
    ASSERT_EQ(ReadFromLoader(pty.Master, 4), StartReply);
    ASSERT_TRUE(Send(pty.Master, DataRequest(0, 32768)));
    ASSERT_EQ(ReadFromLoader(pty.Master, 1000).size(), 1000u);
    const auto signalled = std::chrono::steady_clock::now();
    Loader.Kill(SIGINT);
    ASSERT_TRUE(Loader.Wait(15000)) << Loader.StdErr();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    EXPECT_LT(seconds, 5.0) << Loader.StdErr();
    EXPECT_EQ(Loader.ExitCode(), 130) << Loader.StdErr();
    EXPECT_TRUE(WaitFor([&] { return AllGone(LinesOf(dir + "/pids")); }, 5000));
    EXPECT_EQ(HookResults(), (std::map<int, std::string>{{1, "killed"}, {2, "not-run"}, {3, "not-run"}}));
    const std::string err = Loader.StdErr();
    EXPECT_EQ(Count(err, "] hook for box 1 was killed with all it started: the loader was stopping\n"), 1) << err;
    EXPECT_EQ(Count(err, "] hook for box 2 was not run: the loader was stopping\n"), 1) << err;
    EXPECT_EQ(Count(err, "] hook for box 3 was not run: its box was cut short by the loader's stop\n"), 1) << err;
    ExpectRecords({{pty.Name, "ok"}, {pty.Name, "ok"}, {pty.Name, "stopped"}});
    EXPECT_EQ(ReadAll(LogPath).back()["record"], "run-stop");
}

// The station ended by its limit waits for the command still running, up to its time
// limit, then kills it: the loader never leaves it behind, nor waits for ever.
TEST_F(LoadStationLimits, TheEndWaitsForTheHookUpToItsLimit)
{
    PtyPair pty;
    LoaderOnly(pty);
    const std::string dir = HookDir();
    // 3 s: on a busy machine the command must have written both its pids, and the port
    // have finished, before its limit is up.
    ASSERT_TRUE(Start({pty.Name}, {"--max-boxes", "1", "--on-box-timeout", "3",
                                   "--on-box", "cd " + dir + " || exit 9; echo $$ >> pids; sleep 600 & echo $! >> pids; wait"}));
    ASSERT_TRUE(WaitForBox(pty.Name, 1)) << Loader.StdErr();
    PlayBox(pty.Master);
    ASSERT_TRUE(WaitFor([&] { return !Loader.Running(); }, 15000)) << Loader.StdErr();
    EXPECT_EQ(Loader.ExitCode(), 0) << Loader.StdErr();
    const std::string err = Loader.StdErr();
    // What is left of the command's limit when the port has finished, rounded up.
    EXPECT_TRUE(std::regex_search(err, std::regex("norvell-load: waiting for 1 hook to end, at most [123] s \\(a signal ends them now\\)\n")))
        << err;
    EXPECT_EQ(Count(err, "waiting for"), 1) << err;
    EXPECT_EQ(Count(err, "] hook for box 1 timed out after 3 s and was killed with all it started\n"), 1) << err;
    EXPECT_EQ(HookResults(), (std::map<int, std::string>{{1, "timed-out"}}));
    const std::vector<std::string> pids = LinesOf(dir + "/pids");
    EXPECT_EQ(pids.size(), 2u);
    EXPECT_TRUE(WaitFor([&] { return AllGone(pids); }, 5000));
    // The hook's record comes before the run's end.
    EXPECT_EQ(ReadAll(LogPath).back()["record"], "run-stop");
}

}  // namespace
