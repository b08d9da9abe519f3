#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "PortRun.h"

namespace norvell::load {

// On a terminal, under "Start Downloading...", until the box speaks.
inline constexpr const char* MsgWaitingForBox = "waiting for the box: switch it on or reset it (Ctrl-C to stop)";

// Progress and outcome on stderr. On a terminal one live line, redrawn in place,
// and at a station a row per port; otherwise plain lines, one per status change
// and per 10 %, so logs stay short. It looks at the sessions at its own pace: a
// block costs the front end nothing.
class Reporter {
public:
    // bell: a station's rows sound the terminal's bell once for each failed box.
    Reporter(asio::io_context& context, std::vector<PortRun*> runs, bool terminal, bool quiet, bool station = false, bool bell = false);

    void Changed(PortRun& run);
    void Trace(const std::string& port, const std::string& line);
    // A station's attempt has ended: its line in a log, and a fresh start for the next box's.
    void AttemptEnded(PortRun& run, const Attempt& attempt);
    // The final word on each port, and a table when there were several (or a station).
    // imageLine: the image's header line, which a station's summary repeats.
    void Summary(const std::string& imageLine);

private:
    void Tick();
    void Report();
    void Report(const PortRun& run);
    void Redraw();
    void DrawRows();
    std::string Prefix(const PortRun& run) const;
    std::string LiveText(const PortRun& run) const;
    std::string WaitingLine(const PortRun& run);

    asio::io_context& Context;
    std::vector<PortRun*> Runs;
    bool Terminal;
    bool Quiet;
    bool Station;
    bool Bell;
    bool Colour = false;
    int Bells = 0;  // failed boxes not yet rung for
    asio::steady_timer Timer;
    bool Ticking = false;
    int LineWidth = 0;  // columns of the last redraw
    enum class WaitShown { No, Showing, Over } Wait = WaitShown::No;
    std::set<const PortRun*> Pending;  // changed since the log last looked
    std::unordered_map<const PortRun*, std::size_t> Order;  // each port's place among the ports
    struct Printed {
        std::set<std::string> seen;
        int decile = 0;
        int opens = 0;
        // The attempt's end was told: its last status is not news again.
        bool ended = false;
        std::string endedWith = {};
    };
    std::map<const PortRun*, Printed> Last;
    // Each port's last status line: a session's first status and the news of its open
    // may cross, and the same line twice says nothing new.
    std::map<const PortRun*, std::string> LastLine;
};

}  // namespace norvell::load
