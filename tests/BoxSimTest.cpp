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
void PlayLoader(const std::string& pty, const std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& trailer, int lateMs)
{
    const int fd = open(pty.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    cfsetspeed(&tio, B115200);
    tcsetattr(fd, TCSANOW, &tio);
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
    } cases[] = {
        {"nothing more", {}, none, 0, nullptr},
        {"a second stamp", {}, {stamp.begin(), stamp.end()}, 0, "after its clock stamp"},
        {"one stray byte", {}, {0x00}, 0, "after its clock stamp"},
        {"one stray byte a second later", {}, {0x00}, 1000, "after its clock stamp"},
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
        PlayLoader(sim.Pty, image, c.trailer, c.lateMs);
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
    const struct {
        Args args;
        const char* reason;
    } cases[] = {
        {{small, "--fault", "vanish", "--vanish-after", "1001"}, "--vanish-after must be between 0 and"},
        {{small, "--fault", "vanish", "--vanish-after", "-1"}, "--vanish-after must be between 0 and"},
        {{small, "--vanish-after", "10"}, "--vanish-after needs --fault vanish"},
        {{small, "--baud", "-9600"}, "--baud must not be negative"},
        {{small, "--fault", "too-long"}, "--fault too-long needs an image of at least 32771 bytes"},
        {{huge.string()}, "image too large for 32-bit offsets"},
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

}  // namespace
