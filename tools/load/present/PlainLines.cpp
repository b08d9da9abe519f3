#include "present/PlainLines.h"

#include <algorithm>

#include "present/Output.h"
#include "present/StationScreen.h"
#include "present/Summary.h"
#include "present/Words.h"

namespace norvell::load {

PlainLines::PlainLines(Station& station, Clockwork& time, FrontEnd& front, bool tellAdapters)
    : Presenter(station), Front(front), Timer(time.NewAlarm()), TellAdapters(tellAdapters)
{
    Tick();
}

// Ten times a second the sessions are asked for news.
void PlainLines::Tick()
{
    Timer->Set(std::chrono::milliseconds(100), [this] {
        if (!Ticking)
            return;
        Ports.Refresh();
        Tick();
    });
}

// Looked at once the change is whole: a snapshot brings the status before its percent.
// One look for all the changes that come before it: a thousand ports starting at once
// cost one pass over those that changed, not a pass over all of them for each.
void PlainLines::PortChanged(const PortRun& run)
{
    const bool first = Pending.empty();
    if (!Pending.insert(&run).second || !first)
        return;
    Front.Post([this] { Report(); });
}

// The ports that changed, in the order of the ports.
void PlainLines::Report()
{
    std::vector<const PortRun*> changed(Pending.begin(), Pending.end());
    Pending.clear();
    std::sort(changed.begin(), changed.end(), [](const PortRun* a, const PortRun* b) { return a->Index < b->Index; });
    for (const PortRun* run : changed)
        if (!run->Status().empty())
            Report(*run);
}

// The alternation of request and reply on every block is not news.
void PlainLines::Report(const PortRun& run)
{
    Printed& last = Last[&run];
    if (last.opens != run.Opens())
        last = {.seen = {}, .decile = 0, .opens = run.Opens()};
    // After its end line, an attempt's last status and percent are old news.
    if (last.ended) {
        if (run.Finished() || run.Status() == last.endedWith)
            return;
        last = {.seen = {}, .decile = 0, .opens = run.Opens()};
    }
    const int decile = run.Percent() / 10;
    const bool newStatus = last.seen.insert(run.Status()).second;
    // Steps that the session passed between two looks still get their line; what it
    // did and had sent then is not known. An empty image passes none: it is at 0 until
    // the success shows 100.
    for (int step = last.decile + 1; step < decile && run.ImageSize > 0; ++step)
        output::Err(Prefix(run) + Format("%d %%\n", step * 10));
    const auto say = [&](const std::string& line) {
        std::string& before = LastLine[&run];
        if (line != before)
            output::Err(line);
        before = line;
    };
    // A port that waits to come back has no box: the lost one's bytes are not its.
    if (newStatus && run.WaitingForPort())
        say(Prefix(run) + run.Status() + "\n");
    else if (newStatus || decile > last.decile)
        say(Prefix(run) + run.Status() + Format(" %d %% ", run.Percent()) + ByteSize(static_cast<double>(run.ShownBytes())) + "\n");
    last.decile = std::max(last.decile, decile);
}

// At a station, every attempt's line, after what led to it.
void PlainLines::AttemptEnded(const PortRun& run, const AttemptTold& told)
{
    if (!Ports.BoxAfterBox())
        return;
    Report();
    output::Err(told.Account.NoBox ? NoBoxLines(run, told) : AttemptLines(run, told, Ports.Counts().Of(run.Index)));
    Pending.erase(&run);
    LastLine.erase(&run);
    // An attempt cut short by a start request: that request's status is the next one's.
    if (told.Account.End.Kind == Ending::Abandoned)
        Last.erase(&run);
    else
        Last[&run] = {.seen = {}, .decile = 0, .opens = run.Opens(), .ended = true, .endedWith = run.Status()};
}

void PlainLines::AdapterChanged(const PortRun& run, const std::string& change)
{
    if (TellAdapters)
        output::Err(Prefix(run) + output::OneLine(change) + "\n");
}

void PlainLines::Summary(const std::string& imageLine)
{
    Ticking = false;
    Timer->Cancel();
    Report();  // the last changes: the loop stopped before it came to them
    if (Ports.BoxAfterBox())
        StationSummary(Ports, false, imageLine);
    else
        PlainSummary(Ports, false);
}

}  // namespace norvell::load
