/*
 * Shows a station as rows that a timer redraws, while failure lines go out as attempts end. Each
 * drawing builds its rows afresh from the sessions and the station's counts, so only the bells are
 * carried from one to the next. Summary stops the timer, draws a last time and ends the block
 * before it writes the closing report.
 */
#include "present/StationRows.h"

#include "platform/Terminal.h"
#include "present/Output.h"
#include "present/Summary.h"
#include "present/Words.h"

namespace norvell::load {

StationRows::StationRows(Station& station, Clockwork& time, bool colour, bool bell)
    : Presenter(station), Timer(time.NewAlarm()), Colour(colour), Bell(bell)
{
    // This arms the alarm without drawing, so the first rows appear 200 ms later.
    Tick();
}

void StationRows::Tick()
{
    // Each alarm sets the next one, so returning early once Ticking is false ends the chain.
    Timer->Set(std::chrono::milliseconds(200), [this] {
        if (!Ticking)
            return;
        Ports.Refresh();
        Draw();
        Tick();
    });
}

PortRow StationRows::RowOf(const PortRun& run) const
{
    const PortCounts counts = Ports.Counts().Of(run.Index);
    PortRow row;
    row.Name = output::OneLine(run.Port);
    row.Passed = counts.Passed;
    row.Failed = ShownFailed(counts);
    row.Abandoned = counts.Abandoned;
    row.AdapterChanged = Ports.AdapterChangePending(run.Index);
    // Between boxes the last one's result stays in view.
    const auto lastResult = [&](PortRow::State otherwise) {
        const AttemptEnd* last = Ports.Counts().LastBox(run.Index);
        // An ending that is neither Ok nor a failure shows as otherwise, just like a port with no
        // counted box.
        if (last && last->Kind == Ending::Ok)
            row.Is = PortRow::State::Pass;
        else if (last && ExitCodeOf(last->Kind) != Success) {
            row.Is = PortRow::State::Fail;
            row.Reason = Words(last->Text);
        } else
            row.Is = otherwise;
    };
    switch (run.State()) {
    case Phase::Finished:
        // The limit is asked about first, so a port that stopped at it shows that reason even when
        // its last box failed.
        if (run.StoppedBy()) {
            row.Is = PortRow::State::Stopped;
            row.Reason = Words(run.StoppedBy()->Reason);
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
            row.Percent = run.Percent();
            row.Bytes = run.BytesSent();
        } else
            lastResult(PortRow::State::Waiting);
        break;
    }
    return row;
}

// At the terminal's size of the moment: a resize is obeyed at the next.
void StationRows::Draw()
{
    std::vector<PortRow> rows;
    for (std::size_t i = 0; i < Ports.Size(); ++i)
        rows.push_back(RowOf(Ports.Port(i)));
    // Failures since the last drawing ring with this one, two of them as 2; zeroing the count
    // keeps them from ringing again.
    output::Block(StationLines(rows, TerminalColumns(), TerminalRows(), Colour), Bells);
    Bells = 0;
}

// Only a failed box's line, which stays above the rows as they scroll.
void StationRows::AttemptEnded(const PortRun& run, const AttemptTold& told)
{
    const Ending kind = told.Account.End.Kind;
    const bool failed = ExitCodeOf(kind) != Success;
    // A missing port returns here, before the bell is counted.
    if (told.Account.NoBox) {
        output::Err(NoBoxLines(run, told));
        return;
    }
    if (failed)
        output::Err(AttemptLines(run, told, Ports.Counts().Of(run.Index)));
    // A box stopped by a signal is no failure to call the operator for.
    if (failed && Bell && kind != Ending::Stopped)
        ++Bells;
}

void StationRows::Summary(const std::string& imageLine)
{
    // With the flag down, a callback that still comes cannot set the alarm again.
    Ticking = false;
    Timer->Cancel();
    Draw();
    output::EndBlock();
    StationSummary(Ports, false, imageLine);
}

}  // namespace norvell::load
