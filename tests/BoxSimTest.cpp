// The box simulator as a judge: it must fail a loader that does anything the box
// would not accept, and refuse to run on options that would make its verdict wrong.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "BoxSimProcess.h"
#include "TempDir.h"
#include "protocol/ClockStamp.h"
#include "platform/SystemClock.h"

using namespace norvell;
using namespace norvell::test;

namespace {

// Reads exactly n bytes from a blocking descriptor, or fewer at its end.
std::vector<std::uint8_t> ReadExactly(int fd, std::size_t n)
{
    std::vector<std::uint8_t> got(n);
    std::size_t done = 0;
    for (ssize_t r; done < n && (r = read(fd, got.data() + done, n - done)) > 0;)
        done += static_cast<std::size_t>(r);
    got.resize(done);
    return got;
}

void WriteAll(int fd, const std::uint8_t* data, std::size_t n)
{
    for (ssize_t w; n > 0 && (w = write(fd, data, n)) > 0; data += w, n -= static_cast<std::size_t>(w)) {
    }
}

// A loader written out in the test: serves the image and stamps the end correctly,
// but answers, lateMs later, what it must not: a bad frame as if it were a start
// request, a request past the end with zeros, and after the clock stamp the
// trailer. A negative lateMs answers none of them.
// The loader's opening of the line: raw, at 115200.
int OpenAsLoader(const std::string& pty)
{
    const int fd = open(pty.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return fd;
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    cfsetspeed(&tio, B115200);
    tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

// With reopen, the trailer comes after the line was let go and opened again.
void PlayLoader(const std::string& pty, const std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& trailer, int lateMs,
                bool reopen = false)
{
    int fd = OpenAsLoader(pty);
    ASSERT_GE(fd, 0);
    const auto late = [&](const std::vector<std::uint8_t>& answer) {
        if (lateMs < 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
        WriteAll(fd, answer.data(), answer.size());
    };
    for (;;) {
        const auto frame = ReadExactly(fd, 3);
        if (frame.size() < 3)
            break;  // the simulator has given its verdict and closed the line
        if (frame[1] == 0x01) {
            const std::vector<std::uint8_t> reply = {0x02, 0x01, 0x0A, 0x03};
            if (frame[2] == 0x03)
                WriteAll(fd, reply.data(), reply.size());
            else
                late(reply);
        } else if (frame[1] == 0x02) {
            const auto rest = ReadExactly(fd, 6);
            ASSERT_EQ(rest.size(), 6u);
            const std::size_t length = frame[2] | rest[0] << 8;
            const std::size_t offset = rest[1] | rest[2] << 8 | rest[3] << 16 | static_cast<std::size_t>(rest[4]) << 24;
            if (offset + length > image.size())
                late(std::vector<std::uint8_t>(length));
            else
                WriteAll(fd, image.data() + offset, length);
        } else {
            SystemClock clock;
            const ClockStampBytes stamp = ClockStamp(clock);
            WriteAll(fd, stamp.data(), stamp.size());
            if (reopen) {
                close(fd);
                fd = OpenAsLoader(pty);
                ASSERT_GE(fd, 0);
            }
            if (!trailer.empty())
                late(trailer);
        }
    }
    close(fd);
}

// The judge listens long enough: a loader that answers what it must not, even a
// second late, fails; one that keeps silent passes.
TEST(BoxSimJudge, FailsALoaderThatAnswersWhatItMustNot)
{
    TempDir dir;
    const auto image = RandomBytes(10000, 4);
    WriteFile(dir / "image.sdl", image);
    SystemClock clock;
    const ClockStampBytes stamp = ClockStamp(clock);
    const std::vector<std::uint8_t> none;
    const struct {
        const char* name;
        Args args;
        std::vector<std::uint8_t> trailer;
        int lateMs;
        const char* verdict;  // null: passes
        bool reopen = false;
    } cases[] = {
        {"nothing more", {}, none, 0, nullptr},
        {"a second stamp", {}, {stamp.begin(), stamp.end()}, 0, "after its clock stamp"},
        {"one stray byte", {}, {0x00}, 0, "after its clock stamp"},
        {"one stray byte a second later", {}, {0x00}, 1000, "after its clock stamp"},
        {"a second stamp after a re-open", {}, {stamp.begin(), stamp.end()}, 0, "after its clock stamp", true},
        {"a second stamp a second after a re-open", {}, {stamp.begin(), stamp.end()}, 1000, "after its clock stamp", true},
        {"nothing after a re-open", {}, none, 0, nullptr, true},
        {"a bad frame left alone", {"--fault", "bad-frame"}, none, -1, nullptr},
        {"a bad frame answered late", {"--fault", "bad-frame"}, none, 700, "a bad frame"},
        {"a request past the end refused", {"--fault", "past-end"}, none, -1, nullptr},
        {"a request past the end answered late", {"--fault", "past-end"}, none, 700, "a request past the end"},
    };
    for (const auto& c : cases) {
        BoxSimProcess sim;
        Args args = {"--block", "4096"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_TRUE(sim.Start((dir / "image.sdl").string(), args));
        PlayLoader(sim.Pty, image, c.trailer, c.lateMs, c.reopen);
        sim.Finish(10000);
        EXPECT_EQ(sim.ExitCode() == 0, c.verdict == nullptr) << c.name << ": " << sim.Output;
        if (c.verdict) {
            EXPECT_TRUE(sim.Said(c.verdict)) << c.name << ": " << sim.Output;
        }
    }
}

// Refused before any line is opened, with the reason; a 5 GB image is refused from
// its size, without reading it into memory first.
TEST(BoxSimJudge, RefusesOptionsThatWouldMakeItsVerdictWrong)
{
    TempDir dir;
    WriteFile(dir / "small.sdl", RandomBytes(1000));
    const std::string small = (dir / "small.sdl").string();
    const auto huge = dir / "huge.sdl";
    WriteFile(huge, {});
    std::filesystem::resize_file(huge, 5'000'000'000);  // sparse: no disk used
    const auto over4GiB = dir / "over.sdl";
    WriteFile(over4GiB, {});
    std::filesystem::resize_file(over4GiB, (std::uintmax_t{1} << 32) + 1);
    const struct {
        Args args;
        const char* reason;
    } cases[] = {
        {{small, "--fault", "vanish", "--vanish-after", "1001"}, "--vanish-after must be between 0 and"},
        {{small, "--fault", "vanish", "--vanish-after", "-1"}, "--vanish-after must be between 0 and"},
        {{small, "--vanish-after", "10"}, "--vanish-after needs --fault vanish"},
        {{small, "--baud", "-9600"}, "--baud must not be negative"},
        {{small, "--fault", "too-long"}, "--fault too-long needs an image of at least 32771 bytes"},
        {{huge.string()}, "image too large for 32-bit offsets (over 4 GiB)"},
        {{over4GiB.string()}, "image too large for 32-bit offsets (over 4 GiB)"},
        {{small, "--boxes", "3", "--fault-box", "2"}, "--fault-box needs --fault"},
        {{small, "--boxes", "3", "--fault", "bad-frame", "--fault-box", "4"}, "--fault-box must be between 1 and --boxes"},
        {{small, "--boxes", "3", "--fault", "vanish", "--vanish-after", "10"}, "--fault vanish with --boxes needs --fault-box 3"},
        {{small, "--lines", "2", "--device", "/dev/null"}, "--lines needs pseudo-terminals"},
    };
    for (const auto& c : cases) {
        ChildProcess p;
        ASSERT_TRUE(p.Start(NORVELL_BOXSIM, c.args));
        ASSERT_TRUE(p.Wait(5000)) << c.reason;
        EXPECT_EQ(p.ExitCode(), 2) << c.reason;
        const std::string out = p.StdOut();
        EXPECT_NE(out.find(std::string("boxsim: FAIL ") + c.reason), std::string::npos) << out;
        EXPECT_EQ(out.find("PTY "), std::string::npos) << out;
    }
}

// The edge of the 4 GiB limit: an image of exactly 4 GiB has every byte within a
// 32-bit offset, and is played (mapped, not read: here no loader comes).
TEST(BoxSimJudge, AnImageOfExactly4GiBIsPlayed)
{
    TempDir dir;
    const auto edge = dir / "edge.sdl";
    WriteFile(edge, {});
    std::filesystem::resize_file(edge, std::uintmax_t{1} << 32);
    BoxSimProcess sim;
    ASSERT_TRUE(sim.Start(edge.string(), {"--wait-loader", "1"})) << sim.Output;
    ASSERT_TRUE(sim.Finish(10000));
    EXPECT_EQ(sim.ExitCode(), 1) << sim.Output;
    EXPECT_TRUE(sim.Said("boxsim: FAIL the loader never opened the line")) << sim.Output;
}

// Usage errors exit 2, as --help says, whatever kind of error the parser saw.
TEST(BoxSimJudge, UsageErrorsExit2)
{
    TempDir dir;
    WriteFile(dir / "small.sdl", RandomBytes(10));
    const Args cases[] = {
        {(dir / "small.sdl").string(), "--block", "0"},
        // Limits that no sound loader can meet would play a box and then fail the loader.
        {(dir / "small.sdl").string(), "--reply-timeout-ms", "0"},
        {(dir / "small.sdl").string(), "--reply-timeout-ms", "-1"},
        {(dir / "small.sdl").string(), "--wait-loader", "-1"},
        {(dir / "small.sdl").string(), "--wait-loader", "0"},
        {(dir / "small.sdl").string(), "--bogus"},
        {(dir / "small.sdl").string(), "extra"},
        {(dir / "missing.sdl").string()},
        {},
    };
    for (const Args& args : cases) {
        ChildProcess p;
        ASSERT_TRUE(p.Start(NORVELL_BOXSIM, args));
        ASSERT_TRUE(p.Wait(5000));
        EXPECT_EQ(p.ExitCode(), 2) << (args.size() > 1 ? args[1] : "") << p.StdErr();
        EXPECT_EQ(p.StdOut().find("PTY "), std::string::npos) << p.StdOut();
        if (args.size() > 2) {  // an option's value: the option is named
            EXPECT_NE(p.StdErr().find(args[1]), std::string::npos) << p.StdErr();
        }
    }
}

// A loader that lets the line go and opens it again at once, box after box: the
// simulator sees each new opening, however quick, and never waits for ever.
TEST(BoxSimBoxes, AQuickReopenIsNeverMissed)
{
    TempDir dir;
    WriteFile(dir / "image.sdl", RandomBytes(100, 8));
    const int boxes = 400;  // each box waits 0.1 s after the verdict before its start request
    BoxSimProcess sim;
    ASSERT_TRUE(sim.Start((dir / "image.sdl").string(), {"--boxes", std::to_string(boxes), "--wait-loader", "5"}));
    int fd = OpenAsLoader(sim.Pty);
    ASSERT_GE(fd, 0);
    int served = 0;
    for (; served < boxes; ++served) {
        if (ReadExactly(fd, 3).size() < 3)
            break;
        const std::vector<std::uint8_t> wrong = {0x02, 0x01, 0x0B, 0x03};  // a wrong reply: the box fails at once
        WriteAll(fd, wrong.data(), wrong.size());
        if (served + 1 == boxes)
            break;
        close(fd);
        fd = OpenAsLoader(sim.Pty);
        ASSERT_GE(fd, 0);
    }
    ++served;
    close(fd);
    ASSERT_TRUE(sim.Finish(20000)) << sim.Output;
    EXPECT_EQ(served, boxes) << sim.Output;
    EXPECT_FALSE(sim.Said("never opened the line")) << sim.Output;
    EXPECT_TRUE(sim.Said("boxsim: FAIL " + std::to_string(boxes) + " of " + std::to_string(boxes) + " boxes failed")) << sim.Output;
}

// Boxes in a row on one line whose loader stays (a station): each box is judged on
// its own, so a loader that answers box 2's past-end request fails box 2 alone.
TEST(BoxSimBoxes, EachBoxHasItsOwnVerdict)
{
    TempDir dir;
    const auto image = RandomBytes(10000, 5);
    WriteFile(dir / "image.sdl", image);
    const struct {
        const char* name;
        int lateMs;
        std::vector<std::string> verdicts;
        int exitCode;
    } cases[] = {
        {"refused as it must be", -1,
         {"box 1/3 OK 10000 bytes", "box 2/3 OK loader refused the request past the end", "box 3/3 OK 10000 bytes",
          "boxsim: 3 of 3 boxes OK"},
         0},
        {"answered late", 700,
         {"box 1/3 OK 10000 bytes", "box 2/3 FAIL loader answered a request past the end", "box 3/3 OK 10000 bytes",
          "boxsim: FAIL 1 of 3 boxes failed"},
         1},
    };
    for (const auto& c : cases) {
        BoxSimProcess sim;
        ASSERT_TRUE(sim.Start((dir / "image.sdl").string(), {"--boxes", "3", "--fault", "past-end", "--fault-box", "2"}));
        PlayLoader(sim.Pty, image, {}, c.lateMs);
        ASSERT_TRUE(sim.Finish(30000)) << c.name << ": " << sim.Output;
        EXPECT_EQ(sim.ExitCode(), c.exitCode) << c.name << ": " << sim.Output;
        for (const auto& v : c.verdicts)
            EXPECT_TRUE(sim.Said(v)) << c.name << ": " << v << "\n" << sim.Output;
    }
}

// The real loader, run once per box: each run lets the line go at its end and the
// next opens it again; the box that sends a bad frame passes because the loader
// stops at it, and its run fails.
TEST(BoxSimBoxes, ThreeLoaderRunsOnOnePseudoTerminal)
{
    TempDir dir;
    WriteFile(dir / "image.sdl", RandomBytes(50000, 6));
    BoxSimProcess sim;
    ASSERT_TRUE(sim.Start((dir / "image.sdl").string(), {"--boxes", "3", "--fault", "bad-frame", "--fault-box", "2"}));
    for (int box = 1; box <= 3; ++box) {
        ChildProcess loader;
        ASSERT_TRUE(loader.Start(NORVELL_LOAD, {"--quiet", "--timeout", "20", "--port", sim.Pty, (dir / "image.sdl").string()}));
        ASSERT_TRUE(loader.Wait(30000)) << "box " << box;
        EXPECT_EQ(loader.ExitCode() == 0, box != 2) << "box " << box << ": " << loader.StdOut() << loader.StdErr();
        // Its verdict comes after the silence that follows the box's last word.
        std::string line;
        ASSERT_TRUE(sim.Process.ReadLine(line, 10000)) << "box " << box << ": " << sim.Process.StdOut() << " exit " << sim.Process.ExitCode();
        const std::string head = "boxsim: box " + std::to_string(box) + "/3 OK";
        EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    }
    ASSERT_TRUE(sim.Finish(10000)) << sim.Output;
    EXPECT_EQ(sim.ExitCode(), 0) << sim.Output;
    EXPECT_TRUE(sim.Said("boxsim: 3 of 3 boxes OK")) << sim.Output;
}

// Three lines from one simulator, loaded by one loader with three ports: each line
// prints its pseudo-terminal first and its own verdict at its end, and each keeps
// its own pace.
TEST(BoxSimLines, ThreeLinesOneLoader)
{
    TempDir dir;
    WriteFile(dir / "image.sdl", RandomBytes(46080, 7));  // 4 s of line at 115200: more than the silence after it
    ChildProcess sim;
    ASSERT_TRUE(sim.Start(NORVELL_BOXSIM, {(dir / "image.sdl").string(), "--lines", "3", "--baud", "115200", "--block", "4096"}));
    std::vector<std::string> ptys;
    for (std::string line; ptys.size() < 3 && sim.ReadLine(line, 5000);) {
        ASSERT_EQ(line.rfind("PTY /dev/pts/", 0), 0u) << line;
        ptys.push_back(line.substr(4));
    }
    ASSERT_EQ(ptys.size(), 3u);
    ChildProcess loader;
    ASSERT_TRUE(loader.Start(NORVELL_LOAD, {"--quiet", "--timeout", "20", "--port", ptys[0], "--port", ptys[1], "--port", ptys[2],
                                            (dir / "image.sdl").string()}));
    ASSERT_TRUE(loader.Wait(60000));
    EXPECT_EQ(loader.ExitCode(), 0) << loader.StdOut() << loader.StdErr();
    ASSERT_TRUE(sim.Wait(20000));
    EXPECT_EQ(sim.ExitCode(), 0);
    const std::string out = sim.StdOut();
    for (const auto& pty : ptys) {
        const auto at = out.find("boxsim: " + pty + " OK 46080 bytes in 12 blocks, ");
        ASSERT_NE(at, std::string::npos) << pty << "\n" << out;
        // No line may deliver faster than its wire: 46080 bytes take 4 s at 115200.
        const double seconds = std::stod(out.substr(out.find("blocks, ", at) + 8));
        EXPECT_GE(seconds, 4.0) << pty << "\n" << out;
    }
    EXPECT_NE(out.find("boxsim: 3 of 3 lines OK"), std::string::npos) << out;
}

// A line whose box fails fails the run, and the others still pass: the verdict is
// per line.
TEST(BoxSimLines, AFailedLineFailsOnlyItself)
{
    TempDir dir;
    const auto image = RandomBytes(10000, 8);
    WriteFile(dir / "image.sdl", image);
    ChildProcess sim;
    ASSERT_TRUE(sim.Start(NORVELL_BOXSIM, {(dir / "image.sdl").string(), "--lines", "2", "--boxes", "2", "--wait-loader", "3"}));
    std::vector<std::string> ptys;
    for (std::string line; ptys.size() < 2 && sim.ReadLine(line, 5000);)
        ptys.push_back(line.substr(4));
    ASSERT_EQ(ptys.size(), 2u);
    // The first line gets a loader for both its boxes; the second none at all.
    PlayLoader(ptys[0], image, {}, -1);
    ASSERT_TRUE(sim.Wait(20000));
    EXPECT_EQ(sim.ExitCode(), 1);
    const std::string out = sim.StdOut();
    for (const std::string& expected : {"boxsim: " + ptys[0] + " box 1/2 OK", "boxsim: " + ptys[0] + " box 2/2 OK",
                                       "boxsim: " + ptys[0] + " OK 2 of 2 boxes", "boxsim: " + ptys[1] + " box 1/2 FAIL the loader never opened",
                                       "boxsim: " + ptys[1] + " FAIL 2 of 2 boxes failed", std::string("boxsim: FAIL 1 of 2 lines failed")})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
}

}  // namespace
