#include "present/StationRows.h"

#include "platform/Terminal.h"
#include "present/Output.h"
#include "present/Summary.h"
#include "present/Words.h"

namespace norvell::load {

StationRows::StationRows(Station& station, Clockwork& time, bool colour, bool bell)
    : Presenter(station), Timer(time.NewAlarm()), Colour(colour), Bell(bell)
{
    Tick();
}

void StationRows::Tick()
{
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
    row.Failed = counts.Failed;
    row.Abandoned = counts.Abandoned;
    row.AdapterChanged = Ports.AdapterChangePending(run.Index);
    // Between boxes the last one's result stays in view.
    const auto lastResult = [&](PortRow::State otherwise) {
        const AttemptEnd* last = Ports.Counts().LastBox(run.Index);
        if (last && last->Kind == Ending::Ok)
            row.Is = PortRow::State::Pass;
        else if (last && (IsFailure(last->Kind) || last->Kind == Ending::Stopped)) {
            row.Is = IsFailure(last->Kind) ? PortRow::State::Fail : PortRow::State::Stopped;
            row.Reason = Words(last->Text);
        } else
            row.Is = otherwise;
    };
    switch (run.State()) {
    case Phase::Finished:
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
    output::Block(StationLines(rows, TerminalColumns(), TerminalRows(), Colour), Bells);
    Bells = 0;
}

// Only a failed box's line, which stays above the rows as they scroll, and its bell.
// A box cut short by the operator's stop is no failure to call the operator for.
void StationRows::AttemptEnded(const PortRun& run, const AttemptTold& told)
{
    if (told.Account.NoBox) {
        output::Err(NoBoxLines(run, told));
        return;
    }
    if (!IsFailure(told.Account.End.Kind))
        return;
    output::Err(AttemptLines(run, told, Ports.Counts().Of(run.Index)));
    if (Bell)
        ++Bells;
}

void StationRows::Summary(const std::string& imageLine)
{
    Ticking = false;
    Timer->Cancel();
    Draw();
    output::EndBlock();
    StationSummary(Ports, false, imageLine);
}

}  // namespace norvell::load
