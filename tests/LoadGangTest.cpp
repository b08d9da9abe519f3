// A gang: one loader for a thousand boxes at once, as a factory fixture runs it, within
// the limits a Debian user has by default (1,024 open files, the soft limit, which the
// loader raises as far as its ports need).

#include <gtest/gtest.h>

#include <string>
#include <sys/resource.h>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"
#include "TestedLoader.h"
#include "Wait.h"

using namespace norvell::test;

namespace {

constexpr int Ports = 1024;

TEST(LoadGang, AThousandPortsAtTheDefaultLimitOfOpenFiles)
{
    if (TestedLoader::Windows())
        GTEST_SKIP() << "Linux's limits; Windows has no limit of open files";
    // What the loader needs: its line and its thread's event loop, per port.
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < 64 + 4 * Ports)
        GTEST_SKIP() << "the hard limit of open files here is " << files.rlim_max << ", below what " << Ports << " ports need";
    TempDir dir;
    WriteFile(dir / "image.sdl", RandomBytes(1024, 11));
    ChildProcess sim;
    ASSERT_TRUE(sim.Start(NORVELL_BOXSIM, {(dir / "image.sdl").string(), "--lines", std::to_string(Ports), "--wait-loader", "60"}));
    std::vector<std::string> args{"-c", "ulimit -S -n 1024 && exec \"$0\" \"$@\"", NORVELL_LOAD, "--quiet"};
    int ptys = 0;
    for (std::string line; ptys < Ports && sim.ReadLine(line, 10000);) {
        if (line.rfind("PTY ", 0) != 0)
            GTEST_SKIP() << "the simulator could not make " << Ports << " pseudo-terminals: " << line << sim.StdErr();
        args.insert(args.end(), {"--port", line.substr(4)});
        ++ptys;
    }
    if (ptys < Ports)
        GTEST_SKIP() << "the simulator made " << ptys << " pseudo-terminals of " << Ports << ": " << sim.StdErr();
    args.push_back((dir / "image.sdl").string());
    ChildProcess loader;
    ASSERT_TRUE(loader.Start("/bin/sh", args));
    // Both are read meanwhile: a thousand verdicts and a thousand rows fill a pipe.
    ASSERT_TRUE(WaitFor([&] { return !(sim.Running() | loader.Running()); }, 120000)) << loader.StdErr();
    EXPECT_EQ(loader.ExitCode(), 0) << loader.StdErr().substr(0, 2000);
    EXPECT_EQ(sim.ExitCode(), 0);
    EXPECT_NE(sim.StdOut().find("boxsim: " + std::to_string(Ports) + " of " + std::to_string(Ports) + " lines OK"), std::string::npos)
        << sim.StdOut().substr(0, 2000);
}

}  // namespace
