// A station as its operator sees it: the real binary on a terminal (tmux, read
// back from its screen), on a bare pseudo-terminal (the bytes it was sent), and
// in a pipe, with boxes played from here on pseudo-terminals.

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/ioctl.h>

#include "BoxPlayer.h"
#include "ChildProcess.h"
#include "PtyPair.h"
#include "present/StationScreen.h"
#include "TempDir.h"
#include "Wait.h"

using namespace norvell::test;
using namespace norvell::test::box;
using norvell::load::Columns;

namespace {

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The first line that starts with the port's name and a blank, or "".
std::string RowOf(const std::string& screen, const std::string& port)
{
    for (const std::string& line : LinesOf(screen))
        if (line.rfind(port + " ", 0) == 0)
            return line;
    return {};
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string Quoted(const std::string& word)
{
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The loader has the line's other end open: the master end no longer hangs up.
bool OpenedByLoader(int master)
{
    pollfd fd{master, 0, 0};
    return poll(&fd, 1, 0) == 1 ? (fd.revents & POLLHUP) == 0 : true;
}

// The loader is left the only opener of the line: the test's slave end is closed,
// and its master end is not inherited.
std::vector<std::unique_ptr<PtyPair>> Lines(int n)
{
    std::vector<std::unique_ptr<PtyPair>> lines;
    for (int i = 0; i < n; ++i) {
        lines.push_back(std::make_unique<PtyPair>());
        lines.back()->CloseSlave();
        fcntl(lines.back()->Master, F_SETFD, FD_CLOEXEC);
    }
    return lines;
}

class StationScreen : public testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("NORVELL_LOAD_EXE"))
            GTEST_SKIP() << "played on Linux pseudo-terminals by path";
        WriteFile(ImagePath, Image);
        Ports = Lines(8);
    }

    void TearDown() override
    {
        if (TmuxStarted)
            Tmux({"kill-server"});
    }

    // tmux on a server of the test's own; what it printed.
    std::string Tmux(const std::vector<std::string>& args)
    {
        ChildProcess tmux;
        std::vector<std::string> all{"-c", "LC_ALL=C.UTF-8 exec tmux -S \"$0\" -f /dev/null \"$@\"", (Dir / "tmux.sock").string()};
        all.insert(all.end(), args.begin(), args.end());
        EXPECT_TRUE(tmux.Start("/bin/sh", all));
        EXPECT_TRUE(tmux.Wait(10000)) << "tmux " << args.front();
        EXPECT_EQ(tmux.ExitCode(), 0) << "tmux " << args.front() << ": " << tmux.StdErr();
        return tmux.StdOut();
    }

    // The loader as a station on every port (or on these names), in a terminal of
    // width x height; environment: what env(1) makes of the loader's environment first.
    void StartOnTerminal(int width, int height, const std::string& environment, const std::vector<std::string>& more = {},
                         const std::vector<std::string>& names = {})
    {
        std::string command = "env " + environment + " " + Quoted(NORVELL_LOAD) + " --station";
        for (const auto& port : Ports)
            if (names.empty())
                command += " -p " + Quoted(port->Name);
        for (const std::string& name : names)
            command += " -p " + Quoted(name);
        for (const std::string& arg : more)
            command += " " + Quoted(arg);
        command += " " + Quoted(ImagePath.string()) + "; echo \"exit $?\"; sleep 600";
        Tmux({"new-session", "-d", "-x", std::to_string(width), "-y", std::to_string(height), command});
        TmuxStarted = true;
    }

    // The screen as it stands (flags: -e for colours, -J to join wrapped lines, -S - for the scrolled-off part).
    std::string Screen(const std::vector<std::string>& flags = {})
    {
        std::vector<std::string> args{"capture-pane", "-p"};
        args.insert(args.end(), flags.begin(), flags.end());
        return Tmux(args);
    }

    // Looks at the screen every tenth of a second until it shows what is asked.
    bool WaitForScreen(const std::function<bool(const std::string&)>& shows, const std::vector<std::string>& flags = {})
    {
        return WaitFor([&] {
            Last = Screen(flags);
            if (shows(Last))
                return true;
            Pause(100);
            return false;
        }, 20000);
    }

    bool EveryPortHasARow(const std::string& screen)
    {
        for (const auto& port : Ports)
            if (RowOf(screen, port->Name).empty())
                return false;
        return true;
    }

    // Six boxes loaded, the seventh sends a bad frame, the eighth port still waits.
    void PlayTheShift()
    {
        ASSERT_TRUE(WaitForScreen([&](const std::string& s) { return EveryPortHasARow(s) && Count(s, "waiting for a box") == 8; })) << Last;
        for (const auto& port : Ports)
            ASSERT_TRUE(WaitFor([&] { return OpenedByLoader(port->Master); }, 15000)) << port->Name;
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(PlayBox(Ports[i]->Master, Image)) << "port " << i;
        ASSERT_TRUE(PlayBadFrame(Ports[6]->Master));
        ASSERT_TRUE(WaitForScreen([&](const std::string& s) {
            for (int i = 0; i < 6; ++i)
                if (!Has(RowOf(s, Ports[i]->Name), "1      0         0  PASS"))
                    return false;
            return Has(RowOf(s, Ports[6]->Name), "0      1         0  FAIL Error: Receive Data is invalid")
                   && Has(RowOf(s, Ports[7]->Name), "0      0         0  waiting for a box");
        })) << Last;
    }

    TempDir Dir;
    std::filesystem::path ImagePath = Dir / "image.sdl";
    Bytes Image = RandomBytes(40000, 5);
    std::vector<std::unique_ptr<PtyPair>> Ports;
    bool TmuxStarted = false;
    std::string Last;  // the screen last looked at
};

struct TerminalCase {
    const char* name;
    const char* environment;
    bool rows, colour;
    std::vector<std::string> more = {};
    friend void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }
};

class StationScreenTerminals : public StationScreen, public testing::WithParamInterface<TerminalCase> {};

// Eight ports on 80x24: a row each with its word and reason, the failure's own
// line above the rows, and after Ctrl-C each port's real last result.
TEST_P(StationScreenTerminals, EightPortsAtEightyByTwentyFour)
{
    const TerminalCase& c = GetParam();
    StartOnTerminal(80, 24, c.environment, c.more);
    if (!c.rows) {
        // A dumb terminal gets a log's lines, an event each.
        ASSERT_TRUE(WaitForScreen([&](const std::string& s) { return Count(s, "] Start Downloading... 0 % 0 B") == 8; })) << Last;
        ASSERT_TRUE(WaitFor([&] { return OpenedByLoader(Ports[0]->Master); }, 15000));
        ASSERT_TRUE(PlayBox(Ports[0]->Master, Image));
        ASSERT_TRUE(WaitForScreen([&](const std::string& s) { return Has(s, "[" + Ports[0]->Name + "] ok Success downloading!"); })) << Last;
        EXPECT_FALSE(Has(Last, "PORT ")) << Last;
        return;
    }
    ASSERT_NO_FATAL_FAILURE(PlayTheShift());
    const std::string screen = Screen();
    EXPECT_EQ(Count(screen, "PASSED FAILED ABANDONED  STATE\n"), 1) << screen;
    if (c.more.empty())
        EXPECT_EQ(Count(screen, "[" + Ports[6]->Name + "] FAILED Error: Receive Data is invalid 4 bytes in "), 1) << screen;
    else
        EXPECT_TRUE(Has(screen, "] rx ")) << screen;
    // Whatever went above, the rows are whole and the last lines of the screen.
    const std::vector<std::string> lines = LinesOf(screen.substr(screen.find("PORT ")));
    ASSERT_GE(lines.size(), 9u) << screen;
    for (std::size_t i = 0; i < Ports.size(); ++i)
        EXPECT_EQ(lines[i + 1], RowOf(screen, Ports[i]->Name)) << screen;
    const std::string coloured = Screen({"-e"});
    EXPECT_EQ(Has(coloured, "\x1b[32mPASS"), c.colour) << coloured;
    EXPECT_EQ(Has(coloured, "\x1b[1m\x1b[31mFAIL") || Has(coloured, "\x1b[31m\x1b[1mFAIL") || Has(coloured, "\x1b[1;31mFAIL"), c.colour) << coloured;
    if (!c.colour) {
        EXPECT_FALSE(Has(coloured, "\x1b[")) << coloured;
    }

    Tmux({"send-keys", "C-c"});
    ASSERT_TRUE(WaitForScreen([](const std::string& s) { return Has(s, "exit 1\n"); }, {"-J", "-S", "-"})) << Last;
    // The rows stay as last drawn; the table's LAST is each port's last box, not the signal.
    EXPECT_EQ(Count(Last, "PASSED FAILED ABANDONED  STATE\n"), 1) << Last;
    const std::string table = Last.substr(Last.find("PORT                     PASSED FAILED  LAST\n"));
    EXPECT_TRUE(Has(RowOf(table, Ports[0]->Name), "     1      0  Success downloading!")) << table;
    EXPECT_TRUE(Has(RowOf(table, Ports[6]->Name), "     0      1  Error: Receive Data is invalid")) << table;
    EXPECT_TRUE(Has(RowOf(table, Ports[7]->Name), "     0      0  Interrupted")) << table;
}

INSTANTIATE_TEST_SUITE_P(Terminals, StationScreenTerminals,
                         testing::Values(TerminalCase{"Colour", "-u NO_COLOR", true, true},
                                         // Any NO_COLOR turns colours off, even an empty one.
                                         TerminalCase{"NoColorEmpty", "NO_COLOR=", true, false},
                                         TerminalCase{"Dumb", "TERM=dumb", false, false},
                                         // Trace lines from the sessions' threads go above the rows, never through them.
                                         TerminalCase{"Trace", "-u NO_COLOR", true, true, {"--trace"}}),
                         [](const testing::TestParamInfo<TerminalCase>& info) { return std::string(info.param.name); });

// Made narrower and lower mid-run, the rows follow: never wrapped, never doubled,
// and the ports that do not fit share the last line, the failed one named first.
TEST_F(StationScreen, AResizeIsObeyed)
{
    StartOnTerminal(80, 24, "-u NO_COLOR");
    ASSERT_NO_FATAL_FAILURE(PlayTheShift());
    // At 60 columns the counts share a column and the reason is whole; at 44 it is
    // cut at the edge, the cut marked.
    const struct {
        int width;
        std::string failed;
        bool cut;
    } narrower[] = {{60, "0/1/0  FAIL Error: Receive Data is invalid", false}, {44, "0/1/0  FAIL Error: Receive", true}};
    for (const auto& n : narrower) {
        Tmux({"resize-window", "-x", std::to_string(n.width), "-y", "12"});
        ASSERT_TRUE(WaitForScreen([&](const std::string& s) {
            const std::string failed = RowOf(s, Ports[6]->Name);
            return EveryPortHasARow(s) && Count(s, "PORT ") == 1 && Has(failed, n.failed)
                   && (!n.cut || (Columns(failed) == n.width - 1 && failed.substr(failed.size() - 3) == "…"));
        }, {"-J"})) << Last;
        for (const std::string& line : LinesOf(Last))
            if (line.rfind("/dev/", 0) == 0 || line.rfind("PORT", 0) == 0) {
                EXPECT_LT(Columns(line), n.width) << "wrapped: " << line;
            }
    }

    Tmux({"resize-window", "-x", "50", "-y", "6"});
    ASSERT_TRUE(WaitForScreen([&](const std::string& s) {
        return Has(s, "+5 more: 1 FAIL " + Ports[6]->Name + "; 1 waiting; 3 PASS") && Count(s, "PORT ") == 1;
    })) << Last;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Has(RowOf(Last, Ports[i]->Name), "PASS")) << Last;

    // Larger again: every row comes back.
    Tmux({"resize-window", "-x", "100", "-y", "30"});
    ASSERT_TRUE(WaitForScreen([&](const std::string& s) {
        return EveryPortHasARow(s) && Has(RowOf(s, Ports[6]->Name), "FAIL Error: Receive Data is invalid") && !Has(s, "more:");
    })) << Last;
}

// Names of 64 characters at 80 columns: the rows keep the reason whole, and the
// final table, on the terminal too, fits it with the names shortened in the middle.
TEST_F(StationScreen, LongNamesGiveWayOnATerminal)
{
    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i) {
        names.push_back((Dir / ("very-long-factory-line-port-name-number-" + std::to_string(i))).string());
        std::filesystem::create_symlink(Ports[i]->Name, names.back());
    }
    StartOnTerminal(80, 24, "-u NO_COLOR", {}, names);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(WaitFor([&] { return OpenedByLoader(Ports[i]->Master); }, 15000)) << names[i];
    ASSERT_TRUE(PlayBox(Ports[0]->Master, Image));
    ASSERT_TRUE(PlayBadFrame(Ports[1]->Master));
    ASSERT_TRUE(WaitForScreen([&](const std::string& s) {
        return Has(s, "       1      0         0  PASS\n") && Has(s, "       0      1         0  FAIL Error: Receive Data is invalid\n");
    })) << Last;
    const std::vector<std::string> rows = LinesOf(Last.substr(Last.find("PORT ")));
    ASSERT_GE(rows.size(), 3u) << Last;
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_LT(Columns(rows[i]), 80) << rows[i];

    Tmux({"send-keys", "C-c"});
    ASSERT_TRUE(WaitForScreen([](const std::string& s) { return Has(s, "exit 1\n"); }, {"-J", "-S", "-"})) << Last;
    const std::vector<std::string> table = LinesOf(Last.substr(Last.rfind("\nPORT ") + 1));
    ASSERT_GE(table.size(), 3u) << Last;
    EXPECT_EQ(table[0].substr(table[0].find(" PASSED")), " PASSED FAILED  LAST") << table[0];
    const std::string ends[] = {"      1      0  Success downloading!", "      0      1  Error: Receive Data is invalid"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_LT(Columns(table[i]), 80) << "wrapped: " << table[i];
        if (i == 0)
            continue;
        const std::string& name = names[i - 1];
        EXPECT_EQ(table[i].substr(0, 16), name.substr(0, 16)) << table[i];
        EXPECT_TRUE(Has(table[i], "…" + name.substr(name.size() - 16) + ends[i - 1])) << table[i];
        EXPECT_EQ(table[i].substr(table[i].size() - ends[i - 1].size()), ends[i - 1]) << table[i];
    }
}

// The raw bytes a terminal is sent: a bell for each failed box, not one per redraw,
// and none with --no-bell.
TEST_F(StationScreen, ABellForEachFailedBox)
{
    for (const bool bell : {true, false}) {
        SCOPED_TRACE(bell ? "bell" : "--no-bell");
        const auto lines = Lines(3);
        PtyPair terminal;
        winsize size{};
        size.ws_col = 100;
        size.ws_row = 30;
        ASSERT_EQ(ioctl(terminal.Slave, TIOCSWINSZ, &size), 0);
        fcntl(terminal.Master, F_SETFL, O_NONBLOCK);
        fcntl(terminal.Master, F_SETFD, FD_CLOEXEC);
        ChildProcess loader;
        loader.StdErrTo = terminal.Slave;
        std::vector<std::string> args{"--station"};
        for (const auto& line : lines)
            args.insert(args.end(), {"-p", line->Name});
        if (!bell)
            args.push_back("--no-bell");
        args.push_back(ImagePath.string());
        ASSERT_TRUE(loader.Start(NORVELL_LOAD, args));
        terminal.CloseSlave();
        std::string shown;
        const auto take = [&] {
            char buf[4096];
            for (ssize_t got; (got = read(terminal.Master, buf, sizeof buf)) > 0;)
                shown.append(buf, static_cast<std::size_t>(got));
        };
        const auto sees = [&](const std::string& part, int n) {
            return WaitFor([&] {
                take();
                return Count(shown, part) >= n;
            }, 15000);
        };
        for (const auto& line : lines)
            ASSERT_TRUE(WaitFor([&] {
                take();
                return OpenedByLoader(line->Master);
            }, 15000));
        EXPECT_TRUE(PlayBadFrame(lines[0]->Master));
        EXPECT_TRUE(sees("] FAILED Error: Receive Data is invalid", 1)) << shown;
        EXPECT_TRUE(PlayBox(lines[1]->Master, Image));
        EXPECT_TRUE(sees("PASS", 1)) << shown;
        EXPECT_TRUE(PlayBadFrame(lines[2]->Master));
        EXPECT_TRUE(sees("] FAILED Error: Receive Data is invalid", 2)) << shown;
        // Redraws after the last failure ring nothing more.
        const int drawn = Count(shown, "PORT ");
        EXPECT_TRUE(sees("PORT ", drawn + 5));
        loader.Kill(SIGINT);
        EXPECT_TRUE(WaitFor([&] {
            take();
            return !loader.Running();
        }, 15000));
        take();
        EXPECT_EQ(loader.ExitCode(), 1);
        EXPECT_EQ(Count(shown, "\a"), bell ? 2 : 0) << shown;
    }
}


// The loader's words in a pipe: its stderr and stdout as a log or a script reads them.
class StationInAPipe : public StationScreen {
protected:
    // The station on these lines, each given by name; returns once it has them all open.
    void Start(const std::vector<std::pair<std::string, PtyPair*>>& ports, const std::vector<std::string>& more = {})
    {
        std::vector<std::string> args{"--station", "--log", LogPath.string()};
        for (const auto& [name, line] : ports)
            args.insert(args.end(), {"-p", name});
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(ImagePath.string());
        ASSERT_TRUE(Loader.Start(NORVELL_LOAD, args));
        for (const auto& [name, line] : ports)
            ASSERT_TRUE(WaitFor([&] { return OpenedByLoader(line->Master); }, 15000)) << name;
    }

    // The log holds n boxes' records.
    bool Logged(int n)
    {
        return WaitFor([&] {
            std::ifstream in(LogPath);
            const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            return Count(log, "\"record\":\"box\"") >= n;
        }, 15000);
    }

    int StopWith(int signal)
    {
        Loader.Kill(signal);
        if (!Loader.Wait(15000)) {
            Loader.Kill(SIGKILL);
            Loader.Wait(2000);
        }
        return Loader.ExitCode();
    }

    std::filesystem::path LogPath = Dir / "boxes.jsonl";
    ChildProcess Loader;
};

// --quiet: a shift where every box passed says nothing at all; one with a failure
// says that box's lines (what failed, and the next step) and the summary, whose LAST is each port's real last box
// (not the Ctrl-C), in columns that a long name does not push out of line.
TEST_F(StationInAPipe, QuietSaysOnlyFailures)
{
    const std::string longName = (Dir / "ttyUSB-left-bench-station-3-by-the-window").string();
    std::filesystem::create_symlink(Ports[0]->Name, longName);
    ASSERT_NO_FATAL_FAILURE(Start({{longName, Ports[0].get()}, {Ports[1]->Name, Ports[1].get()}}, {"--quiet"}));
    ASSERT_TRUE(PlayBox(Ports[0]->Master, Image));
    ASSERT_TRUE(PlayBox(Ports[1]->Master, Image));
    ASSERT_TRUE(Logged(2));
    EXPECT_EQ(StopWith(SIGINT), 0) << Loader.StdErr();
    EXPECT_EQ(Loader.StdErr(), "");
    EXPECT_EQ(Loader.StdOut(), "");

    std::filesystem::remove(LogPath);
    std::filesystem::remove(longName);
    std::filesystem::create_symlink(Ports[2]->Name, longName);
    ASSERT_NO_FATAL_FAILURE(Start({{longName, Ports[2].get()}, {Ports[3]->Name, Ports[3].get()}}, {"--quiet"}));
    ASSERT_TRUE(PlayBox(Ports[2]->Master, Image));
    ASSERT_TRUE(PlayBadFrame(Ports[3]->Master));
    ASSERT_TRUE(Logged(2));
    EXPECT_EQ(StopWith(SIGINT), 1) << Loader.StdErr();
    const std::vector<std::string> err = LinesOf(Loader.StdErr());
    ASSERT_EQ(err.size(), 4u) << Loader.StdErr();
    EXPECT_EQ(err[0].rfind("[" + Ports[3]->Name + "] FAILED Error: Receive Data is invalid 4 bytes in ", 0), 0u) << err[0];
    EXPECT_TRUE(Has(err[0], " s (0 ok, 1 failed)")) << err[0];
    EXPECT_EQ(err[1].rfind("[" + Ports[3]->Name + "] next step: take the box out and try it again", 0), 0u) << err[1];
    EXPECT_EQ(err[2], "norvell-load: [" + longName + "] 1 passed, 0 failed");
    EXPECT_EQ(err[3], "norvell-load: [" + Ports[3]->Name + "] 0 passed, 1 failed");
    const std::vector<std::string> table = LinesOf(Loader.StdOut());
    ASSERT_EQ(table.size(), 3u) << Loader.StdOut();
    EXPECT_EQ(table[0], "PORT" + std::string(longName.size() - 4, ' ') + " PASSED FAILED  LAST");
    const std::size_t last = table[0].find("LAST");
    EXPECT_EQ(table[1], longName + "      1      0  Success downloading!");
    EXPECT_EQ(table[2].substr(last - 16), "      0      1  Error: Receive Data is invalid") << table[2];
}

// After an attempt's line, nothing more of that attempt: not its last status, not
// its percent again. A port error's text reads with single blanks.
TEST_F(StationInAPipe, NothingOfAnAttemptAfterItsLine)
{
    ASSERT_NO_FATAL_FAILURE(Start({{Ports[0]->Name, Ports[0].get()}, {Ports[1]->Name, Ports[1].get()}}));
    for (PtyPair* line : {Ports[0].get(), Ports[1].get()}) {
        ASSERT_TRUE(Started(line->Master));
        ASSERT_TRUE(Send(line->Master, DataRequest(0, 32768)));
        ASSERT_EQ(ReadFromLoader(line->Master, 32768).size(), 32768u);
    }
    // The first line is lost mid-box; the second box is cut short by Ctrl-C.
    Ports[0].reset();
    ASSERT_TRUE(Logged(1));
    EXPECT_EQ(StopWith(SIGINT), 130) << Loader.StdErr();
    const std::string err = Loader.StdErr();
    const std::vector<std::string> lines = LinesOf(err);
    const auto after = [&](const std::string& part) {
        std::vector<std::string> rest;
        for (auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return Has(l, part); }); at != lines.end(); ++at)
            rest.push_back(*at);
        return rest;
    };
    const std::vector<std::string> lost = after("] FAILED Read error");
    ASSERT_FALSE(lost.empty()) << err;
    EXPECT_FALSE(Has(lost[0], "  ")) << lost[0];
    EXPECT_TRUE(Has(lost[0], ") 32772 bytes in ")) << lost[0];
    const std::vector<std::string> cut = after("] FAILED Interrupted");
    ASSERT_FALSE(cut.empty()) << err;
    for (const std::vector<std::string>* rest : {&lost, &cut}) {
        const std::string port = rest->front().substr(0, rest->front().find(']') + 1);
        // The other port's box may still be going: only this port's lines count.
        for (std::size_t i = 1; i < rest->size(); ++i)
            EXPECT_FALSE((*rest)[i].rfind(port + " ", 0) == 0 && (Has((*rest)[i], " Send Data") || Has((*rest)[i], " %")))
                << (*rest)[i] << " in " << err;
    }
}

}  // namespace
