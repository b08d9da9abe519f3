#include "Reporter.h"

#include <algorithm>
#include <asio/post.hpp>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "Output.h"
#include "PortAdvice.h"
#include "StationScreen.h"
#include "Terminal.h"
#include "Utf8.h"
#include "platform/PortList.h"
#include "platform/PortLocation.h"
#include "protocol/Texts.h"

namespace norvell::load {

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char buf[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return std::string(buf, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buf) - 1)));
}

// A message on one line without the blank a port error's text ends in.
std::string Words(const std::string& text)
{
    std::string line = output::OneLine(text);
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

bool Failed(Ending kind)
{
    return ExitCodeOf(kind) != Success;
}

// What ended a port itself, as opposed to a signal: a port or an image that could not be had.
bool EndedByFault(const PortRun& run)
{
    return run.Result() != Success && run.Result() != Interrupted;
}

// The last result worth showing: the port's own fault, else its last counted box's.
std::string LastWords(const PortRun& run)
{
    if (!EndedByFault(run) && run.LastAttempt())
        return Words(run.LastAttempt()->Text);
    return Words(run.Message());
}

PortRow RowOf(const PortRun& run)
{
    PortRow row;
    row.Name = output::OneLine(run.Port);
    row.Passed = run.Passed;
    row.Failed = run.Failed;
    row.Abandoned = run.Abandoned;
    row.AdapterChanged = run.AdapterChanged;
    // Between boxes the last one's result stays in view.
    const auto lastResult = [&](PortRow::State otherwise) {
        const AttemptEnd* last = run.LastAttempt();
        if (last && last->Kind == Ending::Ok)
            row.Is = PortRow::State::Pass;
        else if (last && Failed(last->Kind)) {
            row.Is = PortRow::State::Fail;
            row.Reason = Words(last->Text);
        } else
            row.Is = otherwise;
    };
    switch (run.State()) {
    case Phase::Finished:
        if (!run.StoppedBy.empty()) {
            row.Is = PortRow::State::Stopped;
            row.Reason = Words(run.StoppedBy);
        } else if (EndedByFault(run)) {
            row.Is = PortRow::State::Fail;
            row.Reason = Words(run.Message());
        } else
            lastResult(PortRow::State::Stopped);
        break;
    case Phase::WaitingForPort: row.Is = PortRow::State::NoAdapter; break;
    case Phase::Opening: lastResult(PortRow::State::Waiting); break;
    case Phase::Serving:
    case Phase::Stopping:
        if (run.BoxStarted()) {
            row.Is = PortRow::State::Loading;
            row.Percent = run.Percent;
            row.Bytes = run.BytesSent();
        } else
            lastResult(PortRow::State::Waiting);
        break;
    }
    return row;
}

// The line after a failure's text: the session's own (a port that went away), else
// for a port error where, in the system's words, and what to do.
std::string Detail(const PortRun& run, const AttemptEnd& end)
{
    if (ExitCodeOf(end.Kind) == Success)
        return {};
    if (!end.Detail.empty())
        return output::OneLine(end.Detail);
    if (end.Kind != Ending::PortFault)
        return {};
    return output::OneLine(PortFaultDetail(line::SystemLocation(run.Port), end.Text, end.Code));
}

}  // namespace

Reporter::Reporter(asio::io_context& context, std::vector<PortRun*> runs, bool terminal, bool quiet, bool station, bool bell)
    : Context(context), Runs(std::move(runs)), Terminal(terminal), Quiet(quiet), Station(station), Bell(bell), Timer(context)
{
    for (std::size_t i = 0; i < Runs.size(); ++i)
        Order.emplace(Runs[i], i);
    // Rows redrawn in place need a terminal that moves its cursor; a dumb one gets a log's lines.
    if (Station && Terminal && !TerminalTakesControls())
        Terminal = false;
    // Any NO_COLOR, even an empty one, turns colours off.
    Colour = Station && Terminal && TerminalNamesColours() && !std::getenv("NO_COLOR");
    if (!Quiet) {
        Ticking = true;
        Tick();
    }
}

// A live line is redrawn five times a second; a log looks ten times a second for news.
void Reporter::Tick()
{
    Timer.expires_after(std::chrono::milliseconds(Terminal ? 200 : 100));
    Timer.async_wait([this](const asio::error_code& ec) {
        if (ec || !Ticking)
            return;
        for (PortRun* run : Runs)
            run->Refresh();
        if (Terminal && Station)
            DrawRows();
        else if (Terminal)
            Redraw();
        Tick();
    });
}

std::string Reporter::Prefix(const PortRun& run) const
{
    return "[" + output::OneLine(run.Port) + "] ";
}

std::string Reporter::LiveText(const PortRun& run) const
{
    const int width = 20;
    const int filled = run.Percent * width / 100;
    const double secs = run.Seconds();
    const double sent = static_cast<double>(run.BytesSent());
    const double rate = secs > 0 ? sent / secs : 0;
    std::string line = run.Status.empty() ? std::string("Waiting for the box...") : run.Status;
    line += " [" + std::string(static_cast<std::size_t>(filled), '#') + std::string(static_cast<std::size_t>(width - filled), '-') + "] ";
    line += std::to_string(run.Percent) + " % " + ByteSize(sent) + " " + ByteSize(rate) + "/s";
    if (rate > 0 && run.ImageSize > sent) {
        const int left = static_cast<int>((static_cast<double>(run.ImageSize) - sent) / rate);
        char buf[32];
        std::snprintf(buf, sizeof buf, " %d:%02d left", left / 60, left % 60);
        line += buf;
    }
    return line;
}

// While the port is open and the box has said nothing, a line of its own under the
// status tells what the box needs and how long it has been waited for.
std::string Reporter::WaitingLine(const PortRun& run)
{
    const bool waiting = !run.Finished() && run.Status == StatusStartDownloading;
    if (waiting && Wait == WaitShown::No) {
        output::Err("\r" + Cut(run.Status, TerminalColumns() - 1) + std::string(static_cast<std::size_t>(LineWidth), ' ') + "\n");
        LineWidth = 0;
        Wait = WaitShown::Showing;
    }
    if (Wait != WaitShown::Showing)
        return LiveText(run);
    const int waited = static_cast<int>(run.Seconds());
    const std::string line = std::string(MsgWaitingForBox) + Format(" %d:%02d", waited / 60, waited % 60);
    if (waiting)
        return line;
    // A port that ended before the box spoke: its last words follow the waiting line.
    if (run.Finished()) {
        Wait = WaitShown::Over;
        return line;
    }
    // The box spoke: the waiting line stays as it was last drawn.
    output::Err("\n");
    LineWidth = 0;
    Wait = WaitShown::Over;
    return LiveText(run);
}

// A station's rows, at the terminal's size of the moment: a resize is obeyed at the next.
void Reporter::DrawRows()
{
    std::vector<PortRow> rows;
    for (const PortRun* run : Runs)
        rows.push_back(RowOf(*run));
    output::Block(StationLines(rows, TerminalColumns(), TerminalRows(), Colour), Bells);
    Bells = 0;
}

// One line, cut to the terminal's width: several boxes share it, a few columns each.
void Reporter::Redraw()
{
    std::string line;
    if (Runs.size() == 1) {
        line = WaitingLine(*Runs.front());
    } else {
        double rate = 0;
        for (const PortRun* run : Runs) {
            line += Prefix(*run) + (run->Finished() ? (run->Result() == Success ? std::string("ok") : std::string("FAILED"))
                                                  : std::to_string(run->Percent) + "%") + " ";
            const double secs = run->Seconds();
            rate += secs > 0 ? static_cast<double>(run->BytesSent()) / secs : 0;
        }
        line = ByteSize(rate) + "/s " + line;
    }
    // The width is asked on every redraw: a terminal made narrower wraps the first one after.
    const int columns = TerminalColumns() - 1;
    line = Cut(line, columns);
    const int width = Columns(line);
    // Blanks what the last redraw left beyond this one, but never past the width there is now.
    const int pad = std::max(0, std::min(LineWidth, columns) - width);
    output::Err("\r" + line + std::string(static_cast<std::size_t>(pad), ' '));
    LineWidth = width;
}

// A line for each status the run shows for the first time and for each 10 %:
// the alternation of request and reply on every block is not news. Looked at once
// the change is whole: a snapshot brings the status before its percent.
void Reporter::Changed(PortRun& run)
{
    if (Quiet || Terminal)
        return;
    // One look for all the changes that come before it: a thousand ports starting at
    // once cost one pass over those that changed, not a pass over all for each.
    const bool first = Pending.empty();
    if (!Pending.insert(&run).second || !first)
        return;
    asio::post(Context, [this] { Report(); });
}

// The ports that changed, in the order of the ports.
void Reporter::Report()
{
    std::vector<const PortRun*> changed(Pending.begin(), Pending.end());
    Pending.clear();
    std::sort(changed.begin(), changed.end(), [this](const PortRun* a, const PortRun* b) { return Order.at(a) < Order.at(b); });
    for (const PortRun* run : changed)
        if (!run->Status.empty())
            Report(*run);
}

void Reporter::Report(const PortRun& run)
{
    Printed& last = Last[&run];
    if (last.opens != run.Opens)
        last = {.seen = {}, .decile = 0, .opens = run.Opens};
    // After its end line, an attempt's last status and percent are old news.
    if (last.ended) {
        if (run.Finished() || run.Status == last.endedWith)
            return;
        last = {.seen = {}, .decile = 0, .opens = run.Opens};
    }
    const int decile = run.Percent / 10;
    const bool newStatus = last.seen.insert(run.Status).second;
    // Steps that the session passed between two looks still get their line; what it
    // did and had sent then is not known.
    for (int step = last.decile + 1; step < decile; ++step)
        output::Err(Prefix(run) + Format("%d %%\n", step * 10));
    const auto say = [&](const std::string& line) {
        std::string& before = LastLine[&run];
        if (line != before)
            output::Err(line);
        before = line;
    };
    // A port that waits to come back has no box: the lost one's bytes are not its.
    if (newStatus && run.WaitingForPort())
        say(Prefix(run) + run.Status + "\n");
    else if (newStatus || decile > last.decile)
        say(Prefix(run) + run.Status + Format(" %d %% ", run.Percent) + ByteSize(static_cast<double>(run.ShownBytes)) + "\n");
    last.decile = std::max(last.decile, decile);
}

// From the sessions' threads; the live line is on the front end's, so on a terminal
// a trace line may share a row with it (a station's rows make room for it above).
void Reporter::Trace(const std::string& port, const std::string& line)
{
    output::Err("[" + output::OneLine(port) + "] " + line + "\n");
}

// The counts beyond passed and failed, where there are any.
std::string Others(const PortRun& run)
{
    std::string text;
    if (run.Abandoned != 0)
        text += Format(", %d abandoned", run.Abandoned);
    if (run.EndOnly != 0)
        text += Format(", %d end-only", run.EndOnly);
    return text;
}

// In a log every attempt's line; on a terminal's rows and with --quiet only a failed
// one's, which stay above the rows as they scroll.
void Reporter::AttemptEnded(PortRun& run, const Attempt& attempt)
{
    const Ending kind = attempt.End.Kind;
    const bool failed = Failed(kind);
    if (!Quiet && !Terminal)
        Report();
    if (attempt.NoBox) {
        // A port missing at the start: its error once, then its row or line waits for it.
        output::Err(Prefix(run) + Words(attempt.End.Text) + "\n");
        if (const std::string detail = Detail(run, attempt.End); !detail.empty())
            output::Err(Prefix(run) + detail + "\n");
    } else if ((!Quiet && !Terminal) || failed) {
        const std::string word = kind == Ending::Ok ? "ok " : kind == Ending::Abandoned || kind == Ending::EndOnly ? ResultName(kind) + " " : "FAILED ";
        output::Err(Prefix(run) + word + Words(attempt.End.Text)
                    + Format(" %lld bytes in %.2f s (%d ok, %d failed", static_cast<long long>(attempt.Bytes),
                             attempt.WaitSeconds + attempt.LoadSeconds, run.Passed, run.Failed)
                    + Others(run) + ")\n");
        if (const std::string detail = Detail(run, attempt.End); !detail.empty())
            output::Err(Prefix(run) + detail + "\n");
    }
    // A box stopped by a signal is no failure to call the operator for.
    if (failed && !attempt.NoBox && Terminal && !Quiet && Bell && kind != Ending::Stopped)
        ++Bells;
    Pending.erase(&run);
    LastLine.erase(&run);
    // An attempt cut short by a start request: that request's status is the next one's.
    if (kind == Ending::Abandoned)
        Last.erase(&run);
    else
        Last[&run] = {.seen = {}, .decile = 0, .opens = run.Opens, .ended = true, .endedWith = run.Status};
}

void Reporter::Summary(const std::string& imageLine)
{
    Ticking = false;
    Timer.cancel();
    Report();  // the last changes: the context stopped before it came to them
    if (Terminal && !Quiet && Station) {
        DrawRows();
        output::EndBlock();
    } else if (Terminal && !Quiet) {
        Redraw();
        output::Err("\n");
    }
    if (Station) {
        // Quiet: a shift where nothing failed ends without a word.
        if (Quiet && std::none_of(Runs.begin(), Runs.end(), [](const PortRun* run) { return run->Failed != 0 || EndedByFault(*run); }))
            return;
        std::vector<TableRow> table{{"PORT", Format(" %6s %6s  %s", "PASSED", "FAILED", "LAST")}};
        for (const PortRun* run : Runs) {
            output::Err("norvell-load: " + Prefix(*run) + Format("%d passed, %d failed", run->Passed, run->Failed) + Others(*run)
                        + (run->StoppedBy.empty() ? std::string() : ", stopped: " + run->StoppedBy)
                        + (EndedByFault(*run) ? ": " + Words(run->Message()) : std::string()) + "\n");
            if (EndedByFault(*run))
                if (const std::string detail = Detail(*run, run->LastEnd()); !detail.empty())
                    output::Err("norvell-load: " + Prefix(*run) + detail + "\n");
            table.push_back({output::OneLine(run->Port), Format(" %6d %6d  ", run->Passed, run->Failed) + LastWords(*run)});
        }
        // A shift's summary stands on its own, hours after the header.
        if (!Quiet)
            output::Err(imageLine);
        output::Out(Table(table, OutputColumns()));
        return;
    }
    for (const PortRun* run : Runs) {
        if (Quiet && run->Result() == Success)
            continue;
        std::string line = output::OneLine(run->Message());
        if (run->Result() == Success)
            line += Format(" %lld bytes in %.2f s", static_cast<long long>(run->BytesSent()), run->Seconds());
        output::Err("norvell-load: " + (Runs.size() > 1 || run->Result() != Success ? Prefix(*run) : std::string()) + line + "\n");
        if (const std::string detail = Detail(*run, run->LastEnd()); !detail.empty())
            output::Err("norvell-load: " + Prefix(*run) + detail + "\n");
    }
    if (Runs.size() > 1) {
        std::vector<TableRow> table{{"PORT", Format(" %-6s %12s %9s  %s", "RESULT", "BYTES", "SECONDS", "MESSAGE")}};
        for (const PortRun* run : Runs)
            table.push_back({output::OneLine(run->Port),
                             Format(" %-6s %12lld %9.2f  ", run->Result() == Success ? "ok" : "FAILED", static_cast<long long>(run->BytesSent()),
                                    run->Seconds())
                                 + Words(run->Message())});
        output::Out(Table(table, OutputColumns()));
    }
}

}  // namespace norvell::load
