#include "Shift.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

#include "hooks/BoxHook.h"
#include "image/ImageWatch.h"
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
#include "platform/AsioFront.h"
#include "station/ThreadSession.h"

namespace norvell::load {

namespace {

// What a stop leaves the commands of --on-box, so that the loader ends within 5 s:
// the rest is their output's last moment (200 ms), the summary and the last record.
constexpr std::chrono::milliseconds StopGrace{4000};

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
    void WatchTimeouts();
    // Told once the port has opened (or dropped if it finished without).
    void PortChanged(const PortRun& run) override { TellOpenerWarning(run.Index); }
    void LookForOtherOpeners();
    void TellOpenerWarning(std::size_t port);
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
    // Found by a thread of its own: a look at every process takes a while on a busy machine.
    std::thread Looker;
    std::mutex FoundLock;
    std::optional<std::vector<std::string>> OpenerWarnings;
    std::vector<bool> WarningDone;
    ImageWatch Disk;
    std::unique_ptr<FileWatch> DiskNotices;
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
      WarningDone(setup.Station.Ports.size(), false),
      Disk(setup.Image, setup.Pinned ? setup.Pinned->StampAtStart() : std::nullopt)
{
    Ports.Listen(*this);
    Ports.Listen(*Screen);
    Ports.Listen(Book);
    Ports.Listen(Keeper);
    WireHooks();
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
    // The command of a box that the stop cut short is never started.
    Book.AfterBox = [this](const PortRun& run, const AttemptTold& told, const Json& record) {
        Hooks->After(run.Index, record, told.Account.End.Kind == Ending::Stopped);
    };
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

// A signal: the boxes in progress are stopped, and the loader ends within 5 s. The
// commands of --on-box get what is left of StopGrace; once every port has finished,
// a signal ends them at once.
void Shift::Stop()
{
    Ports.Stop();
    if (!Hooks)
        return;
    if (PortsDone)
        Hooks->EndNow();
    else
        Hooks->StopBy(std::chrono::steady_clock::now() + StopGrace);
}

Shift::~Shift()
{
    if (Looker.joinable())
        Looker.join();
}

// Looked for once every box is on its way, on a thread of its own: neither a box nor
// the news of one waits for it.
void Shift::LookForOtherOpeners()
{
    Looker = std::thread([this, ports = S.Station.Ports] {
        std::vector<std::string> found(ports.size());
        try {
            found = OtherOpenerWarnings(ports);
        } catch (const std::exception&) {  // none, then: the look only advises
        }
        {
            std::lock_guard<std::mutex> guard(FoundLock);
            OpenerWarnings = std::move(found);
        }
        Front.Post([this] {
            for (std::size_t i = 0; i < Ports.Size(); ++i)
                TellOpenerWarning(i);
        });
    });
}

void Shift::TellOpenerWarning(std::size_t port)
{
    const PortRun& run = Ports.Port(port);
    if (WarningDone[port] || (run.Opens() == 0 && !run.Finished()))
        return;
    std::lock_guard<std::mutex> guard(FoundLock);
    if (!OpenerWarnings)
        return;
    if (run.Opens() > 0 && !(*OpenerWarnings)[port].empty())
        output::Err((*OpenerWarnings)[port]);
    WarningDone[port] = true;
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
// changed: each change told and recorded once, and no box in progress wakes the
// loader for it.
void Shift::WatchDisk()
{
    if (!S.Pinned)
        return;
    DiskNotices = std::make_unique<FileWatch>(Context, S.Image, [this] {
        const auto change = Disk.Look();
        if (!change)
            return;
        const bool kept = !S.Pinned->Rewritten();
        const std::string text = ImageWatch::Words(*change, kept);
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
    // An empty image is served as any other (a box may want only the clock stamp); said once.
    if (S.Station.ImageSize == 0)
        output::Err("norvell-load: " + output::OneLine(S.Image)
                    + ": warning: the image is empty (0 bytes): a box gets the clock stamp at its end request, and any request for "
                      "data fails with \"Error: File size over\"\n");
    Book.RunStarted();
    Keeper.Keep();  // the run's start may already wait for room
    WatchDisk();
    if (S.Timeout > 0)
        WatchTimeouts();
    // All boxes start at once: each session opens its own port on its own thread.
    Ports.Start();
    LookForOtherOpeners();
    if (!Stopped)
        Context.run();
    return End();
}

// Ports and image are closed, then the last words and the last record.
int Shift::End()
{
    // A port that opened is told who else had it, even if it ended before the look did.
    if (Looker.joinable())
        Looker.join();
    for (std::size_t i = 0; i < Ports.Size(); ++i)
        TellOpenerWarning(i);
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
