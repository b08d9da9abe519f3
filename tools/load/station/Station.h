#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "station/Attempt.h"
#include "station/Clockwork.h"
#include "station/PortLimits.h"
#include "station/PortRun.h"
#include "station/PortSession.h"
#include "station/Tally.h"

namespace norvell::load {

// An attempt as the station tells it: the port's own account, its seq from the
// tally, and the adapter behind the port.
struct AttemptTold {
    Attempt Account;            // the port's own
    int Seq = 0;                // on its port, from 1; 0 for no box
    std::string Adapter;        // the serial number at the line's last open, or empty
    std::string AdapterChange;  // the change it is the first record to follow, or empty
};

// Those who follow a station: the records, the hooks, the presenters. Called on the
// station's thread in the order things happen, each listener in the order it listens.
class StationListener {
public:
    virtual ~StationListener() = default;
    // Something of the port that a screen shows has changed: its phase, status, percent.
    virtual void PortChanged(const PortRun&) {}
    // An attempt has ended and has been counted.
    virtual void AttemptEnded(const PortRun&, const AttemptTold&) {}
    // The port's line came back on another adapter ("adapter changed: serial A before, B now").
    virtual void AdapterChanged(const PortRun&, const std::string&) {}
    // The port reached a limit with its last attempt, and serves no more box.
    virtual void PortStopped(const PortRun&, const PortLimits::Reached&, const PortCounts&) {}
    // Every port has finished.
    virtual void PortsFinished() {}
};

// What a station serves.
struct StationSetup {
    std::vector<std::string> Ports;
    std::int64_t ImageSize = 0;
    bool BoxAfterBox = false;           // --station; else one box per port
    int MaxBoxes = 0, MaxFailures = 0;  // 0: no limit
    bool LookUpAdapters = false;        // which adapter is behind each port, at each line's open
};

// A station: its ports, each served by its own run, and one spine of events. Each
// attempt's end is folded into the tally, then told to the listeners; then the
// next-box policy (the limits, and a stop) decides what the port does next.
// Toolkit-free: the sessions, the time and the adapter lookup are given to it.
class Station : private PortRun::Owner {
public:
    using SessionMaker = std::function<std::unique_ptr<PortSession>(const PortRun& run, SessionEvents& events)>;
    using AdapterLookup = std::function<std::string(const std::string& port)>;

    Station(StationSetup setup, Clockwork& time, SessionMaker makeSession, AdapterLookup adapterOf = {});

    void Listen(StationListener& listener) { Listeners.push_back(&listener); }
    // Every port at once.
    void Start();
    // A signal: the boxes in progress are stopped, and every port ends.
    void Stop();
    // Asked regularly while a --timeout applies.
    void Watch(double seconds);
    // The sessions' latest status and percent.
    void Refresh();
    // Each port's session stopped, and its port and image closed.
    void Close();

    bool Finished() const;
    bool BoxAfterBox() const { return Setup.BoxAfterBox; }
    std::size_t Size() const { return Runs.size(); }
    const PortRun& Port(std::size_t i) const { return *Runs.at(i); }
    const Tally& Counts() const { return Book; }
    // The port came back on another adapter, and its next record has not said so yet.
    bool AdapterChangePending(std::size_t i) const { return !Adapters.at(i).Pending.empty(); }

private:
    void Changed(PortRun& run) override;
    bool AllFinishedNow();
    void LineOpened(PortRun& run) override;
    void Ended(PortRun& run, const Attempt& attempt) override;
    NextBox Next(PortRun& run, const AttemptEnd& end, bool counted) override;

    // The adapter behind a port at its line's last open, and a change not yet told in a record.
    struct AdapterSeen {
        int LineOpens = 0;
        std::string Serial, Pending;
    };

    const StationSetup Setup;
    const AdapterLookup AdapterOf;
    std::vector<std::unique_ptr<PortRun>> Runs;
    std::vector<PortLimits> Limits;
    std::vector<AdapterSeen> Adapters;
    Tally Book;
    std::vector<StationListener*> Listeners;
    bool Stopping = false, AllFinished = false;
    std::size_t FirstUnfinished = 0;
};

}  // namespace norvell::load
