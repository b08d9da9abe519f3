// norvell-load as a script would run it, against the box simulator on pseudo-terminals.

#include <gtest/gtest.h>

#include <QThread>
#include <csignal>
#include <unistd.h>

#include "BoxSimProcess.h"
#include "PtyPair.h"
#include "TempDir.h"

using namespace norvell::test;

namespace {

struct LoaderRun {
    int exitCode = -1;
    QString out, err;
};

// Runs the loader to its end while the simulators (already started) play the boxes.
LoaderRun RunLoader(const QStringList& args, int timeoutMs = 30000, const std::function<void(ChildProcess&)>& during = {})
{
    ChildProcess p;
    EXPECT_TRUE(p.Start(QStringLiteral(NORVELL_LOAD), args));
    if (during)
        during(p);
    EXPECT_TRUE(WaitFor([&] { return !p.Running(); }, timeoutMs)) << "loader did not finish";
    if (p.Running()) {
        p.Kill(SIGKILL);
        p.Wait(2000);
    }
    LoaderRun r;
    r.exitCode = p.ExitCode();
    r.out = QString::fromStdString(p.StdOut());
    r.err = QString::fromStdString(p.StdErr());
    return r;
}

class LoadCli : public testing::Test {
protected:
    void SetUp() override { WriteFile(Image, RandomBytes(100000, 11)); }
    QString ImagePath() const { return QString::fromStdString(Image.string()); }
    TempDir Dir;
    std::filesystem::path Image = Dir / "image.sdl";
};

struct CliCase {
    const char* name;
    QStringList simArgs;
    int exitCode;
    QString message;
    friend void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }
};

class LoadCliTable : public LoadCli, public testing::WithParamInterface<CliCase> {};

TEST_P(LoadCliTable, ExitCodeAndMessage)
{
    const CliCase& c = GetParam();
    BoxSimProcess sim;
    ASSERT_TRUE(sim.Start(Image.string(), c.simArgs));
    const LoaderRun r = RunLoader({QStringLiteral("--port"), sim.Pty, ImagePath()});
    sim.Finish(10000);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
    EXPECT_NE(r.err.indexOf(c.message), -1) << r.err.toStdString();
    EXPECT_EQ(sim.ExitCode(), 0) << sim.Output.toStdString();
    // A log stays short: no more than a line per status and per 10 %.
    EXPECT_LT(r.err.count(QLatin1Char('\n')), 25) << r.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, LoadCliTable,
    testing::Values(CliCase{"Success", {"--block", "4096", "--plan", "shuffled"}, 0, QStringLiteral("Success downloading! 100012 bytes")},
                    CliCase{"BadFrame", {"--fault", "bad-frame"}, 1, QStringLiteral("Error: Receive Data is invalid")},
                    CliCase{"PastEnd", {"--fault", "past-end"}, 1, QStringLiteral("Error: File size over")},
                    CliCase{"TooLong", {"--fault", "too-long", "--block", "32770"}, 1, QStringLiteral("Error: Can't send data")},
                    CliCase{"Vanished", {"--fault", "vanish", "--vanish-after", "50000", "--block", "32770"}, 4,
                            QStringLiteral(" error (Error: ")}),
    [](const testing::TestParamInfo<CliCase>& info) { return std::string(info.param.name); });

TEST_F(LoadCli, FileAndPortErrorsBeforeAnythingIsSent)
{
    LoaderRun r = RunLoader({QStringLiteral("--port"), QStringLiteral("/dev/null"), QString::fromStdString((Dir / "gone.sdl").string())});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.indexOf(QLatin1String("File not found")), -1) << r.err.toStdString();

    r = RunLoader({QStringLiteral("--port"), QString::fromStdString((Dir / "no-tty").string()), ImagePath()});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_NE(r.err.indexOf(QLatin1String("Error accessing Communication port.. Please check your Comm. port. (Error: 2)")), -1)
        << r.err.toStdString();
}

TEST_F(LoadCli, SilentBoxTimesOut)
{
    PtyPair pty;
    ASSERT_FALSE(pty.Name.empty());
    pty.CloseSlave();
    const LoaderRun r = RunLoader({QStringLiteral("--timeout"), QStringLiteral("0.5"), QStringLiteral("--port"), QString::fromStdString(pty.Name), ImagePath()});
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_NE(r.err.indexOf(QLatin1String("Timed out")), -1) << r.err.toStdString();
}

TEST_F(LoadCli, InterruptStopsTheBlockAndExits130)
{
    BoxSimProcess sim;
    ASSERT_TRUE(sim.Start(Image.string(), {"--baud", "9600", "--block", "32770", "--reply-timeout-ms", "1000"}));
    const LoaderRun r = RunLoader({QStringLiteral("--port"), sim.Pty, ImagePath()}, 10000, [&](ChildProcess& p) {
        // Once the first block is on its way, as an operator's Ctrl-C would.
        WaitFor([&] { return p.StdErr().find("Send Data") != std::string::npos || !p.Running(); }, 200);
        QThread::msleep(300);
        p.Kill(SIGINT);
    });
    EXPECT_EQ(r.exitCode, 130) << r.err.toStdString();
    EXPECT_NE(r.err.indexOf(QLatin1String("Interrupted")), -1) << r.err.toStdString();
    sim.Finish(10000);
    EXPECT_NE(sim.Output.indexOf(QLatin1String("FAIL block at 0")), -1) << sim.Output.toStdString();
}

TEST_F(LoadCli, ThreeBoxesAtOnceOneFaulty)
{
    BoxSimProcess a, b, c;
    ASSERT_TRUE(a.Start(Image.string(), {"--block", "8192"}));
    ASSERT_TRUE(b.Start(Image.string(), {"--fault", "past-end"}));
    ASSERT_TRUE(c.Start(Image.string(), {"--plan", "shuffled", "--random-sizes", "--block", "32770"}));
    const LoaderRun r = RunLoader({"--port", a.Pty, "--port", b.Pty, "--port", c.Pty, ImagePath()});
    for (BoxSimProcess* sim : {&a, &b, &c}) {
        sim->Finish(10000);
        EXPECT_EQ(sim->ExitCode(), 0) << sim->Output.toStdString();
    }
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    const QStringList rows = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 4) << r.out.toStdString();
    EXPECT_TRUE(rows[1].startsWith(a.Pty) && rows[1].contains(QLatin1String(" ok ")) && rows[1].contains(QLatin1String("Success")));
    EXPECT_TRUE(rows[2].startsWith(b.Pty) && rows[2].contains(QLatin1String("FAILED")) && rows[2].contains(QLatin1String("File size over")));
    EXPECT_TRUE(rows[3].startsWith(c.Pty) && rows[3].contains(QLatin1String(" ok ")));
    EXPECT_NE(r.err.indexOf(QStringLiteral("[%1]").arg(b.Pty)), -1);
}

TEST_F(LoadCli, TracePrintsEachFrameAndReplySize)
{
    BoxSimProcess sim;
    ASSERT_TRUE(sim.Start(Image.string(), {"--block", "32770"}));
    const LoaderRun r = RunLoader({"--trace", "--port", sim.Pty, ImagePath()});
    sim.Finish(10000);
    EXPECT_EQ(r.exitCode, 0);
    for (const char* line : {"-> 02 01 03  start", "<- 4 bytes (0x4)", "-> 02 02 02 80 00 00 00 00 03  data length 32770 offset 0",
                             "<- 32770 bytes (0x8002)", "-> 02 03 03  end", "<- 8 bytes (0x8)"})
        EXPECT_NE(r.err.indexOf(QLatin1String(line)), -1) << line << "\n" << r.err.toStdString();
}

TEST(LoadCliArguments, BadArgumentsGetOneLineAndExit2)
{
    const QStringList cases[] = {
        {"--baud", "1234", "image.sdl"},
        {"--port"},
        {"--no-such-option", "image.sdl"},
        {},
        {"--timeout", "-3", "image.sdl"},
    };
    for (const QStringList& args : cases) {
        const LoaderRun r = RunLoader(args, 5000);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(QLatin1String("norvell-load: "))) << r.err.toStdString();
    }
    const LoaderRun version = RunLoader({"--version"}, 5000);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith(QLatin1String("norvell-load 1.0.1")));
}

}  // namespace
