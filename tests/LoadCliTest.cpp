// norvell-load as a script would run it, against the box simulator on pseudo-terminals.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sstream>
#include <unistd.h>

#include "BoxSimProcess.h"
#include "PtyPair.h"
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

// Runs the loader to its end while the simulators (already started) play the boxes.
LoaderRun RunLoader(const Args& args, int timeoutMs = 30000, const std::function<void(ChildProcess&)>& during = {})
{
    ChildProcess p;
    EXPECT_TRUE(TestedLoader::Start(p, args));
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

    r = RunLoader({"--port", TestedLoader::Path(Dir / "no-tty"), ImagePath()});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(Has(r.err, "Error accessing Communication port.. Please check your Comm. port. (Error: 2)")) << r.err;
}

TEST_F(LoadCli, SilentBoxTimesOut)
{
    PtyPair pty;
    ASSERT_FALSE(pty.Name.empty());
    pty.CloseSlave();
    const LoaderRun r = RunLoader({"--timeout", "0.5", "--port", TestedLoader::Port(pty.Name), ImagePath()});
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_TRUE(Has(r.err, "Timed out")) << r.err;
}

TEST_F(LoadCli, InterruptStopsTheBlockAndExits130)
{
    BoxSimProcess sim;
    ASSERT_TRUE(sim.Start(Image.string(), {"--baud", "9600", "--block", "32770", "--reply-timeout-ms", "1000"}));
    const LoaderRun r = RunLoader({"--port", TestedLoader::Port(sim.Pty), ImagePath()}, 10000, [&](ChildProcess& p) {
        // Once the first block is on its way, as an operator's Ctrl-C would.
        WaitFor([&] { return p.StdErr().find("Send Data") != std::string::npos || !p.Running(); }, 200);
        Pause(300);
        p.Kill(SIGINT);
    });
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_TRUE(Has(r.err, "Interrupted")) << r.err;
    sim.Finish(10000);
    EXPECT_TRUE(sim.Said("FAIL block at 0")) << sim.Output;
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

TEST_F(LoadCli, TracePrintsEachFrameAndReplySize)
{
    BoxSimProcess sim;
    ASSERT_TRUE(sim.Start(Image.string(), {"--block", "32770"}));
    const LoaderRun r = RunLoader({"--trace", "--port", TestedLoader::Port(sim.Pty), ImagePath()});
    sim.Finish(10000);
    EXPECT_EQ(r.exitCode, 0);
    for (const char* line : {"-> 02 01 03  start", "<- 4 bytes (0x4)", "-> 02 02 02 80 00 00 00 00 03  data length 32770 offset 0",
                             "<- 32770 bytes (0x8002)", "-> 02 03 03  end", "<- 8 bytes (0x8)"})
        EXPECT_TRUE(Has(r.err, line)) << line << "\n" << r.err;
}

TEST(LoadCliArguments, BadArgumentsGetOneLineAndExit2)
{
    const Args cases[] = {
        {"--baud", "1234", "image.sdl"},
        {"--port"},
        {"--no-such-option", "image.sdl"},
        {},
        {"--timeout", "-3", "image.sdl"},
    };
    for (const Args& args : cases) {
        const LoaderRun r = RunLoader(args, 5000);
        EXPECT_EQ(r.exitCode, 2) << (args.empty() ? std::string() : args[0]);
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_TRUE(StartsWith(r.err, "norvell-load: ")) << r.err;
    }
    const LoaderRun version = RunLoader({"--version"}, 5000);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(StartsWith(version.out, "norvell-load 1.0.1"));
}

}  // namespace
