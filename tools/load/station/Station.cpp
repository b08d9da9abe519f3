#include "station/Station.h"

#include <algorithm>
#include <utility>

#include "station/Adapter.h"

namespace norvell::load {

Station::Station(StationSetup setup, Clockwork& time, SessionMaker makeSession, AdapterLookup adapterOf)
    : Setup(std::move(setup)),
      AdapterOf(std::move(adapterOf)),
      Limits(Setup.Ports.size(), PortLimits(Setup.MaxBoxes, Setup.MaxFailures)),
      Adapters(Setup.Ports.size()),
      Book(Setup.Ports.size(), Setup.BoxAfterBox)
{
    for (std::size_t i = 0; i < Setup.Ports.size(); ++i)
        Runs.push_back(std::make_unique<PortRun>(i, Setup.Ports[i], Setup.ImageSize, Setup.BoxAfterBox, time, static_cast<PortRun::Owner&>(*this),
                                                 [this, i, makeSession](SessionEvents& events) { return makeSession(*Runs[i], events); }));
}

void Station::Start()
{
    for (auto& run : Runs)
        run->Start();
}

void Station::Stop()
{
    Stopping = true;
    for (auto& run : Runs)
        run->Stop(Interrupted);
}

void Station::Watch(double seconds)
{
    for (auto& run : Runs)
        run->Watch(seconds);
}

void Station::Refresh()
{
    for (auto& run : Runs)
        run->Refresh();
}

// Side by side: a thousand sessions are not waited for one after another.
void Station::Close()
{
    for (auto& run : Runs)
        run->CloseSoon();
    for (auto& run : Runs)
        run->WaitClosed();
}

bool Station::Finished() const
{
    return std::all_of(Runs.begin(), Runs.end(), [](const auto& run) { return run->Finished(); });
}

// A port that has finished stays finished: the first one that has not is looked for
// from where the last look stopped, so that the ports' ends cost one pass over them
// all, not one each.
bool Station::AllFinishedNow()
{
    while (FirstUnfinished < Runs.size() && Runs[FirstUnfinished]->Finished())
        ++FirstUnfinished;
    return FirstUnfinished == Runs.size();
}

void Station::Changed(PortRun& run)
{
    if (run.Finished())
        Book.Finished(run.Index, run.LastEnd());
    for (StationListener* listener : Listeners)
        listener->PortChanged(run);
    if (!AllFinished && AllFinishedNow()) {
        AllFinished = true;
        for (StationListener* listener : Listeners)
            listener->PortsFinished();
    }
}

// Asked at each open of the line: an adapter swapped for another keeps the port's name.
void Station::LineOpened(PortRun& run)
{
    if (!Setup.LookUpAdapters || !AdapterOf)
        return;
    AdapterSeen& seen = Adapters[run.Index];
    std::string now = AdapterOf(run.Port);
    if (seen.LineOpens != 0 && Setup.BoxAfterBox)
        if (std::string change = AdapterChange(seen.Serial, now); !change.empty()) {
            seen.Pending = std::move(change);
            for (StationListener* listener : Listeners)
                listener->AdapterChanged(run, seen.Pending);
        }
    seen.Serial = std::move(now);
    seen.LineOpens = run.LineOpens();
}

void Station::Ended(PortRun& run, const Attempt& attempt)
{
    AdapterSeen& seen = Adapters[run.Index];
    AttemptTold told{attempt, Book.Add(run.Index, attempt), seen.Serial, std::exchange(seen.Pending, {})};
    for (StationListener* listener : Listeners)
        listener->AttemptEnded(run, told);
}

NextBox Station::Next(PortRun& run, const AttemptEnd& end, bool counted)
{
    if (!Setup.BoxAfterBox || Stopping)
        return {NextBox::Kind::End};
    if (counted)
        if (const auto limit = Limits[run.Index].After(end.Kind, Book.Of(run.Index).Attempts())) {
            for (StationListener* listener : Listeners)
                listener->PortStopped(run, *limit, Book.Of(run.Index));
            return {NextBox::Kind::Stop, *limit};
        }
    return {NextBox::Kind::Serve};
}

}  // namespace norvell::load
