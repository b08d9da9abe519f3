// norvell-load as a script would run it, against the box simulator on pseudo-terminals.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <csignal>
#include <regex>
#include <sstream>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BoxSimProcess.h"
#include "PtyPair.h"
#include "RefusedPort.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "TestedLoader.h"

using namespace norvell::test;

namespace {

struct LoaderRun {
    int exitCode = -1;
    std::string out, err;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
long Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }
std::vector<std::string> Rows(const std::string& text)
{
    std::vector<std::string> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            rows.push_back(line);
    return rows;
}
bool StartsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }
// The loader's lines with Unix line ends, whichever system wrote them.
std::string Lf(std::string text)
{
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;)
        text.erase(at, 1);
    return text;
}
int Occurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// Runs the loader to its end while the simulators (already started) play the boxes.
// program, when given, is run in place of the loader (a shell that starts it elsewhere).
LoaderRun RunLoader(const Args& args, int timeoutMs = 30000, const std::function<void(ChildProcess&)>& during = {},
                    const char* program = nullptr)
{
    ChildProcess p;
    EXPECT_TRUE(program ? p.Start(program, args) : TestedLoader::Start(p, args));
    if (during)
        during(p);
    EXPECT_TRUE(WaitFor([&] { return !p.Running(); }, timeoutMs)) << "loader did not finish";
    if (p.Running()) {
        p.Kill(SIGKILL);
        p.Wait(2000);
    }
    LoaderRun r;
    r.exitCode = p.ExitCode();
    r.out = p.StdOut();
    r.err = p.StdErr();
    return r;
}

// Runs the loader to its end with its standard error on a terminal that many columns
// wide; err is all that the terminal was sent, out the standard output. during, when
// given, is shown the terminal's text so far each time more has come. The terminal is
// read without blocking: a loader that falls silent still meets the time limit.
LoaderRun RunOnTerminal(const Args& args, unsigned short columns, int timeoutMs,
                        const std::function<void(const std::string&)>& during = {})
{
    LoaderRun r;
    PtyPair terminal;
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 24;
    EXPECT_EQ(ioctl(terminal.Slave, TIOCSWINSZ, &size), 0);
    fcntl(terminal.Master, F_SETFL, O_NONBLOCK);
    ChildProcess p;
    p.StdErrTo = terminal.Slave;
    if (!TestedLoader::Start(p, args)) {
        ADD_FAILURE() << "the loader did not start";
        return r;
    }
    terminal.CloseSlave();
    const auto take = [&] {
        char buf[4096];
        bool more = false;
        for (ssize_t n; (n = read(terminal.Master, buf, sizeof buf)) > 0; more = true)
            r.err.append(buf, static_cast<std::size_t>(n));
        if (more && during)
            during(r.err);
    };
    EXPECT_TRUE(WaitFor([&] {
        take();
        return !p.Running();
    }, timeoutMs)) << "the loader did not finish: " << r.err;
    take();
    r.exitCode = p.ExitCode();
    r.out = p.StdOut();
    return r;
}

class LoadCli : public testing::Test {
protected:
    void SetUp() override { WriteFile(Image, RandomBytes(100000, 11)); }
    std::string ImagePath() const { return TestedLoader::Path(Image); }
    TempDir Dir;
    std::filesystem::path Image = Dir / "image.sdl";
};

struct CliCase {
    const char* name;
    Args simArgs;
    int exitCode;
    std::string message;
    friend void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }
};

class LoadCliTable : public LoadCli, public testing::WithParamInterface<CliCase> {};

TEST_P(LoadCliTable, ExitCodeAndMessage)
{
    const CliCase& c = GetParam();
    BoxSimProcess sim;
    ASSERT_TRUE(sim.Start(Image.string(), c.simArgs));
    const LoaderRun r = RunLoader({"--port", TestedLoader::Port(sim.Pty), ImagePath()});
    sim.Finish(10000);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_TRUE(Has(r.err, c.message)) << r.err;
    EXPECT_EQ(sim.ExitCode(), 0) << sim.Output;
    // A log stays short: no more than a line per status and per 10 %.
    EXPECT_LT(Lines(r.err), 25) << r.err;
    EXPECT_EQ(Occurrences(r.err, " bytes sha256 "), 1) << "the image's hash once: " << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, LoadCliTable,
    testing::Values(CliCase{"Success", {"--block", "4096", "--plan", "shuffled"}, 0, "Success downloading! 100012 bytes"},
                    CliCase{"PacedAt115200", {"--baud", "115200", "--block", "32770"}, 0, "Success downloading! 100012 bytes"},
                    CliCase{"BadFrame", {"--fault", "bad-frame"}, 1, "Error: Receive Data is invalid"},
                    CliCase{"PastEnd", {"--fault", "past-end"}, 1, "Error: File size over"},
                    CliCase{"TooLong", {"--fault", "too-long", "--block", "32770"}, 1, "Error: Can't send data"},
                    CliCase{"Vanished", {"--fault", "vanish", "--vanish-after", "50000", "--block", "32770"}, 4,
                            " error (Error: "}),
    [](const testing::TestParamInfo<CliCase>& info) { return std::string(info.param.name); });

TEST_F(LoadCli, FileAndPortErrorsBeforeAnythingIsSent)
{
    LoaderRun r = RunLoader({"--port", "/dev/null", TestedLoader::Path(Dir / "gone.sdl")});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(Has(r.err, "File not found")) << r.err;

    // A folder given for the image keeps the runtime's words, and a line says what they
    // mean, on both systems.
    std::filesystem::create_directory(Dir / "images");
    const std::string folder = TestedLoader::Path(Dir / "images");
    r = RunLoader({"--port", "/dev/null", folder});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(Lf(r.err), "norvell-load: " + folder + ": File access denied\nnorvell-load: " + folder
                             + " is a directory, not an image file\n");

    r = RunLoader({"--port", TestedLoader::Path(Dir / "no-tty"), ImagePath()});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(Has(r.err, "Error accessing Communication port.. Please check your Comm. port. (Error: 2)")) << r.err;

    if (TestedLoader::Windows())
        return;
    // A device that is no terminal says so, not that it is busy.
    for (const char* device : {"/dev/null", "/dev/zero"}) {
        r = RunLoader({"--port", device, ImagePath()});
        EXPECT_EQ(r.exitCode, 4);
        EXPECT_TRUE(Has(r.err, "Error updating DataControlBlock (Error: 25)")) << r.err;
    }
    // An image that is a FIFO is refused at once, where opening it would wait for a writer.
    const auto fifo = Dir / "fifo.sdl";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    r = RunLoader({"--port", "/dev/null", fifo.string()}, 5000);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(Has(r.err, "File access denied")) << r.err;
}

TEST_F(LoadCli, SilentBoxTimesOut)
{
    PtyPair pty;
    ASSERT_FALSE(pty.Name.empty());
    pty.CloseSlave();
    const LoaderRun r = RunLoader({"--timeout", "0.5", "--port", TestedLoader::Port(pty.Name), ImagePath()});
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_TRUE(Has(r.err, "Timed out: no request from the box for 0.5 s")) << r.err;
}

// What the box sends, as the loader's first status shows that the line is open.
std::function<void(ChildProcess&)> BoxSaysOnceOpen(int master, std::vector<std::uint8_t> frames)
{
    return [master, frames](ChildProcess& p) {
        WaitFor([&] { return Has(p.StdErr(), "Start Downloading") || !p.Running(); }, 10000);
        EXPECT_EQ(write(master, frames.data(), frames.size()), static_cast<ssize_t>(frames.size()));
    };
}

std::vector<std::uint8_t> DataRequest(std::uint32_t offset, std::uint16_t length)
{
    return {2, 2, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(offset),
            static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset >> 16), static_cast<std::uint8_t>(offset >> 24), 3};
}

// The box asks for four whole blocks and the end at once, then reads nothing:
// most of the image never left, so this is no success. While a reply waits for the
// line the requests after it wait unread, the end request among them.
TEST_F(LoadCli, BoxThatStopsReadingGetsNoSuccess)
{
    if (TestedLoader::Windows())
        GTEST_SKIP() << "under Wine a write to a pseudo-terminal that takes nothing outlasts CancelIoEx";
    WriteFile(Image, RandomBytes(4 * 32770, 5));
    PtyPair pty;
    std::vector<std::uint8_t> frames{2, 1, 3};
    for (std::uint32_t i = 0; i < 4; ++i) {
        const auto request = DataRequest(i * 32770, 32770);
        frames.insert(frames.end(), request.begin(), request.end());
    }
    frames.insert(frames.end(), {2, 3, 3});
    const LoaderRun r = RunLoader({"--timeout", "2", "--port", TestedLoader::Port(pty.Name), ImagePath()}, 30000,
                                  BoxSaysOnceOpen(pty.Master, frames));
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_TRUE(Has(r.err, "Timed out: the line took nothing for 2 s")) << r.err;
    EXPECT_FALSE(Has(r.err, "Success")) << r.err;
}

// --timeout counts silence: a block that takes longer than the limit to cross a
// slow line is no silence, and a line that takes nothing is told apart from a box
// that asks for nothing.
TEST_F(LoadCli, TimeoutCountsSilenceNotSending)
{
    // At 9600 bit/s one block takes 17 s, more than the pseudo-terminal holds: the
    // box reads the last of it long after the loader's last write returned.
    WriteFile(Image, RandomBytes(16000, 6));
    {
        BoxSimProcess sim;
        ASSERT_TRUE(sim.Start(Image.string(), {"--baud", "9600", "--block", "16000"}));
        const LoaderRun r = RunLoader({"--timeout", "2", "--baud", "9600", "--port", TestedLoader::Port(sim.Pty), ImagePath()});
        sim.Finish(10000);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(sim.ExitCode(), 0) << sim.Output;
    }
    WriteFile(Image, RandomBytes(20000, 6));
    PtyPair pty;
    std::vector<std::uint8_t> frames{2, 1, 3};
    const auto request = DataRequest(0, 20000);
    frames.insert(frames.end(), request.begin(), request.end());
    const LoaderRun r = RunLoader({"--timeout", "1", "--port", TestedLoader::Port(pty.Name), ImagePath()}, 30000,
                                  BoxSaysOnceOpen(pty.Master, frames));
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_TRUE(Has(r.err, "Timed out: the line took nothing for 1 s")) << r.err;
}

struct SlowLineCase {
    const char* name;
    const char* baud;
    friend void PrintTo(const SlowLineCase& c, std::ostream* os) { *os << c.name; }
};

class LoadCliSlowLine : public LoadCli, public testing::WithParamInterface<SlowLineCase> {};

// A healthy box asking for the largest block, read at the line's pace, is never timed
// out with --timeout 5: 17 s on the wire at 19200 bit/s, 34 s at 9600, though a
// pseudo-terminal lets the loader hand it over only a few KiB every few seconds and
// holds the block's last 10 KiB long after the last of it was taken.
TEST_P(LoadCliSlowLine, TheLargestBlockIsNoSilence)
{
    WriteFile(Image, RandomBytes(32770, 13));
    BoxSimProcess sim;
    ASSERT_TRUE(sim.Start(Image.string(), {"--baud", GetParam().baud, "--block", "32770"}));
    const LoaderRun r =
        RunLoader({"--timeout", "5", "--baud", GetParam().baud, "--port", TestedLoader::Port(sim.Pty), ImagePath()}, 60000);
    sim.Finish(15000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "Success downloading!")) << r.err;
    EXPECT_EQ(sim.ExitCode(), 0) << sim.Output;
}

INSTANTIATE_TEST_SUITE_P(Speeds, LoadCliSlowLine, testing::Values(SlowLineCase{"At19200", "19200"}, SlowLineCase{"At9600", "9600"}),
                         [](const testing::TestParamInfo<SlowLineCase>& info) { return std::string(info.param.name); });

using Bytes = std::vector<std::uint8_t>;
using SteadyClock = std::chrono::steady_clock;


void WaitUntilOpen(ChildProcess& p)
{
    WaitFor([&] { return Has(p.StdErr(), "Start Downloading") || !p.Running(); }, 10000);
}

// Sends bytes that make no request, every 20 ms, until the loader ends (15 s at most).
SteadyClock::time_point Babble(int master, ChildProcess& p, const Bytes& first, const Bytes& again)
{
    WaitUntilOpen(p);
    const auto from = SteadyClock::now();
    EXPECT_EQ(write(master, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    while (p.Running() && SteadyClock::now() - from < std::chrono::seconds(15)) {
        EXPECT_EQ(write(master, again.data(), again.size()), static_cast<ssize_t>(again.size()));
        WaitFor([&] { return !p.Running(); }, 20);
    }
    return from;
}

struct SilenceCase {
    const char* name;
    const char* timeout;  // seconds, as given to --timeout
    std::size_t imageSize;
    // Plays the box on the pseudo-terminal's master while the loader runs; returns
    // when the box fell silent for good.
    SteadyClock::time_point (*play)(int master, ChildProcess& loader, const Bytes& image);
    int exitCode;
    const char* message;
    friend void PrintTo(const SilenceCase& c, std::ostream* os) { *os << c.name; }
};

class LoadCliSilence : public LoadCli, public testing::WithParamInterface<SilenceCase> {};

// --timeout counts the box's whole requests and the line taking replies, nothing
// else; and it counts from what the loader could have known.
TEST_P(LoadCliSilence, TimesOutOnlyOnRealSilence)
{
    const SilenceCase& c = GetParam();
    if (TestedLoader::Windows() && std::string(c.name) == "StoppedLoaderWithARequestWaiting")
        GTEST_SKIP() << "under Wine the request waiting for a stopped loader is not seen in its input queue";
    const Bytes image = RandomBytes(c.imageSize, 12);
    WriteFile(Image, image);
    PtyPair pty;
    ASSERT_FALSE(pty.Name.empty());
    SteadyClock::time_point silentFrom;
    const LoaderRun r = RunLoader({"--timeout", c.timeout, "--port", TestedLoader::Port(pty.Name), ImagePath()}, 60000,
                                  [&](ChildProcess& p) {
                                      silentFrom = c.play(pty.Master, p, image);
                                      WaitFor([&] { return !p.Running(); }, 60000);
                                  });
    const double waited = std::chrono::duration<double>(SteadyClock::now() - silentFrom).count();
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_TRUE(Has(r.err, c.message)) << r.err;
    // Several times what is expected: it only catches a loader that waits on and on.
    EXPECT_LT(waited, 12.0) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, LoadCliSilence,
    testing::Values(
        SilenceCase{"NoiseOnly", "1", 1000,
                    [](int master, ChildProcess& p, const Bytes&) { return Babble(master, p, {0x55, 0xAA}, {0x00, 0x55, 0xFF, 0x10, 0x7F}); },
                    5, "Timed out: no request from the box for 1 s"},
        // An STX, then command bytes that no request has: the parser waits for one for ever.
        SilenceCase{"StxThenUnknownBytes", "1", 1000,
                    [](int master, ChildProcess& p, const Bytes&) { return Babble(master, p, {0x02}, {0x07, 0x44, 0x55, 0xFE}); },
                    5, "Timed out: no request from the box for 1 s"},
        // A megabyte in 32 blocks, read as fast as a pseudo-terminal goes, then nothing:
        // the line's nominal speed would have kept the loader waiting for 90 s more.
        SilenceCase{"SilentAfterAFastTransfer", "1", 1 << 20,
                    [](int master, ChildProcess& p, const Bytes& image) {
                        WaitUntilOpen(p);
                        const Bytes start{2, 1, 3};
                        EXPECT_EQ(write(master, start.data(), start.size()), 3);
                        EXPECT_EQ(ReadFromLoader(master, 4, 10000).size(), 4u);
                        for (std::uint32_t at = 0; at < image.size(); at += 32768) {
                            const auto request = DataRequest(at, 32768);
                            EXPECT_EQ(write(master, request.data(), request.size()), 9);
                            const Bytes block = ReadFromLoader(master, 32768, 10000);
                            EXPECT_TRUE(std::equal(block.begin(), block.end(), image.begin() + at)) << at;
                            if (block.size() != 32768)
                                break;
                        }
                        return SteadyClock::now();
                    },
                    5, "Timed out: no request from the box for 1 s"},
        // The box asks for the same block every 20 ms but reads nothing: asking counts
        // for nothing while the replies wait for the line.
        SilenceCase{"RepeatsItsRequestButNeverReads", "2", 40000,
                    [](int master, ChildProcess& p, const Bytes&) {
                        WaitUntilOpen(p);
                        const Bytes start{2, 1, 3};
                        EXPECT_EQ(write(master, start.data(), start.size()), 3);
                        EXPECT_EQ(ReadFromLoader(master, 4, 10000).size(), 4u);
                        const auto request = DataRequest(0, 32770);
                        const auto from = SteadyClock::now();
                        while (p.Running() && SteadyClock::now() - from < std::chrono::seconds(15)) {
                            EXPECT_EQ(write(master, request.data(), request.size()), 9);
                            WaitFor([&] { return !p.Running(); }, 20);
                        }
                        return from;
                    },
                    5, "Timed out: the line took nothing for 2 s"},
        // The loader is held for longer than the limit (SIGSTOP, or a suspended laptop)
        // while the box's request arrives: it is read, not taken for silence.
        SilenceCase{"StoppedLoaderWithARequestWaiting", "2", 1000,
                    [](int master, ChildProcess& p, const Bytes& image) {
                        WaitUntilOpen(p);
                        const Bytes start{2, 1, 3}, end{2, 3, 3};
                        EXPECT_EQ(write(master, start.data(), start.size()), 3);
                        EXPECT_EQ(ReadFromLoader(master, 4, 10000).size(), 4u);
                        p.Kill(SIGSTOP);
                        const auto request = DataRequest(0, 1000);
                        EXPECT_EQ(write(master, request.data(), request.size()), 9);
                        std::this_thread::sleep_for(std::chrono::seconds(3));
                        p.Kill(SIGCONT);
                        EXPECT_EQ(ReadFromLoader(master, 1000, 10000), image);
                        EXPECT_EQ(write(master, end.data(), end.size()), 3);
                        EXPECT_EQ(ReadFromLoader(master, 8, 10000).size(), 8u);
                        return SteadyClock::now();
                    },
                    0, "Success downloading!"}),
    [](const testing::TestParamInfo<SilenceCase>& info) { return std::string(info.param.name); });

struct ImageSwap {
    const char* name;
    // Done to the image on disk while the box loads it.
    void (*swap)(const std::filesystem::path& image, const std::filesystem::path& dir);
    int exitCode;
    const char* message;
    const char* boxSays;
    friend void PrintTo(const ImageSwap& c, std::ostream* os) { *os << c.name; }
};

class LoadCliImageSwap : public LoadCli, public testing::WithParamInterface<ImageSwap> {};

// The image is pinned at the start: one rewritten in place, renamed over the path or
// deleted during the download changes nothing that the box gets, and stderr says so.
TEST_P(LoadCliImageSwap, TheBoxGetsThePinnedImage)
{
    const ImageSwap& c = GetParam();
    WriteFile(Image, RandomBytes(50000, 13));
    BoxSimProcess sim;
    ASSERT_TRUE(sim.Start(Image.string(), {"--baud", "115200", "--block", "4096"}));
    const LoaderRun r = RunLoader({"--port", TestedLoader::Port(sim.Pty), ImagePath()}, 30000, [&](ChildProcess& p) {
        WaitFor([&] { return Has(p.StdErr(), "Send Data") || !p.Running(); }, 10000);
        c.swap(Image, Dir.Path);
    });
    sim.Finish(10000);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_TRUE(Has(r.err, c.message)) << r.err;
    EXPECT_TRUE(sim.Said(c.boxSays)) << sim.Output;
}

INSTANTIATE_TEST_SUITE_P(
    Disk, LoadCliImageSwap,
    testing::Values(
        // `cp` over it, here with the same bytes: the loader notices all the same.
        ImageSwap{"RewrittenInPlace",
                  [](const std::filesystem::path& image, const std::filesystem::path& dir) {
                      std::filesystem::copy_file(image, dir / "copy.sdl");
                      std::filesystem::copy_file(dir / "copy.sdl", image, std::filesystem::copy_options::overwrite_existing);
                  },
                  0, "no longer matches the image loaded at the start", "boxsim: OK"},
        ImageSwap{"RenamedOver",
                  [](const std::filesystem::path& image, const std::filesystem::path& dir) {
                      WriteFile(dir / "new.sdl", RandomBytes(50000, 14));
                      std::filesystem::rename(dir / "new.sdl", image);
                  },
                  0, "no longer matches the image loaded at the start", "boxsim: OK"},
        // From Linux's side, also under Wine, which would let no Windows program do it
        // to a file opened without delete sharing: the pinned image is still served whole.
        ImageSwap{"Deleted",
                  [](const std::filesystem::path& image, const std::filesystem::path&) { std::filesystem::remove(image); },
                  0, "Success downloading!", "boxsim: OK"}),
    [](const testing::TestParamInfo<ImageSwap>& info) { return std::string(info.param.name); });

// An image too large for memory is held open, and one rewritten in place during a
// download cannot go on being served as it was: the box's next block is refused, so it
// never gets part old, part new, and stderr says so, not that every box still gets the
// image loaded at the start.
TEST_F(LoadCli, AHeldImageRewrittenMidBoxIsServedNoMore)
{
    std::filesystem::resize_file(Image, (std::uintmax_t{64} << 20) + 1);  // sparse: the first 100000 bytes stay
    std::ifstream in(Image, std::ios::binary);
    Bytes head(2000);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    in.close();
    PtyPair pty;
    ChildProcess p;
    ASSERT_TRUE(TestedLoader::Start(p, {"--port", TestedLoader::Port(pty.Name), ImagePath()}));
    WaitUntilOpen(p);
    const Bytes start{2, 1, 3}, first = DataRequest(0, 1000), second = DataRequest(1000, 1000);
    ASSERT_EQ(write(pty.Master, start.data(), start.size()), 3);
    ASSERT_EQ(ReadFromLoader(pty.Master, 4).size(), 4u);
    ASSERT_EQ(write(pty.Master, first.data(), first.size()), 9);
    ASSERT_EQ(ReadFromLoader(pty.Master, 1000), Bytes(head.begin(), head.begin() + 1000));
    {
        std::fstream file(Image, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(1500);
        file.put(static_cast<char>(~head[1500]));
    }
    // Told within a second or so, and truthfully.
    ASSERT_TRUE(WaitFor([&] { return Has(p.StdErr(), "no longer matches") || !p.Running(); }, 10000)) << p.StdErr();
    EXPECT_TRUE(Has(p.StdErr(), "no longer matches the image loaded at the start; the image was rewritten on disk since the start")) << p.StdErr();
    EXPECT_FALSE(Has(p.StdErr(), "every box still gets the image loaded at the start")) << p.StdErr();
    ASSERT_EQ(write(pty.Master, second.data(), second.size()), 9);
    ASSERT_TRUE(WaitFor([&] { return !p.Running(); }, 10000)) << p.StdErr();
    EXPECT_TRUE(ReadFromLoader(pty.Master, 1, 500).empty()) << "a block of the rewritten image was sent";
    EXPECT_EQ(p.ExitCode(), 3) << p.StdErr();
    EXPECT_TRUE(Has(p.StdErr(), "too large to be kept in memory, so no box is given more of it")) << p.StdErr();
}

// In a pipe, each line's percent is how far the box had got when its bytes were
// counted: a fast line must not show the percent of one moment beside the bytes of a later one.
TEST_F(LoadCli, ALogLinesPercentAgreesWithItsBytes)
{
    const std::size_t size = 1 << 20;
    WriteFile(Image, RandomBytes(size, 31));
    for (int run = 0; run < 2; ++run) {
        BoxSimProcess sim;
        // Fast, yet paced (2.6 s for the image): the log is looked at some 25 times, so
        // however busy the machine, lines are seen while the box loads, not only at its end.
        ASSERT_TRUE(sim.Start(Image.string(), {"--block", "32768", "--baud", "4000000"}));
        const LoaderRun r = RunLoader({"--port", TestedLoader::Port(sim.Pty), ImagePath()});
        sim.Finish(10000);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::istringstream in(r.err);
        int lines = 0;
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (!std::regex_search(line, m, std::regex(R"( (\d+) % ([0-9.]+) (B|KiB|MiB)\r?$)")))
                continue;
            ++lines;
            const double unit = m[3] == "MiB" ? 1 << 20 : m[3] == "KiB" ? 1 << 10 : 1;
            const double bytes = std::stod(m[2]) * unit - 4;  // less the start reply
            const double percent = std::stoi(m[1]);
            // Within a chunk's worth and the rounding of the figure shown.
            EXPECT_NEAR(percent, std::max(0.0, bytes) * 100 / size, 1.5) << line << "\n" << r.err;
        }
        EXPECT_GE(lines, 2) << r.err;
    }
}

// The system's error, told by its meaning: what a technician can act on.
TEST_F(LoadCli, ImageErrorsSayWhatTheyAre)
{
    if (TestedLoader::Windows())
        GTEST_SKIP() << "Linux's own errors";
    WriteFile(Dir / "plain", {1});
    WriteFile(Dir / "locked.sdl", {1});
    std::filesystem::permissions(Dir / "locked.sdl", std::filesystem::perms::none);
    const struct {
        std::string path;
        const char* text;
    } cases[] = {
        {(Dir / "gone.sdl").string(), "File not found"},
        {(Dir / "plain" / "below.sdl").string(), "File not found"},
        {(Dir / std::string(300, 'a')).string(), "Invalid filename"},
        {(Dir / "locked.sdl").string(), "File access denied"},
    };
    for (const auto& c : cases) {
        ChildProcess p;
        // Root may open anything: the denied file is tried as nobody.
        if (getuid() == 0)
            ASSERT_TRUE(p.Start("/usr/bin/setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", NORVELL_LOAD, "--port",
                                                     "/dev/null", c.path}));
        else
            ASSERT_TRUE(p.Start(NORVELL_LOAD, {"--port", "/dev/null", c.path}));
        ASSERT_TRUE(p.Wait(10000));
        EXPECT_EQ(p.ExitCode(), 3) << c.text << p.StdErr();
        EXPECT_TRUE(Has(p.StdErr(), c.text)) << p.StdErr();
    }
}

class LoadCliSignals : public LoadCli, public testing::WithParamInterface<int> {};

// Ctrl-C, kill, a closed terminal or ssh session, Ctrl-\\: the block stops, the
// port is let go and the summary is printed.
TEST_P(LoadCliSignals, StopTheBlockAndExit130)
{
    if (TestedLoader::Windows() && GetParam() != SIGINT)
        GTEST_SKIP() << "under Wine only SIGINT reaches the console handler";
    BoxSimProcess sim;
    ASSERT_TRUE(sim.Start(Image.string(), {"--baud", "9600", "--block", "32770", "--reply-timeout-ms", "1000"}));
    const LoaderRun r = RunLoader({"--port", TestedLoader::Port(sim.Pty), ImagePath()}, 10000, [&](ChildProcess& p) {
        // Once the first block is on its way, as an operator's Ctrl-C would: the box
        // has asked for it (Wine takes a second or more to get there on a busy machine).
        WaitFor([&] { return p.StdErr().find("Receive Data Request") != std::string::npos || !p.Running(); }, 10000);
        Pause(300);
        p.Kill(GetParam());
    });
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_TRUE(Has(r.err, "Interrupted")) << r.err;
    sim.Finish(10000);
    EXPECT_TRUE(sim.Said("FAIL block at 0")) << sim.Output;
}

INSTANTIATE_TEST_SUITE_P(Signals, LoadCliSignals, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "Int" : info.param == SIGTERM ? "Term" : info.param == SIGHUP ? "Hup" : "Quit");
                         });

// The simulator's line appears under name (under Wine: as the COM name com) while the
// station waits for it; once the station has told that many boxes passed, it is
// stopped, while the simulator still holds the line: a port tried again on a name whose
// line has gone could take the next pseudo-terminal of that number, another test's.
// The simulator's verdict follows.
void ServeThenStop(ChildProcess& station, BoxSimProcess& sim, const std::string& name, const std::string& com, int boxes)
{
    if (TestedLoader::Windows())
        TestedLoader::NamedPort(sim.Pty, com);
    else
        std::filesystem::create_symlink(sim.Pty, name);
    const std::string done = "(" + std::to_string(boxes) + " ok, 0 failed)";
    ASSERT_TRUE(WaitFor([&] { return Has(station.StdErr(), done) || !station.Running(); }, 60000)) << station.StdErr();
    station.Kill(SIGINT);
    ASSERT_TRUE(WaitFor([&] { return !station.Running(); }, 15000)) << station.StdErr();
    EXPECT_TRUE(sim.Finish(30000)) << station.StdErr();
}

// A station's port whose device is not there at the start is waited for, on either
// system (Windows: a COM name that is not there yet), and served once it appears,
// box after box on the line it keeps open between them.
TEST_F(LoadCli, AStationWaitsForAPortMissingAtStart)
{
    const std::string later = TestedLoader::Windows() ? "COM77" : (Dir / "ttyLater").string();
    TestedLoader::Unname("com77");
    ChildProcess p;
    ASSERT_TRUE(TestedLoader::Start(p, {"--station", "--port", later, ImagePath()}));
    ASSERT_TRUE(WaitFor([&] { return Has(p.StdErr(), "] Waiting for the port to appear") || !p.Running(); }, 20000)) << p.StdErr();
    Pause(1200);  // a few tries find nothing
    ASSERT_TRUE(p.Running()) << p.StdErr();
    BoxSimProcess sim;
    ASSERT_TRUE(sim.Start(Image.string(), {"--boxes", "3"}));
    ASSERT_NO_FATAL_FAILURE(ServeThenStop(p, sim, later, "com77", 3));
    EXPECT_TRUE(sim.Said("boxsim: 3 of 3 boxes OK")) << sim.Output;
    EXPECT_EQ(p.ExitCode(), 0) << p.StdErr();
    EXPECT_TRUE(Has(p.StdErr(), "[" + later + "] 3 passed, 0 failed")) << p.StdErr();
}

// Two stations started on one port name while its device is out never share it: the
// second is refused at once as busy, naming the first, by any spelling of the name
// (Windows: of the COM name); the first serves the device once it appears.
TEST_F(LoadCli, TwoStationsNeverShareAPortName)
{
    const bool windows = TestedLoader::Windows();
    const std::string later = windows ? "COM78" : (Dir / "ttyShared").string();
    TestedLoader::Unname("com78");
    ChildProcess first;
    ASSERT_TRUE(TestedLoader::Start(first, {"--station", "--port", later, ImagePath()}));
    ASSERT_TRUE(WaitFor([&] { return Has(first.StdErr(), "] Waiting for the port to appear") || !first.Running(); }, 20000)) << first.StdErr();
    const std::string spellings[] = {later, windows ? "com78" : (Dir / "sub" / ".." / "ttyShared").string(),
                                     windows ? "\\\\.\\COM78" : Dir.Path.string() + "//./ttyShared"};
    for (const std::string& name : spellings) {
        const LoaderRun second = RunLoader({"--station", "--port", name, ImagePath()}, 20000);
        EXPECT_EQ(second.exitCode, 4) << name << "\n" << second.err;
        EXPECT_TRUE(Has(second.err, "(Error: " + std::string(windows ? "32" : "16") + ")")) << second.err;
        // Under Wine the holder is told by its Windows process number, which the test does not know.
        const std::string holder = "another loader holds this port's name: process ";
        EXPECT_TRUE(Has(second.err, holder + (windows ? "" : std::to_string(first.Id()) + " (norvell-load)"))) << second.err;
        EXPECT_TRUE(!windows || Has(second.err, "(norvell-load.exe)")) << second.err;
        EXPECT_FALSE(Has(second.err, "Waiting for the port")) << second.err;
    }
    BoxSimProcess sim;
    ASSERT_TRUE(sim.Start(Image.string(), {}));
    ASSERT_NO_FATAL_FAILURE(ServeThenStop(first, sim, later, "com78", 1));
    EXPECT_EQ(first.ExitCode(), 0) << first.StdErr();
    EXPECT_TRUE(sim.Said("boxsim: OK")) << sim.Output;
}

// A serial server's port is one name under either protocol: a second station on it,
// while the first waits for the server, is refused at once, naming the first.
TEST_F(LoadCli, TwoStationsNeverShareAServersPort)
{
    // Refused, so the first station waits for its server.
    const RefusedPort server;
    ASSERT_NE(server.Number, 0);
    const std::string port = server.Text();
    ChildProcess first;
    ASSERT_TRUE(TestedLoader::Start(first, {"--station", "--port", "socket://127.0.0.1:" + port, ImagePath()}));
    ASSERT_TRUE(WaitFor([&] { return Has(first.StdErr(), "] Waiting for the port") || !first.Running(); }, 30000)) << first.StdErr();
    const LoaderRun second = RunLoader({"--station", "--port", "RFC2217://127.0.0.1:" + port, ImagePath()}, 20000);
    EXPECT_EQ(second.exitCode, 4) << second.err;
    EXPECT_TRUE(Has(second.err, "another loader holds this port's name: process ")) << second.err;
    EXPECT_FALSE(Has(second.err, "Waiting for the port")) << second.err;
    first.Kill(SIGINT);
    EXPECT_TRUE(WaitFor([&] { return !first.Running(); }, 15000)) << first.StdErr();
}

// Where its words go never matters to a box: a closed pipe (head -1) does not kill
// the loader, and a reader that never reads does not hold up the line.
TEST_F(LoadCli, OutputSinksNeverHoldUpADownload)
{
    if (TestedLoader::Windows())
        GTEST_SKIP() << "pipes and SIGPIPE as Linux has them";
    int closed[2], stalled[2];
    ASSERT_EQ(pipe(closed), 0);
    ASSERT_EQ(pipe(stalled), 0);
    close(closed[0]);
    for (const bool trace : {false, true}) {
        BoxSimProcess a, b;
        ASSERT_TRUE(a.Start(Image.string(), {"--block", "64"}));
        ASSERT_TRUE(b.Start(Image.string(), {"--block", "64"}));
        ChildProcess p;
        p.StdOutTo = trace ? stalled[1] : closed[1];
        p.StdErrTo = trace ? stalled[1] : closed[1];
        Args args{"--port", a.Pty, "--port", b.Pty, ImagePath()};
        if (trace)
            args.insert(args.begin(), "--trace");  // some 200 KB of trace lines, three times what a pipe holds
        ASSERT_TRUE(TestedLoader::Start(p, args));
        EXPECT_TRUE(WaitFor([&] { return !p.Running(); }, 20000)) << (trace ? "stalled reader" : "closed pipe");
        p.Kill(SIGKILL);
        p.Wait(2000);
        EXPECT_EQ(p.ExitCode(), 0) << (trace ? "stalled reader" : "closed pipe");
        for (BoxSimProcess* sim : {&a, &b}) {
            sim->Finish(10000);
            EXPECT_TRUE(sim->Said("boxsim: OK")) << sim->Output;
        }
    }
    for (int fd : {closed[1], stalled[0], stalled[1]})
        close(fd);
}

// Out of descriptors, the ports that could be had are served and each of the
// others fails on its own row; nothing aborts.
TEST_F(LoadCli, OutOfDescriptorsFailsPortsNotTheLoader)
{
    if (TestedLoader::Windows())
        GTEST_SKIP() << "descriptor limits as Linux has them";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Their runtime checks memory through a pipe of its own, which it cannot have here,
    // and takes every type check for a fault.
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
    // Four descriptors a port (its line, its thread's event loop with its wake-up and
    // timer) beside the loader's own 7 to 9: 42 leave room for some of the ten only. The
    // ports' threads open their lines while the next ports' event loops are made, so how
    // many get through varies by a port's event loop each: from 3 (every loop made
    // before any line) to 8; with fewer ports that range would reach 0 or all.
    constexpr int Ports = 10;
    std::vector<std::unique_ptr<BoxSimProcess>> sims;
    Args args{"-c", "ulimit -n 42; exec \"$0\" \"$@\"", NORVELL_LOAD, "--quiet"};
    for (int i = 0; i < Ports; ++i) {
        sims.push_back(std::make_unique<BoxSimProcess>());
        ASSERT_TRUE(sims.back()->Start(Image.string(), {"--wait-loader", "3"}));
        args.insert(args.end(), {"--port", sims.back()->Pty});
    }
    args.push_back(ImagePath());
    ChildProcess p;
    ASSERT_TRUE(p.Start("/bin/sh", args));
    ASSERT_TRUE(WaitFor([&] { return !p.Running(); }, 20000));
    EXPECT_TRUE(p.ExitCode() == 3 || p.ExitCode() == 4) << p.ExitCode() << p.StdErr();
    const std::vector<std::string> rows = Rows(p.StdOut());
    ASSERT_EQ(rows.size(), Ports + 1u) << p.StdOut() << p.StdErr();
    int ok = 0, failed = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        ok += Has(rows[i], " ok ") && Has(rows[i], "Success");
        failed += Has(rows[i], "FAILED") && (Has(rows[i], "(Error: 24)") || Has(rows[i], "Too many open files"));
    }
    EXPECT_GE(ok, 1) << p.StdOut();
    EXPECT_GE(failed, 1) << p.StdOut();
    EXPECT_EQ(ok + failed, Ports) << p.StdOut();
}

TEST_F(LoadCli, ThreeBoxesAtOnceOneFaulty)
{
    BoxSimProcess a, b, c;
    ASSERT_TRUE(a.Start(Image.string(), {"--block", "8192"}));
    ASSERT_TRUE(b.Start(Image.string(), {"--fault", "past-end"}));
    ASSERT_TRUE(c.Start(Image.string(), {"--plan", "shuffled", "--random-sizes", "--block", "32770"}));
    const std::string portA = TestedLoader::Port(a.Pty), portB = TestedLoader::Port(b.Pty), portC = TestedLoader::Port(c.Pty);
    const LoaderRun r = RunLoader({"--port", portA, "--port", portB, "--port", portC, ImagePath()});
    for (BoxSimProcess* sim : {&a, &b, &c}) {
        sim->Finish(10000);
        EXPECT_EQ(sim->ExitCode(), 0) << sim->Output;
    }
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::vector<std::string> rows = Rows(r.out);
    ASSERT_EQ(rows.size(), 4u) << r.out;
    EXPECT_TRUE(StartsWith(rows[1], portA) && Has(rows[1], " ok ") && Has(rows[1], "Success"));
    EXPECT_TRUE(StartsWith(rows[2], portB) && Has(rows[2], "FAILED") && Has(rows[2], "File size over"));
    EXPECT_TRUE(StartsWith(rows[3], portC) && Has(rows[3], " ok "));
    EXPECT_TRUE(Has(r.err, "[" + portB + "]"));
}

// Whether any process's command line holds text (a zombie's is empty).
bool AnyProcessSays(const std::string& text)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// After the box, the command of --on-box runs by the system's shell (cmd.exe on
// Windows), the record's fields in its environment and its output on stderr with the
// port's prefix. A failure is told and changes no exit code; one that hangs is killed
// at its limit with what it started, and the loader then ends. The run is over when
// its shell is, whatever it left in the background.
TEST_F(LoadCli, OnBoxRunsByTheSystemsShell)
{
    const std::string marker = "norvell-hook-" + std::to_string(getpid());
    const bool windows = TestedLoader::Windows();
    const struct {
        std::string command;
        std::vector<std::string> told;  // on stderr, PORT for the port's name
    } cases[] = {
        {windows ? "echo box %NORVELL_SEQ% %NORVELL_RESULT% %NORVELL_PORT%& exit 3" : "echo box $NORVELL_SEQ $NORVELL_RESULT $NORVELL_PORT; exit 3",
         {"[PORT] hook: box 1 ok PORT\n", "norvell-load: [PORT] hook for box 1 failed with exit status 3\n"}},
        {windows ? "echo waiting& cmd /c \"ping -n 100 127.0.0.1 >nul & rem " + marker + "\"" : "echo waiting; sh -c 'sleep 100; : " + marker + "'",
         {"[PORT] hook: waiting\n", "norvell-load: [PORT] hook for box 1 timed out after 2 s and was killed with all it started\n"}},
        // The run ends with the shell, though what it left in the background still holds the output.
        {windows ? "echo start& start /b cmd /c \"ping -n 100 127.0.0.1 & rem " + marker + "\"& echo done"
                 : "echo start; sh -c 'sleep 100; : " + marker + "' & echo done",
         {"[PORT] hook: start\n", "[PORT] hook: done\n"}},
    };
    for (const auto& c : cases) {
        BoxSimProcess sim;
        ASSERT_TRUE(sim.Start(Image.string(), {}));
        const std::string port = TestedLoader::Port(sim.Pty);
        const LoaderRun r = RunLoader({"--on-box-timeout", "2", "--on-box", c.command, "--port", port, ImagePath()});
        sim.Finish(10000);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        for (std::string told : c.told) {
            for (std::size_t at; (at = told.find("PORT")) != std::string::npos;)
                told.replace(at, 4, port);
            EXPECT_TRUE(Has(Lf(r.err), told)) << told << "\n" << r.err;
        }
        const bool toldEnd = std::any_of(c.told.begin(), c.told.end(), [](const std::string& told) { return Has(told, "hook for box"); });
        EXPECT_EQ(Has(r.err, "hook for box"), toldEnd) << r.err;
        EXPECT_TRUE(Has(Lf(r.err), "norvell-load: Success downloading!")) << r.err;
    }
    EXPECT_TRUE(WaitFor([&] { return !AnyProcessSays(marker); }, 5000)) << "a command was left running";
}

// On an 80-column terminal four boxes share one live line that never wraps, and
// each box's row tells its own time.
TEST_F(LoadCli, FourBoxesOnATerminal)
{
    if (TestedLoader::Windows())
        GTEST_SKIP() << "a Linux terminal";
    WriteFile(Image, RandomBytes(30000, 8));
    BoxSimProcess fast[3], slow;
    Args args;
    for (BoxSimProcess& sim : fast) {
        ASSERT_TRUE(sim.Start(Image.string(), {"--block", "1024"}));
        args.insert(args.end(), {"--port", sim.Pty});
    }
    ASSERT_TRUE(slow.Start(Image.string(), {"--baud", "115200", "--block", "4096"}));  // about 2.6 s
    args.insert(args.end(), {"--port", slow.Pty, ImagePath()});

    const LoaderRun r = RunOnTerminal(args, 80, 20000);
    const std::string& shown = r.err;
    EXPECT_EQ(r.exitCode, 0) << shown;

    // What stays on screen: each row's last redraw, after the last carriage return.
    int rows = 0;
    std::istringstream in(shown);
    for (std::string row; std::getline(in, row); ++rows) {
        // The image's line, above the live one and in the summary, is plain text free to wrap.
        if (StartsWith(row, "norvell-load: ") && Has(row, " bytes sha256 "))
            continue;
        const std::string onScreen = row.substr(row.rfind('\r') == std::string::npos ? 0 : row.rfind('\r') + 1);
        EXPECT_LT(onScreen.size(), 80u) << onScreen;
        std::istringstream redraws(row);
        for (std::string drawn; std::getline(redraws, drawn, '\r');)
            EXPECT_LT(drawn.size(), 80u) << drawn;
    }
    EXPECT_LE(rows, 10) << shown;

    const std::vector<std::string> table = Rows(r.out);
    ASSERT_EQ(table.size(), 5u) << r.out;
    const auto seconds = [](const std::string& row) {
        std::istringstream fields(row);
        std::string port, result, bytes;
        double secs = -1;
        fields >> port >> result >> bytes >> secs;
        return secs;
    };
    for (int i = 1; i <= 3; ++i)
        EXPECT_LT(seconds(table[i]), 1.0) << table[i];
    EXPECT_GT(seconds(table[4]), 2.0) << table[4];
}

// A port's path is bytes, not text: a name that is not UTF-8 opens as given. And
// a port that another program has open (one that takes no lock) is named.
TEST_F(LoadCli, PortPathsAreBytesAndOtherOpenersAreNamed)
{
    if (TestedLoader::Windows())
        GTEST_SKIP() << "Linux paths and /proc";
    BoxSimProcess sim;
    ASSERT_TRUE(sim.Start(Image.string(), {}));
    const std::string link = (Dir / "port-\xff\xfe").string();
    ASSERT_EQ(symlink(sim.Pty.c_str(), link.c_str()), 0);
    const int other = open(sim.Pty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    const LoaderRun r = RunLoader({"--port", link, ImagePath()});
    close(other);
    sim.Finish(10000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(sim.Said("boxsim: OK")) << sim.Output;
    EXPECT_TRUE(Has(r.err, "warning: also open in process " + std::to_string(getpid()) + " (")) << r.err;
}

struct DeniedPort {
    const char* name;
    mode_t mode;
    bool joiningHelps;  // the group's bits grant read and write
    const char* shown;  // mode as the hint shows it
    friend void PrintTo(const DeniedPort& c, std::ostream* os) { *os << c.name; }
};

class LoadCliDenied : public LoadCli, public testing::WithParamInterface<DeniedPort> {};

// A port the user may not open gets advice that works: join the group only where the
// group may read and write it, else whose it is and that it must be opened up.
// Checked as it is: a member of the group opens it exactly when the hint says so.
TEST_P(LoadCliDenied, HintAdvisesWhatWorks)
{
    if (TestedLoader::Windows() || getuid() != 0)
        GTEST_SKIP() << "drops from root to nobody to be denied";
    const DeniedPort& c = GetParam();
    const group* dialout = getgrnam("dialout");
    if (dialout == nullptr)
        GTEST_SKIP() << "no group dialout here";
    const gid_t gid = dialout->gr_gid;
    PtyPair pty;
    ASSERT_EQ(chown(pty.Name.c_str(), 0, gid), 0);
    ASSERT_EQ(chmod(pty.Name.c_str(), c.mode), 0);
    ChildProcess p;
    ASSERT_TRUE(p.Start("/usr/bin/setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", NORVELL_LOAD, "--port", pty.Name,
                                             ImagePath()}));
    ASSERT_TRUE(p.Wait(10000));
    EXPECT_EQ(p.ExitCode(), 4) << p.StdErr();
    EXPECT_TRUE(Has(p.StdErr(), "(Error: 13)")) << p.StdErr();
    if (c.joiningHelps) {
        EXPECT_TRUE(Has(p.StdErr(), "hint: only members of the group 'dialout' may open this port: sudo usermod -aG dialout \"$USER\""))
            << p.StdErr();
    } else {
        EXPECT_TRUE(Has(p.StdErr(), std::string("hint: this port belongs to root:dialout with mode ") + c.shown)) << p.StdErr();
        EXPECT_TRUE(Has(p.StdErr(), "a udev rule or the administrator must open it up")) << p.StdErr();
        EXPECT_FALSE(Has(p.StdErr(), "usermod")) << p.StdErr();
    }
    ChildProcess member;
    ASSERT_TRUE(member.Start("/usr/bin/setpriv", {"--reuid=nobody", "--regid=nogroup", "--groups=" + std::to_string(gid), "/bin/sh", "-c",
                                                  "exec 3<>\"$0\"", pty.Name}));
    ASSERT_TRUE(member.Wait(10000));
    EXPECT_EQ(member.ExitCode() == 0, c.joiningHelps) << member.StdErr();
}

INSTANTIATE_TEST_SUITE_P(Modes, LoadCliDenied,
                         testing::Values(DeniedPort{"Owner600", 0600, false, "0600 (rw-------)"},
                                         DeniedPort{"GroupReads640", 0640, false, "0640 (rw-r-----)"},
                                         DeniedPort{"GroupWrites620", 0620, false, "0620 (rw--w----)"},
                                         DeniedPort{"GroupReadsAndWrites660", 0660, true, ""}),
                         [](const testing::TestParamInfo<DeniedPort>& info) { return std::string(info.param.name); });

TEST_F(LoadCli, TracePrintsEachFrameAndReplySize)
{
    BoxSimProcess sim;
    ASSERT_TRUE(sim.Start(Image.string(), {"--block", "32770"}));
    const LoaderRun r = RunLoader({"--trace", "--port", TestedLoader::Port(sim.Pty), ImagePath()});
    sim.Finish(10000);
    EXPECT_EQ(r.exitCode, 0);
    for (const char* line : {"rx 3 bytes: 02 01 03  frame\n", "rx 9 bytes: 02 02 02 80 00 00 00 00 03  frame\n", "-> 02 01 03  start", "<- 4 bytes (0x4)", "-> 02 02 02 80 00 00 00 00 03  data length 32770 offset 0",
                             "<- 32770 bytes (0x8002)", "-> 02 03 03  end", "<- 8 bytes (0x8)"})
        EXPECT_TRUE(Has(Lf(r.err), line)) << line << "\n" << r.err;
}

// Wine reads a program's arguments in the Unix locale's character set, and a locale
// glibc does not have is "C" to it: the Arabic one is built from the system's sources.
std::string LocaleFolder(const std::string& locale)
{
    static TempDir folder;
    const std::filesystem::path built = folder / locale;
    if (!std::filesystem::exists(built)) {
        const std::string name = locale.substr(0, locale.find('.'));
        ChildProcess localedef;
        EXPECT_TRUE(localedef.Start("/usr/bin/localedef", {"-i", name, "-f", "UTF-8", built.string()}));
        EXPECT_TRUE(localedef.Wait(60000));
        EXPECT_TRUE(std::filesystem::exists(built)) << "localedef " << name << " (Debian's locales package): " << localedef.StdErr();
    }
    return folder.Path.string();
}

struct CodePageCase {
    const char* name;
    const char* locale;  // the Unix locale Wine starts in
    int codePage;        // the ANSI code page Wine gives the loader in it
    friend void PrintTo(const CodePageCase& c, std::ostream* os) { *os << c.name; }
};

class LoadCliNames : public LoadCli, public testing::WithParamInterface<CodePageCase> {};

// An image, a log and a port named in Arabic and German: 1252 has no Arabic letter
// and 1256 no "ö" nor "ß", so only arguments taken as UTF-16 keep every one.
TEST_P(LoadCliNames, ArabicAndGermanNamesUnderEachCodePage)
{
    const CodePageCase& c = GetParam();
    // A loader started meanwhile takes it, and Wine takes its code page from the locale it names.
    ScopedEnv locale("LC_ALL", c.locale);
    std::optional<ScopedEnv> locales;
    if (TestedLoader::Windows()) {
        if (std::string(c.locale) != "C.UTF-8")
            locales.emplace("LOCPATH", LocaleFolder(c.locale));
        const char* probe = std::getenv("NORVELL_CODE_PAGE_EXE");
        ASSERT_NE(probe, nullptr) << "NORVELL_CODE_PAGE_EXE names no program that tells the code page";
        ChildProcess p;
        ASSERT_TRUE(p.Start("/usr/bin/wine", {probe}));
        ASSERT_TRUE(p.Wait(60000));
        EXPECT_EQ(p.StdOut().substr(0, 4), std::to_string(c.codePage)) << p.StdErr();
    }
    const std::filesystem::path folder = Dir / "\u0645\u0644\u0641\u0627\u062a gr\u00f6\u00dfe";
    std::filesystem::create_directory(folder);
    const std::filesystem::path image = folder / "\u0635\u0648\u0631\u0629-gr\u00f6\u00dfe.sdl";
    const std::filesystem::path log = folder / "\u0633\u062c\u0644-gr\u00f6\u00dfe.jsonl";
    WriteFile(image, RandomBytes(60000, 5));
    BoxSimProcess sim;
    ASSERT_TRUE(sim.Start(image.string(), {"--block", "4096"}));
    const std::string port = TestedLoader::NamedPort(sim.Pty, "\u0645\u0646\u0641\u0630-gr\u00f6\u00dfe");
    const LoaderRun r = RunLoader({"--port", port, "--log", TestedLoader::Path(log), TestedLoader::Path(image)});
    sim.Finish(10000);
    EXPECT_EQ(r.exitCode, 0) << "stderr: " << r.err << "\nstdout: " << r.out;
    EXPECT_TRUE(sim.Said("boxsim: OK")) << sim.Output;
    // A pipe gets the names as UTF-8, whatever the code page.
    EXPECT_TRUE(Has(r.err, "norvell-load: " + TestedLoader::Path(image) + " 60000 bytes sha256 ")) << r.err;
    EXPECT_TRUE(Has(r.err, "[" + port + "] ")) << r.err;
    std::ifstream in(log, std::ios::binary);
    const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(Has(logged, "\"port\":\"" + port + "\"")) << logged;

    // A console shows the characters, not the UTF-8 bytes read in its own code page.
    const LoaderRun onTerminal = RunOnTerminal({"--port", TestedLoader::Path(Dir / "no-port"), TestedLoader::Path(image)}, 200, 30000);
    const std::string& shown = onTerminal.err;
    EXPECT_EQ(onTerminal.exitCode, 4) << shown;
    EXPECT_TRUE(Has(shown, "norvell-load: " + TestedLoader::Path(image) + " 60000 bytes sha256 ")) << shown;
}

INSTANTIATE_TEST_SUITE_P(CodePages, LoadCliNames,
                         testing::Values(CodePageCase{"Western1252", "C.UTF-8", 1252}, CodePageCase{"Arabic1256", "ar_SA.UTF-8", 1256}),
                         [](const testing::TestParamInfo<CodePageCase>& info) { return std::string(info.param.name); });

TEST(LoadCliArguments, BadArgumentsGetOneLineAndExit2)
{
    const Args cases[] = {
        {"--baud", "1234", "image.sdl"},
        {"--port"},
        {"--no-such-option", "image.sdl"},
        {},
        {"--timeout", "-3", "image.sdl"},
        {"--timeout", "1e99", "image.sdl"},
        {"--timeout", "9.3e15", "image.sdl"},
        {"--timeout", "nan", "image.sdl"},
        {"--timeout", "inf", "image.sdl"},
        {"--port", "", "image.sdl"},
        {"--port=", "image.sdl"},
        {"--baud", "115200.0", "image.sdl"},
        {"--baud", "96\n00", "image.sdl"},
        {"--port", "a\nb", "--timeout", "x\ny", "image.sdl"},
    };
    for (const Args& args : cases) {
        const LoaderRun r = RunLoader(args, 5000);
        EXPECT_EQ(r.exitCode, 2) << (args.empty() ? std::string() : args[0]);
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_TRUE(StartsWith(r.err, "norvell-load: ")) << r.err;
        EXPECT_LT(r.err.size(), 160u) << r.err;
        if (!args.empty() && args.back() == "image.sdl") {  // no option took the image as its value
            EXPECT_FALSE(Has(r.err, "image is required")) << r.err;
        }
    }
    const LoaderRun version = RunLoader({"--version"}, 5000);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(StartsWith(version.out, "norvell-load 1.0.1"));
}

// Reads what the loader writes into the pipe at fd until the loader has ended.
std::string ReadUntilEnd(ChildProcess& p, int fd, int timeoutMs)
{
    std::string text;
    const auto drain = [&] {
        char buf[65536];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            text.append(buf, static_cast<std::size_t>(n));
    };
    EXPECT_TRUE(WaitFor([&] {
        drain();
        return !p.Running();
    }, timeoutMs)) << "loader did not finish";
    drain();
    return text;
}

struct LateSignal {
    int signal;
    bool secondBoxStillLoading;
    int exitCode;
    friend void PrintTo(const LateSignal& c, std::ostream* os)
    {
        *os << "signal " << c.signal << (c.secondBoxStillLoading ? " while a box loads" : " after both ended");
    }
};

class LoadCliLateSignals : public LoadCli, public testing::WithParamInterface<LateSignal> {};

// Two boxes, the loader's words going to a pipe that nobody reads for a while, so
// the loader is still writing its last lines when the signal comes. It is never
// killed by it: the code is the boxes' own when both had ended, 130 when one was
// cut short; either way the summary is all there once the pipe is read.
TEST_P(LoadCliLateSignals, EndWithTheSummaryAndADefinedCode)
{
    if (TestedLoader::Windows())
        GTEST_SKIP() << "pipes and signals as Linux has them";
    const LateSignal& c = GetParam();
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    BoxSimProcess fast, second;
    ASSERT_TRUE(fast.Start(Image.string(), {"--block", "64"}));  // some 200 KB of trace: more than the pipe holds
    ASSERT_TRUE(second.Start(Image.string(), c.secondBoxStillLoading ? Args{"--baud", "9600", "--block", "32770", "--reply-timeout-ms", "1000"}
                                                                      : Args{"--block", "4096"}));
    ChildProcess p;
    p.StdOutTo = pipeFds[1];
    p.StdErrTo = pipeFds[1];
    ASSERT_TRUE(TestedLoader::Start(p, {"--trace", "--port", fast.Pty, "--port", second.Pty, ImagePath()}));
    fast.Finish(20000);
    EXPECT_TRUE(fast.Said("boxsim: OK")) << fast.Output;
    if (!c.secondBoxStillLoading) {
        second.Finish(20000);
        EXPECT_TRUE(second.Said("boxsim: OK")) << second.Output;
    }
    ASSERT_TRUE(p.Running()) << "the loader should be waiting on its reader";
    p.Kill(c.signal);
    Pause(300);
    const std::string said = ReadUntilEnd(p, pipeFds[0], 20000);
    close(pipeFds[0]);
    close(pipeFds[1]);
    EXPECT_EQ(p.ExitCode(), c.exitCode) << "-1: killed by the signal\n" << said.substr(said.size() > 2000 ? said.size() - 2000 : 0);
    const std::vector<std::string> rows = Rows(said.substr(said.rfind("PORT ") == std::string::npos ? said.size() : said.rfind("PORT ")));
    ASSERT_EQ(rows.size(), 3u) << said.substr(said.size() > 2000 ? said.size() - 2000 : 0);
    EXPECT_TRUE(StartsWith(rows[1], fast.Pty) && Has(rows[1], " ok ") && Has(rows[1], "Success downloading!")) << rows[1];
    if (c.secondBoxStillLoading)
        EXPECT_TRUE(StartsWith(rows[2], second.Pty) && Has(rows[2], "FAILED") && Has(rows[2], "Interrupted")) << rows[2];
    else
        EXPECT_TRUE(StartsWith(rows[2], second.Pty) && Has(rows[2], " ok ")) << rows[2];
    second.Finish(10000);
}

INSTANTIATE_TEST_SUITE_P(Signals, LoadCliLateSignals,
                         testing::Values(LateSignal{SIGINT, false, 0}, LateSignal{SIGTERM, false, 0}, LateSignal{SIGHUP, false, 0},
                                         LateSignal{SIGQUIT, false, 0}, LateSignal{SIGINT, true, 130}, LateSignal{SIGTERM, true, 130},
                                         LateSignal{SIGHUP, true, 130}),
                         [](const testing::TestParamInfo<LateSignal>& info) {
                             const int s = info.param.signal;
                             return std::string(s == SIGINT ? "Int" : s == SIGTERM ? "Term" : s == SIGHUP ? "Hup" : "Quit")
                                    + (info.param.secondBoxStillLoading ? "WhileABoxLoads" : "AfterBothEnded");
                         });

// Runs the loader with /sys/class/tty as a private empty tmpfs, with the ttys named
// in it given a device and a driver. Needs root for the mount namespace.
bool StartWithTtys(ChildProcess& p, const std::vector<std::string>& ttys, const Args& args, std::string& whyNot)
{
    if (getuid() != 0) {
        whyNot = "a private /sys/class/tty needs root (unshare -m)";
        return false;
    }
    ChildProcess probe;
    if (!probe.Start("/usr/bin/unshare", {"-m", "sh", "-c", "mount -t tmpfs none /sys/class/tty"}) || !probe.Wait(10000)
        || probe.ExitCode() != 0) {
        whyNot = "no mount namespace here: " + probe.StdErr();
        return false;
    }
    std::string script = "mount -t tmpfs none /sys/class/tty";
    for (const std::string& tty : ttys)
        script += " && mkdir -p /sys/class/tty/" + tty + "/device/driver";
    Args all{"-m", "sh", "-c", script + " && exec \"$0\" \"$@\"", NORVELL_LOAD};
    all.insert(all.end(), args.begin(), args.end());
    return p.Start("/usr/bin/unshare", all);
}

// A system without serial ports says so, rather than printing nothing.
TEST(LoadCliPortList, NoSerialPortsIsToldAndExits4)
{
    if (TestedLoader::Windows())
        GTEST_SKIP() << "sysfs";
    ChildProcess p;
    std::string whyNot;
    if (!StartWithTtys(p, {}, {"--list-ports"}, whyNot))
        GTEST_SKIP() << whyNot;
    ASSERT_TRUE(p.Wait(10000));
    EXPECT_EQ(p.ExitCode(), 4) << p.StdErr();
    EXPECT_EQ(p.StdErr(), "norvell-load: no serial ports were found\n");
    EXPECT_EQ(p.StdOut(), "");
}

// Output that cannot be written is an error, as with any tool a script relies on.
TEST(LoadCliOutput, FullDiskFailsHelpVersionAndPortList)
{
    if (TestedLoader::Windows())
        GTEST_SKIP() << "/dev/full";
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    for (const char* program : {NORVELL_LOAD, NORVELL_BOXSIM})
        for (const char* option : {"--help", "--version", "--list-ports"}) {
            const std::string name = std::filesystem::path(program).filename().string();
            if (name == "norvell-boxsim" && std::string(option) == "--list-ports")
                continue;
            SCOPED_TRACE(name + " " + option);
            ChildProcess p;
            p.StdOutTo = full;
            std::string whyNot;
            // The list needs a port to print: one is made up where the system may have none.
            const bool started = (std::string(option) == "--list-ports" && StartWithTtys(p, {"ttyS7"}, {option}, whyNot))
                                 || p.Start(program, {option});
            ASSERT_TRUE(started);
            ASSERT_TRUE(p.Wait(10000));
            if (std::string(option) == "--list-ports" && Has(p.StdErr(), "no serial ports were found"))
                continue;  // no namespace and no port: nothing to write
            EXPECT_EQ(p.ExitCode(), 1) << p.StdErr();
            EXPECT_EQ(p.StdErr(), name + ": write error: No space left on device\n");
        }
    close(full);
}

// The live line on a terminal stays within the width, counted in columns: a CJK
// name takes two a character, and a terminal made narrower mid-run is obeyed from
// the next redraw on.
TEST_F(LoadCli, LiveLineFitsTheTerminalInColumnsThroughAResize)
{
    if (TestedLoader::Windows())
        GTEST_SKIP() << "a Linux terminal";
    WriteFile(Image, RandomBytes(40000, 9));
    BoxSimProcess wide, plain;
    ASSERT_TRUE(wide.Start(Image.string(), {"--baud", "115200", "--block", "4096"}));  // about 3.5 s
    ASSERT_TRUE(plain.Start(Image.string(), {"--baud", "115200", "--block", "4096"}));
    std::string name;
    for (int i = 0; i < 39; ++i)
        name += "\xe6\xbc\xa2";  // U+6F22, two columns wide
    const std::string link = (Dir / name).string();
    ASSERT_EQ(symlink(wide.Pty.c_str(), link.c_str()), 0);

    PtyPair terminal;
    winsize size{};
    size.ws_col = 40;
    size.ws_row = 24;
    ASSERT_EQ(ioctl(terminal.Slave, TIOCSWINSZ, &size), 0);
    ChildProcess p;
    p.StdErrTo = terminal.Slave;
    ASSERT_TRUE(TestedLoader::Start(p, {"--port", link, "--port", plain.Pty, ImagePath()}));
    terminal.CloseSlave();
    fcntl(terminal.Master, F_SETFL, O_NONBLOCK);
    std::string shown;
    const auto take = [&] {
        char buf[4096];
        bool any = false;
        for (ssize_t n; (n = read(terminal.Master, buf, sizeof buf)) > 0; any = true)
            shown.append(buf, static_cast<std::size_t>(n));
        return any;
    };
    // Five redraws at 40 columns, then 20 at once after one arrives: the next is a
    // fifth of a second away.
    ASSERT_TRUE(WaitFor([&] {
        take();
        return std::count(shown.begin(), shown.end(), '\r') >= 5 || !p.Running();
    }, 10000));
    ASSERT_TRUE(WaitFor([&] { return take() || !p.Running(); }, 5000));
    ASSERT_TRUE(p.Running()) << "the download ended before the resize";
    size.ws_col = 20;
    ASSERT_EQ(ioctl(terminal.Master, TIOCSWINSZ, &size), 0);
    const std::size_t resizedAt = shown.size();
    WaitFor([&] {
        take();
        return !p.Running();
    }, 20000);
    take();
    EXPECT_EQ(p.ExitCode(), 0) << shown;

    // Columns as a terminal counts them: the name's characters two each, the rest ASCII.
    const auto columns = [](const std::string& text) {
        int n = 0;
        for (const char c : text) {
            const auto u = static_cast<unsigned char>(c);
            n += u < 0x80 ? 1 : (u & 0xF0) == 0xE0 ? 2 : 0;
        }
        return n;
    };
    // Below the header's lines (the ports, then the image), printed once and never redrawn.
    ASSERT_TRUE(StartsWith(shown, "norvell-load: " + link + " at 115200 bit/s\r\nnorvell-load: " + plain.Pty + " at 115200 bit/s\r\n"))
        << shown;
    ASSERT_NE(shown.find(" bytes sha256 "), std::string::npos) << shown;
    const std::size_t header = shown.find('\n', shown.find(" bytes sha256 ")) + 1;
    const std::string live = shown.substr(header, shown.find('\n', header) - header);
    ASSERT_TRUE(Has(live, "\xe6\xbc\xa2")) << "the name should show";
    int redrawsAfter = 0;
    for (std::size_t at = live.find('\r'); at != std::string::npos;) {
        const std::size_t next = live.find('\r', at + 1);
        const std::string drawn = live.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        const int width = header + at >= resizedAt ? 20 : 40;
        redrawsAfter += header + at >= resizedAt;
        EXPECT_LT(columns(drawn), width) << "a redraw at " << at << " (resized at " << resizedAt << "): " << drawn;
        at = next;
    }
    EXPECT_GE(redrawsAfter, 2);
    EXPECT_LE(Lines(shown), 11) << shown;
}

struct LogPlan {
    const char* name;
    Args simArgs;
    friend void PrintTo(const LogPlan& c, std::ostream* os) { *os << c.name; }
};

class LoadCliLog : public LoadCli, public testing::WithParamInterface<LogPlan> {};

// In a log, a fast 1 MiB transfer (faster than the loader looks) still gets a line
// for each 10 % step, and its last percent is the session's 100, not the reset to 0.
TEST_P(LoadCliLog, EachTenPercentStepHasItsLine)
{
    WriteFile(Image, RandomBytes(1 << 20, 12));
    BoxSimProcess sim;
    ASSERT_TRUE(sim.Start(Image.string(), GetParam().simArgs));
    const std::string port = TestedLoader::Port(sim.Pty);
    const LoaderRun r = RunLoader({"--port", port, ImagePath()});
    sim.Finish(10000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::set<int> steps;
    int lastPercent = -1;
    for (const std::string& row : Rows(r.err)) {
        if (!StartsWith(row, "[" + port + "] "))
            continue;
        const std::size_t mark = row.find(" %");
        ASSERT_NE(mark, std::string::npos) << row;
        const std::size_t begin = row.find_last_of(" ]", mark - 1) + 1;
        lastPercent = std::stoi(row.substr(begin, mark - begin));
        steps.insert(lastPercent / 10 * 10);
    }
    for (int step = 10; step <= 100; step += 10)
        EXPECT_TRUE(steps.count(step)) << step << " %\n" << r.err;
    EXPECT_EQ(lastPercent, 100) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Plans, LoadCliLog,
                         testing::Values(LogPlan{"Sequential", {"--block", "4096"}}, LogPlan{"Shuffled", {"--block", "32770", "--plan", "shuffled"}}),
                         [](const testing::TestParamInfo<LogPlan>& info) { return std::string(info.param.name); });

}  // namespace

// ---- A newcomer's first run: the port chosen and named, errors that say what and where.

// With no port named, the only serial port the system reports is used and named; with
// none or several, the loader lists them and asks for one.
TEST(LoadCliPortChoice, TheOnlyPortOrTheListAndExit2)
{
    if (TestedLoader::Windows())
        GTEST_SKIP() << "sysfs";
    TempDir dir;
    WriteFile(dir / "fw.sdl", RandomBytes(100, 3));
    const struct {
        std::vector<std::string> ttys;
        int exitCode;
        std::string err;
    } cases[] = {
        {{}, 2, "norvell-load: no serial ports were found; name one with --port\n"},
        {{"ttyNV1", "ttyNV2"}, 2, "norvell-load: 2 serial ports were found; name one with --port:\n/dev/ttyNV1\t\t\t\n/dev/ttyNV2\t\t\t\n"},
        {{"ttyNV7"}, 4, "norvell-load: /dev/ttyNV7 at 115200 bit/s (the only serial port there is)\n"},
    };
    for (const auto& c : cases) {
        ChildProcess p;
        std::string whyNot;
        if (!StartWithTtys(p, c.ttys, {(dir / "fw.sdl").string()}, whyNot))
            GTEST_SKIP() << whyNot;
        ASSERT_TRUE(p.Wait(10000));
        EXPECT_EQ(p.ExitCode(), c.exitCode) << p.StdErr();
        if (c.exitCode == 2) {
            EXPECT_EQ(p.StdErr(), c.err);
            continue;
        }
        // The chosen port is the one tried: this one has no device node.
        EXPECT_TRUE(StartsWith(p.StdErr(), c.err)) << p.StdErr();
        EXPECT_TRUE(Has(p.StdErr(), "norvell-load: [/dev/ttyNV7] /dev/ttyNV7: No such file or directory; norvell-load --list-ports shows "
                                    "the serial ports there are\n"))
            << p.StdErr();
    }
}

// The header names each port's device and speed; the environment stands for the
// options, which override it.
TEST_F(LoadCli, HeaderNamesThePortsDeviceAndSpeed)
{
    if (TestedLoader::Windows())
        GTEST_SKIP() << "Linux device names";
    const std::string missing = (Dir / "no-tty").string();
    const struct {
        Args args;
        const char* port;
        const char* baud;
        std::string header;
    } cases[] = {
        {{"-p", "Com2"}, nullptr, nullptr, "norvell-load: Com2 = /dev/ttyS1 at 115200 bit/s\n"},
        {{"--port", "COM12", "-b", "9600"}, nullptr, nullptr, "norvell-load: COM12 = /dev/ttyS11 at 9600 bit/s\n"},
        {{"-p", "null"}, nullptr, nullptr, "norvell-load: null = /dev/null at 115200 bit/s\n"},
        {{}, "/dev/null", "19200", "norvell-load: /dev/null at 19200 bit/s\n"},
        {{"-p", missing, "--baud", "57600"}, "/dev/null", "19200", "norvell-load: " + missing + " at 57600 bit/s\n"},
    };
    for (const auto& c : cases) {
        std::optional<ScopedEnv> port, baud;
        if (c.port)
            port.emplace("NORVELL_PORT", c.port);
        if (c.baud)
            baud.emplace("NORVELL_BAUD", c.baud);
        Args args = c.args;
        args.push_back(ImagePath());
        const LoaderRun r = RunLoader(args, 10000);
        EXPECT_EQ(r.exitCode, 4) << r.err;
        EXPECT_TRUE(StartsWith(r.err, c.header)) << r.err;
        EXPECT_EQ(Occurrences(r.err, " bit/s"), 1) << r.err;
    }
    // The environment's port is the one loaded.
    BoxSimProcess sim;
    ASSERT_TRUE(sim.Start(Image.string(), {"--block", "32770"}));
    ScopedEnv port("NORVELL_PORT", sim.Pty);
    const LoaderRun r = RunLoader({ImagePath()});
    sim.Finish(10000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(StartsWith(r.err, "norvell-load: " + sim.Pty + " at 115200 bit/s\n")) << r.err;
    EXPECT_TRUE(sim.Said("boxsim: OK")) << sim.Output;
}

// A bare name is the device of that name under /dev, there or not, even where the
// working folder holds a plain file of that name.
TEST_F(LoadCli, ABareNameIsADeviceNeverAFileHere)
{
    if (TestedLoader::Windows())
        GTEST_SKIP() << "Linux device names";
    const struct {
        const char* name;
        std::string detail;
    } cases[] = {
        {"ttyNV41", "/dev/ttyNV41: No such file or directory; norvell-load --list-ports shows the serial ports there are"},
        {"null", "/dev/null is not a serial port"},
    };
    for (const auto& c : cases) {
        WriteFile(Dir / c.name, {1});
        const LoaderRun r = RunLoader({"-c", "cd \"$0\" && exec \"$@\"", Dir.Path.string(), NORVELL_LOAD, "-p", c.name, ImagePath()}, 10000, {},
                                      "/bin/sh");
        EXPECT_EQ(r.exitCode, 4) << r.err;
        EXPECT_TRUE(StartsWith(r.err, "norvell-load: " + std::string(c.name) + " = /dev/" + c.name + " at 115200 bit/s\n")) << r.err;
        EXPECT_TRUE(Has(r.err, c.detail)) << r.err;
        EXPECT_FALSE(Has(r.err, "plain file")) << r.err;
    }
}

// An empty image is served as any other: a box that sends its end request gets the
// clock stamp and the loader's success, one that asks for a byte "Error: File size
// over". One line warns that it is empty, and the percent is 0 until the success.
TEST_F(LoadCli, AnEmptyImageIsServed)
{
    WriteFile(Image, {});
    const struct {
        Args simArgs;
        int exitCode;
        const char* message;
        const char* boxSays;
    } cases[] = {
        {{}, 0, "norvell-load: Success downloading! 12 bytes in ", "boxsim: OK 0 bytes in 0 blocks"},
        {{"--fault", "past-end"}, 1, "] Error: File size over", "boxsim: OK loader refused the request past the end"},
    };
    for (const auto& c : cases) {
        BoxSimProcess sim;
        ASSERT_TRUE(sim.Start(Image.string(), c.simArgs));
        const LoaderRun r = RunLoader({"--port", TestedLoader::Port(sim.Pty), ImagePath()});
        sim.Finish(30000);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_TRUE(Has(r.err, c.message)) << r.err;
        EXPECT_TRUE(sim.Said(c.boxSays)) << sim.Output;
        EXPECT_EQ(Occurrences(r.err, "the image is empty (0 bytes)"), 1) << r.err;
        EXPECT_TRUE(Has(Lf(r.err), ": warning: the image is empty (0 bytes): a box gets the clock stamp at its end request, and any request "
                                   "for data fails with \"Error: File size over\"\n"))
            << r.err;
        // 0 % on every line, but the success's 100 %: no step of an empty image is passed.
        for (const std::string& row : Rows(Lf(r.err))) {
            std::smatch m;
            if (std::regex_search(row, m, std::regex(R"( (\d+) %)"))) {
                EXPECT_TRUE(m[1] == "0" || (c.exitCode == 0 && m[1] == "100" && Has(row, "Receive End Request"))) << row << "\n" << r.err;
            }
        }
    }
}

// File errors name the image with its text, before any port is opened; port errors
// keep their text, and a second line says where, in the system's words, and what to do.
TEST_F(LoadCli, ErrorsSayWhatAndWhere)
{
    if (TestedLoader::Windows())
        GTEST_SKIP() << "Linux's own errors";
    const std::string gone = (Dir / "gone.sdl").string(), missing = (Dir / "no-tty").string();
    const std::string dir = Dir.Path.string();
    const struct {
        Args args;
        int exitCode;
        std::string tail;  // the last lines of stderr
    } cases[] = {
        {{"-p", "/dev/null", gone}, 3, "norvell-load: " + gone + ": File not found\n"},
        {{"-p", "/dev/null", dir}, 3, "norvell-load: " + dir + ": File access denied\nnorvell-load: " + dir + " is a directory, not an image file\n"},
        {{"-p", missing, ImagePath()}, 4,
         "norvell-load: [" + missing + "] Error accessing Communication port.. Please check your Comm. port. (Error: 2) \n"
         "norvell-load: [" + missing + "] " + missing + ": No such file or directory; norvell-load --list-ports shows the serial ports there are\n"},
        {{"-p", "/dev/null", ImagePath()}, 4,
         "norvell-load: [/dev/null] Error updating DataControlBlock (Error: 25) \n"
         "norvell-load: [/dev/null] /dev/null is not a serial port: Inappropriate ioctl for device\n"},
        {{"-p", dir, ImagePath()}, 4,
         "norvell-load: [" + dir + "] Invalid device handle, access denied (Error: -1) \n"
         "norvell-load: [" + dir + "] " + dir + " is not a serial port: it is a directory\n"},
    };
    for (const auto& c : cases) {
        const LoaderRun r = RunLoader(c.args, 10000);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_TRUE(r.err.size() >= c.tail.size() && r.err.compare(r.err.size() - c.tail.size(), c.tail.size(), c.tail) == 0)
            << "wanted at the end:\n" << c.tail << "got:\n" << r.err;
        if (c.exitCode == 3) {
            EXPECT_EQ(r.err, c.tail) << "nothing else before a file error";
        }
    }
}

// A port another program holds: busy, in the system's words, naming that program.
TEST_F(LoadCli, ABusyPortNamesItsHolder)
{
    if (TestedLoader::Windows())
        GTEST_SKIP() << "flock and /proc";
    PtyPair pty;
    const int held = open(pty.Name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    std::ifstream commFile("/proc/self/comm");
    std::string comm;
    std::getline(commFile, comm);
    const LoaderRun r = RunLoader({"-p", pty.Name, ImagePath()}, 10000);
    close(held);
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_TRUE(Has(r.err, "norvell-load: [" + pty.Name + "] Error accessing Communication port.. Please check your Comm. port. (Error: 16) \n"
                           "norvell-load: [" + pty.Name + "] " + pty.Name + ": Device or resource busy; another program has it open: process "
                           + std::to_string(getpid()) + " (" + comm + ")\n"))
        << r.err;
}

// Several other openers: the warning names the first and counts the rest.
TEST_F(LoadCli, OtherOpenersWarningNamesOneAndCountsTheRest)
{
    if (TestedLoader::Windows())
        GTEST_SKIP() << "/proc";
    BoxSimProcess sim;
    ASSERT_TRUE(sim.Start(Image.string(), {"--block", "32770"}));
    const int other = open(sim.Pty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ChildProcess sleepers[2];
    for (ChildProcess& sleeper : sleepers)
        ASSERT_TRUE(sleeper.Start("/bin/sh", {"-c", "exec sleep 30 <\"$0\"", sim.Pty}));
    WaitFor([&] { return false; }, 300);  // the sleepers have the port open
    const LoaderRun r = RunLoader({"-p", sim.Pty, ImagePath()});
    close(other);
    for (ChildProcess& sleeper : sleepers)
        sleeper.Kill(SIGKILL);
    sim.Finish(10000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Occurrences(r.err, "warning: also open in process "), 1) << r.err;
    EXPECT_TRUE(Has(r.err, " and 2 others, which may take the box's requests\n")) << r.err;
}

// A mistyped option gets the nearest valid one; a value that looks like an option,
// and one device named twice, are refused.
TEST(LoadCliArguments, MistakesAreAnsweredExactly)
{
    const struct {
        Args args;
        const char* baud;  // NORVELL_BAUD, if set
        std::string err;
    } cases[] = {
        {{"--prot", "x", "image.sdl"}, nullptr, "norvell-load: unknown option --prot; did you mean --port? (see --help)\n"},
        {{"--qiuet", "image.sdl"}, nullptr, "norvell-load: unknown option --qiuet; did you mean --quiet? (see --help)\n"},
        {{"--stat", "image.sdl"}, nullptr, "norvell-load: unknown option --stat; did you mean --station? (see --help)\n"},
        {{"--list-port"}, nullptr, "norvell-load: unknown option --list-port; did you mean --list-ports? (see --help)\n"},
        {{"--xyzzy", "image.sdl"}, nullptr, "norvell-load: unknown option --xyzzy (see --help)\n"},
        {{"--port", "--quiet", "image.sdl"}, nullptr, "norvell-load: --port: '--quiet' looks like an option, not a value (see --help)\n"},
        {{"--log", "-q", "image.sdl"}, nullptr, "norvell-load: --log: '-q' looks like an option, not a value (see --help)\n"},
        {{"-p", "Com3", "-p", "Com3", "image.sdl"}, nullptr, "norvell-load: --port Com3 is given twice (see --help)\n"},
        {{"-p", "com1", "-p", "/dev/ttyS0", "image.sdl"}, nullptr, "norvell-load: --port com1 and --port /dev/ttyS0 are one device (see --help)\n"},
        {{"-p", "Com3", "a.sdl", "b.sdl"}, nullptr, "norvell-load: one image only, not also 'b.sdl' (see --help)\n"},
        {{"-b", "1234", "image.sdl"}, nullptr, "norvell-load: --baud: '1234' is not one of 115200, 57600, 38400, 19200, 9600 (see --help)\n"},
        {{"image.sdl"}, "1234", "norvell-load: NORVELL_BAUD: '1234' is not one of 115200, 57600, 38400, 19200, 9600 (see --help)\n"},
        {{"--station", "--max-boxes", "0", "image.sdl"}, nullptr,
         "norvell-load: --max-boxes: give a whole number from 1 to 1000000000, not '0' (see --help)\n"},
        {{"--station", "--max-failures", "2.5", "image.sdl"}, nullptr,
         "norvell-load: --max-failures: give a whole number from 1 to 1000000000, not '2.5' (see --help)\n"},
        {{"--station", "--max-boxes", "+3", "image.sdl"}, nullptr,
         "norvell-load: --max-boxes: give a whole number from 1 to 1000000000, not '+3' (see --help)\n"},
        {{"--station", "--max-boxes", "99999999999999999999", "image.sdl"}, nullptr,
         "norvell-load: --max-boxes: give a whole number from 1 to 1000000000, not '99999999999999999999' (see --help)\n"},
        {{"--max-boxes", "3", "image.sdl"}, nullptr,
         "norvell-load: --max-boxes: only with --station, where each port serves box after box (see --help)\n"},
        {{"--max-failures", "3", "image.sdl"}, nullptr,
         "norvell-load: --max-failures: only with --station, where each port serves box after box (see --help)\n"},
        {{"--on-box-timeout", "5", "image.sdl"}, nullptr, "norvell-load: --on-box-timeout: only with --on-box (see --help)\n"},
        {{"--on-box", "true", "--on-box-timeout", "0", "image.sdl"}, nullptr,
         "norvell-load: --on-box-timeout: give seconds above 0 and up to 86400, not '0' (see --help)\n"},
        {{"--on-box", "", "image.sdl"}, nullptr, "norvell-load: --on-box: the command is empty (see --help)\n"},
        {{"--on-box", "--station", "image.sdl"}, nullptr, "norvell-load: --on-box: '--station' looks like an option, not a value (see --help)\n"},
    };
    for (const auto& c : cases) {
        if (TestedLoader::Windows() && Has(c.err, "/dev/ttyS0"))
            continue;
        std::optional<ScopedEnv> baud;
        if (c.baud)
            baud.emplace("NORVELL_BAUD", c.baud);
        const LoaderRun r = RunLoader(c.args, 5000);
        EXPECT_EQ(r.exitCode, 2) << c.err;
        EXPECT_EQ(Lf(r.err), c.err);
    }
    const LoaderRun help = RunLoader({"--help"}, 5000);
    EXPECT_EQ(help.exitCode, 0);
    for (const char* part : {"-p,--port PORT", "-b,--baud RATE", "--timeout SECONDS", "--log FILE", "--max-boxes N", "--max-failures M",
                             "--on-box CMD", "--on-box-timeout SECONDS", "Examples:\n",
                             "  norvell-load -p /dev/ttyUSB0 fw.sdl", "NORVELL_PORT and NORVELL_BAUD"})
        EXPECT_TRUE(Has(Lf(help.out), part)) << part << "\n" << help.out;
}

// On a terminal, the wait for the box says what the box needs, and for how long.
TEST_F(LoadCli, WaitingForTheBoxSaysWhatToDo)
{
    if (TestedLoader::Windows())
        GTEST_SKIP() << "a Linux terminal";
    const std::string wait = "waiting for the box: switch it on or reset it (Ctrl-C to stop) ";
    PtyPair box;
    box.CloseSlave();  // no other opener, whose warning would share the waiting line's row
    // Three seconds: room for the line's redraw in its second second on a busy machine.
    const LoaderRun r = RunOnTerminal({"--timeout", "3", "-p", box.Name, ImagePath()}, 120, 20000);
    EXPECT_EQ(r.exitCode, 5) << r.err;
    // The status, then the waiting line redrawn with the time, which ends the run's last words.
    EXPECT_TRUE(Has(r.err, "\rStart Downloading...\r\n\r" + wait + "0:0")) << r.err;
    EXPECT_TRUE(Has(r.err, "\r" + wait + "0:01\r")) << r.err;
    // The run's last words follow the waiting line as last drawn.
    const std::size_t end = r.err.find("\r\nnorvell-load: [" + box.Name + "] Timed out: no request from the box for 3 s\r\n");
    ASSERT_NE(end, std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(end - wait.size() - 4, wait.size() + 1), wait + "0") << r.err;
    // Without a terminal there is no one to tell.
    const LoaderRun plain = RunLoader({"--timeout", "0.5", "-p", box.Name, ImagePath()});
    EXPECT_FALSE(Has(plain.err, "waiting for the box")) << plain.err;
}

// Once the box speaks, the waiting line stays as it was, and the progress goes on below it.
TEST_F(LoadCli, TheWaitingLineEndsWhenTheBoxSpeaks)
{
    if (TestedLoader::Windows())
        GTEST_SKIP() << "a Linux terminal";
    PtyPair box;
    box.CloseSlave();
    // The box speaks once the waiting line shows a second waited, however late the loader started.
    bool spoke = false;
    const LoaderRun r = RunOnTerminal({"--timeout", "4", "-p", box.Name, ImagePath()}, 120, 20000, [&](const std::string& shown) {
        if (spoke || !Has(shown, "(Ctrl-C to stop) 0:01"))
            return;
        spoke = true;
        const std::uint8_t start[] = {2, 1, 3};
        EXPECT_EQ(write(box.Master, start, sizeof start), 3);
    });
    EXPECT_TRUE(spoke) << r.err;
    EXPECT_EQ(r.exitCode, 5) << r.err;
    // The line as last drawn, however many seconds it had counted by then.
    EXPECT_TRUE(std::regex_search(r.err, std::regex(R"(\(Ctrl-C to stop\) 0:0[1-9]\r\n\rReceive Start Request\.\.\. \[)"))) << r.err;
    EXPECT_EQ(Occurrences(r.err, "\r\n\rReceive Start Request..."), 1) << r.err;
}

// --trace shows each read as it came, with what the parser made of it.
TEST_F(LoadCli, TraceShowsWhatWasReadAndTheVerdict)
{
    PtyPair pty;
    const LoaderRun r = RunLoader({"--trace", "-p", TestedLoader::Port(pty.Name), ImagePath()}, 15000,
                                  BoxSaysOnceOpen(pty.Master, {0x55, 0xAA, 2, 1, 0x7F}));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(Has(r.err, "Error: Receive Data is invalid")) << r.err;
    if (!TestedLoader::Windows()) {
        EXPECT_TRUE(Has(r.err, "] rx 5 bytes: 55 AA 02 01 7F  noise, invalid\n")) << r.err;
        return;
    }
    // Wine's serial reads may take one write in pieces: each piece has its verdict.
    std::string bytes;
    for (const std::string& row : Rows(r.err))
        if (const std::size_t at = row.find(" bytes: "); Has(row, "] rx ") && at != std::string::npos)
            bytes += row.substr(at + 8, row.find("  ", at) - at - 8) + " ";
        else if (const std::size_t one = row.find(" byte: "); Has(row, "] rx ") && one != std::string::npos)
            bytes += row.substr(one + 7, 2) + " ";
    EXPECT_EQ(bytes, "55 AA 02 01 7F ") << r.err;
    EXPECT_TRUE(Has(r.err, "  noise")) << r.err;
    EXPECT_TRUE(Has(Lf(r.err), "invalid\n")) << r.err;
}
