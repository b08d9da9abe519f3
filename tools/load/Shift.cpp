#include "Shift.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <cmath>
#include <memory>
#include <thread>
#include <unistd.h>

#include "hooks/BoxHook.h"
#include "platform/FileWatch.h"
#include "platform/PortList.h"
#include "platform/PortLocation.h"
#include "platform/StopSignals.h"
#include "present/Output.h"
#include "present/PortWords.h"
#include "present/Presenter.h"
#include "records/RecordBook.h"
#include "station/Adapter.h"
#include "station/Clockwork.h"
#include "station/ThreadSession.h"

namespace norvell::load {

namespace {

// The main thread as the sessions' front end: their events run in its io_context.
class AsioFront : public FrontEnd {
public:
    explicit AsioFront(asio::io_context& context) : Context(context) {}
    void Post(std::function<void()> work) override { asio::post(Context, std::move(work)); }

private:
    asio::io_context& Context;
};

// Another program that has a port open may read the box's requests before the loader
// does: a warning per port, or empty (one refused as busy says who has it already).
std::vector<std::string> OtherOpenerWarnings(const std::vector<std::string>& ports)
{
    std::vector<std::string> devices;
    for (const std::string& p : ports)
        devices.push_back(line::SystemLocation(p));
    const auto users = OtherPortUsers(devices);
    std::vector<std::string> warnings(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i)
        if (!users[i].empty())
            warnings[i] = "norvell-load: [" + output::OneLine(ports[i]) + "] warning: also open in process "
                          + output::OneLine(FirstOfOthers(users[i])) + ", which may take the box's requests\n";
    return warnings;
}

// A log that could not take a record is given its records again once a second, until
// it has them all: told after every listener that writes, as it listens last.
class LogKeeper : public StationListener {
public:
    LogKeeper(BoxLog* log, Clockwork& time) : Log(log), Again(time.NewAlarm()) {}

    void Keep()
    {
        if (!Log || Log->Unwritten() == 0 || Waiting)
            return;
        Waiting = true;
        Again->Set(std::chrono::seconds(1), [this] {
            Waiting = false;
            Log->Retry();
            Keep();
        });
    }
    void AttemptEnded(const PortRun&, const AttemptTold&) override { Keep(); }
    void PortStopped(const PortRun&, const PortLimits::Reached&, const PortCounts&) override { Keep(); }

private:
    BoxLog* const Log;
    std::unique_ptr<Alarm> Again;
    bool Waiting = false;
};

class Shift : private StationListener {
public:
    explicit Shift(const ShiftSetup& setup);
    ~Shift();
    int Run();

private:
    std::unique_ptr<PortSession> MakeSession(const PortRun& run, SessionEvents& events);
    void WireHooks();
    void Stop();
    void WatchDisk();
    void LookForOpeners();
    void OpenersFound(std::vector<std::string>& warnings);
    void TellOpener(const PortRun& run);
    void WatchTimeouts();
    // Told on the first open of each port (or dropped once it has finished).
    void PortChanged(const PortRun& run) override;
    // The run ends once every port has finished and every command of --on-box has ended.
    void PortsFinished() override;
    void HookEnded(std::size_t port, int seq, const HookEnd& end, double seconds);
    int End();

    const ShiftSetup& S;
    asio::io_context Context{1};
    // Runs until every box has finished, whatever else waits on it meanwhile.
    asio::executor_work_guard<asio::io_context::executor_type> Busy = asio::make_work_guard(Context);
    AsioFront Front{Context};
    AsioClockwork Time{Context};
    // What the loader itself needs comes first: when descriptors run out, only the
    // ports that could not be had fail, each on its own row.
    std::unique_ptr<BoxHook> Hooks;
    StopSignals Signals;
    std::unique_ptr<Alarm> Watchdog = Time.NewAlarm();
    Station Ports;
    std::unique_ptr<Presenter> Screen;
    RecordBook Book;
    LogKeeper Keeper;
    std::unique_ptr<FileWatch> Disk;
    std::vector<std::string> OpenerWarnings;
    // The look for other openers, on a thread of its own, and what it found.
    std::thread Look;
    std::shared_ptr<std::vector<std::string>> Found;
    bool Looked = false;
    bool PortsDone = false, Stopped = false;
};

Shift::Shift(const ShiftSetup& setup)
    : S(setup),
      Hooks(setup.OnBox.empty() ? nullptr
                                : std::make_unique<BoxHook>(Context, setup.OnBox,
                                                            std::chrono::milliseconds(static_cast<std::int64_t>(setup.OnBoxTimeout * 1000)),
                                                            setup.Station.Ports.size())),
      Signals(Context, [this] { Stop(); }),
      Ports(setup.Station, Time, [this](const PortRun& run, SessionEvents& events) { return MakeSession(run, events); }, AdapterSerial),
      Screen(PickPresenter(Ports, Time, Front, {isatty(fileno(stderr)) != 0, setup.Quiet, setup.Bell})),
      Book(setup.Facts, setup.Log, Time),
      Keeper(setup.Log, Time),
      OpenerWarnings(setup.Station.Ports.size())
{
    Ports.Listen(*this);
    Ports.Listen(*Screen);
    Ports.Listen(Book);
    Ports.Listen(Keeper);
    WireHooks();
}

// A run that ended by an exception still waits for its look, which posts to this.
Shift::~Shift()
{
    if (Look.joinable())
        Look.join();
}

std::unique_ptr<PortSession> Shift::MakeSession(const PortRun& run, SessionEvents& events)
{
    ThreadSession::Line line{S.Image, run.Port, S.Baud, S.Station.BoxAfterBox, {}};
    if (S.Trace)
        line.Trace = [this, port = run.Port](const std::string& text) { Screen->Trace(port, text); };
    return std::make_unique<ThreadSession>(events, Front, S.Pinned ? &S.Pinned->Served() : nullptr, std::move(line));
}

void Shift::WireHooks()
{
    if (!Hooks)
        return;
    Hooks->OnLine = [this](std::size_t i, const std::string& line) {
        output::Err("[" + output::OneLine(Ports.Port(i).Port) + "] hook: " + output::OneLine(line) + "\n");
    };
    Hooks->OnEnded = [this](std::size_t i, int seq, const HookEnd& end, double seconds) { HookEnded(i, seq, end, seconds); };
    Book.AfterBox = [this](const PortRun& run, const AttemptTold&, const Json& record) { Hooks->After(run.Index, record); };
}

// A command of --on-box has ended, or was never run: a record each time, and stderr
// when it did not end well.
void Shift::HookEnded(std::size_t port, int seq, const HookEnd& end, double seconds)
{
    const HookVerdict verdict = VerdictOf(end, S.OnBoxTimeout);
    const std::string& name = Ports.Port(port).Port;
    if (verdict.Result != "ok")
        output::Err("norvell-load: [" + output::OneLine(name) + "] hook for box " + std::to_string(seq) + " " + output::OneLine(verdict.Words) + "\n");
    Book.HookEnded(name, seq, end, verdict, seconds);
    Keeper.Keep();
}

void Shift::Stop()
{
    Ports.Stop();
    // Once every port has finished, a signal ends the commands still running.
    if (PortsDone && Hooks)
        Hooks->EndNow();
}

void Shift::PortChanged(const PortRun& run)
{
    TellOpener(run);
}

void Shift::TellOpener(const PortRun& run)
{
    std::string& warning = OpenerWarnings[run.Index];
    if (!warning.empty() && (run.Opens() > 0 || run.Finished())) {
        if (run.Opens() > 0)
            output::Err(warning);
        warning.clear();
    }
}

// Looked for once every box is on its way, on a thread of its own: neither the boxes
// nor the station's thread wait for a look at every process of the system.
void Shift::LookForOpeners()
{
    Found = std::make_shared<std::vector<std::string>>(S.Station.Ports.size());
    const auto look = [ports = S.Station.Ports, found = Found] {
        try {
            *found = OtherOpenerWarnings(ports);
        } catch (const std::exception&) {  // none, then: the look only advises
        }
    };
    try {
        Look = std::thread([this, look] {
            look();
            Front.Post([this] { OpenersFound(*Found); });
        });
    } catch (const std::system_error&) {
        look();
        OpenersFound(*Found);
    }
}

void Shift::OpenersFound(std::vector<std::string>& warnings)
{
    if (Looked)
        return;
    Looked = true;
    std::move(warnings.begin(), warnings.end(), OpenerWarnings.begin());
    for (std::size_t i = 0; i < Ports.Size(); ++i)
        TellOpener(Ports.Port(i));
}

void Shift::PortsFinished()
{
    PortsDone = true;
    const auto stop = [this] {
        Stopped = true;
        Context.stop();
    };
    if (!Hooks) {
        stop();
        return;
    }
    const BoxHook::Left left = Hooks->WhenIdle(stop);
    if (!S.Quiet && left.Running + left.Waiting != 0) {
        const std::size_t n = left.Running + left.Waiting;
        output::Err("norvell-load: waiting for " + std::to_string(n) + (n == 1 ? " hook" : " hooks") + " to end, at most "
                    + std::to_string(static_cast<long long>(std::ceil(left.Seconds))) + " s (a signal ends them now)\n");
    }
}

// The image on disk against the one pinned, when the system says the file may have
// changed: no box in progress wakes the loader for it.
void Shift::WatchDisk()
{
    if (!S.Pinned)
        return;
    Disk = std::make_unique<FileWatch>(Context, S.Image, [this] {
        if (S.Pinned->DiskMatches())
            return;
        Disk->Stop();
        const std::string text = "the file on disk no longer matches the image loaded at the start; every box still gets the image loaded at the start";
        output::Err("norvell-load: " + output::OneLine(S.Image) + ": " + text + " (sha256 " + S.Facts.Sha256 + ")\n");
        Book.ImageChanged(text);
        Keeper.Keep();
    });
}

// Every tenth of a second each box in progress is asked whether its line gave up.
void Shift::WatchTimeouts()
{
    Watchdog->Set(std::chrono::milliseconds(100), [this] {
        Ports.Watch(S.Timeout);
        WatchTimeouts();
    });
}

int Shift::Run()
{
    if (!S.Quiet)
        output::Err(S.ImageLine);
    Book.RunStarted();
    Keeper.Keep();  // the run's start may already wait for room
    WatchDisk();
    if (S.Timeout > 0)
        WatchTimeouts();
    // All boxes start at once: each session opens its own port on its own thread.
    Ports.Start();
    LookForOpeners();
    if (!Stopped)
        Context.run();
    if (Look.joinable())
        Look.join();
    OpenersFound(*Found);  // when the run ended before the look did
    return End();
}

// Ports and image are closed, then the last words and the last record.
int Shift::End()
{
    Ports.Close();
    Signals.Finished();
    Screen->Summary(S.ImageLine);
    const Tally& tally = Ports.Counts();
    if (!S.Log)
        return tally.ExitStatus();
    Book.RunStopped(tally);
    if (const std::size_t unlogged = S.Log->Unwritten(); unlogged != 0) {
        output::Err("norvell-load: " + std::to_string(unlogged) + " records never reached the log " + output::OneLine(S.Log->Name()) + "\n");
        return tally.ExitStatus(unlogged);
    }
    return tally.ExitStatus();
}

}  // namespace

int RunShift(const ShiftSetup& setup)
{
    Shift shift(setup);
    return shift.Run();
}

}  // namespace norvell::load
