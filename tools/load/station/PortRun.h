#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "station/Attempt.h"
#include "station/Clockwork.h"
#include "station/PortLimits.h"
#include "station/PortSession.h"

namespace norvell::load {

// Where a port is in its life. A plain run goes Opening, Serving, Finished; a
// station goes round from Serving to Opening box after box, through WaitingForPort
// while its device is away, until a signal has it Stopping.
enum class Phase { Opening, Serving, WaitingForPort, Stopping, Finished };

// What a port's owner decides once an attempt has ended: the next box, a stop at a
// limit (the port lets its line go), or the end (a plain run's one box, or a stop).
struct NextBox {
    enum class Kind { Serve, Stop, End } What = Kind::End;
    PortLimits::Reached Limit = {};  // for Stop
};

// One port: box after box at a station, or the single box of a plain run. Its phase
// machine reaches the line only through its PortSession.
class PortRun : private SessionEvents {
public:
    // Whom the run tells, and asks, on the station's thread.
    class Owner {
    public:
        virtual ~Owner() = default;
        // Something the screen shows changed (and once when the port has finished).
        virtual void Changed(PortRun& run) = 0;
        // The line itself was opened again (LineOpens() moved on).
        virtual void LineOpened(PortRun& run) = 0;
        // An attempt has ended, decided once: the one typed "attempt ended".
        virtual void Ended(PortRun& run, const Attempt& attempt) = 0;
        // What comes after the attempt that ended (counted: it was told as one).
        virtual NextBox Next(PortRun& run, const AttemptEnd& end, bool counted) = 0;
    };
    // Makes the port's session; may raise std::system_error (out of threads or descriptors).
    using SessionMaker = std::function<std::unique_ptr<PortSession>(SessionEvents&)>;

    PortRun(std::size_t index, std::string port, std::int64_t imageSize, bool station, Clockwork& time, Owner& owner,
            SessionMaker makeSession);

    // Makes the session, then opens image and port; the outcome arrives as an event.
    void Start();
    // Stops the box in progress; a station's port then goes on (a time-out) or ends
    // (any other reason, as its owner decides).
    void Stop(ExitCode reason, std::string message = "Interrupted");
    // Asked regularly: a box on which the line's activity gives up after seconds
    // is stopped, saying whether the box or the line fell silent.
    void Watch(double seconds);
    // Stops, and waits until port and image are closed; or the same in two halves
    // (CloseSoon, then WaitClosed), so that many ports close side by side.
    void Close();
    void CloseSoon();
    void WaitClosed();
    // Takes the session's latest status and percent.
    void Refresh();

    const std::size_t Index;
    const std::string Port;
    const std::int64_t ImageSize;
    const bool Station;

    Phase State() const { return Now; }
    bool Finished() const { return Now == Phase::Finished; }
    bool WaitingForPort() const { return Now == Phase::WaitingForPort; }
    // The box sent its start request (always true for the single box of a plain run).
    bool BoxStarted() const;
    // The last attempt's end, or why the port never served one.
    const AttemptEnd& LastEnd() const { return Last; }
    ExitCode Result() const { return ExitCodeOf(Last.Kind); }
    const std::string& Message() const { return Last.Text; }
    // The limit at which the port stopped serving of its own accord, or none.
    const std::optional<PortLimits::Reached>& StoppedBy() const { return Limit; }
    // Times the port was opened for a session: each session's statuses are news again.
    int Opens() const { return OpenCount; }
    // Times the line itself was opened: a station keeps it open from box to box, and
    // opens it again only after it was lost.
    int LineOpens() const { return LineOpenCount; }

    const std::string& Status() const { return StatusText; }
    int Percent() const { return ShownPercent; }
    // Bytes written in the attempt in progress (or the last).
    std::int64_t BytesSent() const;
    // Bytes written when the session set the status and percent shown: a line that
    // shows both with them agrees with itself.
    std::int64_t ShownBytes() const { return BytesAtShown; }
    // Seconds of the attempt in progress (or the last), from the port's opening.
    double Seconds() const;

private:
    using Clock = Clockwork::Clock;
    // SessionEvents
    void Opened(const std::optional<AttemptEnd>& failure) override;
    void StatusShown(const std::string& text) override;
    void ProgressShown(int percent) override;
    void BoxBegan(bool cut, std::int64_t furthest, std::int64_t bytes, Clock::time_point at) override;
    void SessionOver(const std::optional<SessionOutcome>& told) override;

    void Changed() { Boss.Changed(*this); }
    void Open();
    // A station's port that could not be opened: waited for, or the end.
    void OpenFailed(const AttemptEnd& failure);
    // The attempt's end: told when it was one, then what its owner decides.
    void AttemptOver(const AttemptEnd& end, bool counted);
    Attempt Measured(const AttemptEnd& end, std::int64_t bytes, std::int64_t furthest, Clock::time_point to) const;
    // At a station: the next box, or the port's return.
    void Next(bool portLost);
    void Finish(const AttemptEnd& end);

    Clockwork& Time;
    Owner& Boss;
    SessionMaker MakeSession;
    std::unique_ptr<PortSession> Session;
    std::unique_ptr<Alarm> Retry;
    Phase Now = Phase::Opening;
    bool PortWasOpen = false;  // the port was open once: a later open failure waits for it
    bool MissingTold = false;  // a port missing at the start has had its record
    // The loader's own reason to stop the attempt in progress (a signal, a time-out).
    std::optional<AttemptEnd> StopReason;
    AttemptEnd Last;
    std::optional<PortLimits::Reached> Limit;
    int OpenCount = 0, LineOpenCount = 0;
    std::string StatusText;
    int ShownPercent = 0;
    std::int64_t BytesAtShown = 0;
    // The attempt in progress: when it began waiting, when its start request came
    // (none yet), the port's byte count at its beginning, and when it ended.
    Clock::time_point OpenedAt, EndedAt{};
    std::optional<Clock::time_point> LoadFrom;
    std::int64_t BytesBefore = 0;
};

}  // namespace norvell::load
