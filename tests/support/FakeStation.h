#pragma once

// A station with no line and no clock: fake time that the test moves on, fake
// sessions that the test plays, and a listener that writes down what it is told.
// For the station's rules alone; what needs a real line is tested end to end.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "station/Station.h"

namespace norvell::test {

using namespace norvell::load;

// Time that moves only when the test says so; alarms fire in their order, each on
// the test's own thread.
class FakeTime : public Clockwork {
public:
    Clock::time_point Now() override { return Start + Passed; }
    std::chrono::system_clock::time_point Wall() override { return WallStart + Passed; }
    std::unique_ptr<Alarm> NewAlarm() override { return std::make_unique<FakeAlarm>(*this); }

    // Moves time on by step, firing every alarm that falls due meanwhile.
    void Advance(std::chrono::milliseconds step)
    {
        const auto until = Passed + step;
        for (;;) {
            auto next = std::min_element(Waiting.begin(), Waiting.end(), [](const auto& a, const auto& b) { return a.second.At < b.second.At; });
            if (next == Waiting.end() || next->second.At > until)
                break;
            Passed = std::max(Passed, next->second.At);
            const std::function<void()> then = std::move(next->second.Then);
            Waiting.erase(next);
            then();
        }
        Passed = until;
    }
    std::size_t AlarmsSet() const { return Waiting.size(); }

private:
    struct Due {
        std::chrono::milliseconds At;
        std::function<void()> Then;
    };
    class FakeAlarm : public Alarm {
    public:
        explicit FakeAlarm(FakeTime& time) : Time(time) {}
        ~FakeAlarm() override { Cancel(); }
        void Set(std::chrono::milliseconds delay, std::function<void()> then) override
        {
            Time.Waiting[this] = {Time.Passed + delay, std::move(then)};
        }
        void Cancel() override { Time.Waiting.erase(this); }

    private:
        FakeTime& Time;
    };

    const Clock::time_point Start = Clock::now();
    const std::chrono::system_clock::time_point WallStart = std::chrono::system_clock::now();
    std::chrono::milliseconds Passed{0};
    std::map<const Alarm*, Due> Waiting;
};

// A port's session as the test plays it: what the run asked of it is counted, and
// what the session would tell the run is told when the test says so.
class FakeSession : public PortSession {
public:
    explicit FakeSession(SessionEvents& events) : Events(events) {}

    void Open() override { ++Opens; }
    void Stop() override { ++Stops; }
    void Release() override { ++Releases; }
    void Close() override { ++Closes; }
    void Refresh() override {}
    Counts Look() const override { return Now; }
    LineActivity::Verdict Judge(std::chrono::milliseconds limit) override
    {
        Judged = limit;
        return Verdict;
    }

    // The port opened: the line again too, where it had been lost (or never opened).
    void Opened(bool newLine = false)
    {
        if (newLine || Now.LineOpens == 0)
            ++Now.LineOpens;
        Now.BoxStarted = false;
        Now.Furthest = Now.Sent = Now.Shown = 0;  // each session counts its own
        Events.Opened(std::nullopt);
    }
    void OpenFails(Ending kind, int code, const std::string& text) { Events.Opened(AttemptEnd{kind, code, text}); }
    // The box's start request; cut: one that cut the attempt before short.
    void StartRequest(Clockwork& time, bool cut = false)
    {
        Events.BoxBegan(cut, Now.Furthest, Now.Sent, time.Now());
        if (cut)
            Now.Furthest = 0;
        Now.BoxStarted = true;
        Now.Sent += 4;
    }
    // A block served: its bytes written, and how far into the image it reached.
    void Block(std::int64_t offset, std::int64_t length)
    {
        Now.Sent += length;
        Now.Shown = Now.Sent;
        Now.Furthest = std::max(Now.Furthest, offset + length);
        Events.StatusShown("Send Data...");
        Events.ProgressShown(static_cast<int>((offset + length) * 100 / 1000));
    }
    // The session's end, with its account (none: stopped, or let go unseen).
    void Over(std::optional<SessionOutcome> told)
    {
        if (told && told->Kind == OutcomeKind::Success)
            Now.Sent += 8;
        Events.SessionOver(told);
    }
    void Succeeds() { Over(SessionOutcome{OutcomeKind::Success, 0, "Success downloading!"}); }
    void Fails(OutcomeKind kind, int code, const std::string& text) { Over(SessionOutcome{kind, code, text}); }

    int Opens = 0, Stops = 0, Releases = 0, Closes = 0;
    LineActivity::Verdict Verdict = LineActivity::Verdict::Active;
    std::chrono::milliseconds Judged{0};
    Counts Now;

private:
    SessionEvents& Events;
};

// What a station told, a line per event: "ended PORT seq=N result bytes=B ...".
class Transcript : public StationListener {
public:
    void AttemptEnded(const PortRun& run, const AttemptTold& told) override
    {
        const Attempt& a = told.Account;
        Told.push_back(told);
        Lines.push_back("ended " + run.Port + " seq=" + std::to_string(told.Seq) + " " + ResultName(a.End.Kind) + " bytes=" + std::to_string(a.Bytes)
                        + (told.AdapterChange.empty() ? "" : " (" + told.AdapterChange + ")"));
    }
    void AdapterChanged(const PortRun& run, const std::string& change) override { Lines.push_back("adapter " + run.Port + ": " + change); }
    void PortStopped(const PortRun& run, const PortLimits::Reached& limit, const PortCounts& counts) override
    {
        Lines.push_back("stopped " + run.Port + ": " + limit.Reason + " (" + limit.Option + ") passed=" + std::to_string(counts.Passed)
                        + " failed=" + std::to_string(counts.Failed));
    }
    void PortsFinished() override { Lines.push_back("finished"); }

    std::vector<std::string> Lines;
    std::vector<AttemptTold> Told;
};

// A station on fake ports: Sessions[i] is port i's session once the port has started.
struct FakeStation {
    explicit FakeStation(StationSetup setup, Station::AdapterLookup adapters = {})
        : Ports(std::move(setup), Time,
                [this](const PortRun& run, SessionEvents& events) {
                    if (CannotMake)
                        throw std::system_error(EMFILE, std::generic_category(), "no thread");
                    auto session = std::make_unique<FakeSession>(events);
                    Sessions[run.Index] = session.get();
                    return session;
                },
                std::move(adapters))
    {
        Ports.Listen(Told);
    }
    static StationSetup Setup(std::vector<std::string> ports, bool station, int maxBoxes = 0, int maxFailures = 0)
    {
        StationSetup setup;
        setup.Ports = std::move(ports);
        setup.ImageSize = 1000;
        setup.BoxAfterBox = station;
        setup.MaxBoxes = maxBoxes;
        setup.MaxFailures = maxFailures;
        setup.LookUpAdapters = true;
        return setup;
    }
    FakeSession& operator[](std::size_t port) { return *Sessions.at(port); }

    FakeTime Time;
    bool CannotMake = false;
    std::map<std::size_t, FakeSession*> Sessions;
    Transcript Told;
    Station Ports;
};

}  // namespace norvell::test
