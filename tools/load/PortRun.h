#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ExitCodes.h"
#include "platform/FrontEnd.h"
#include "platform/SessionThread.h"
#include "protocol/SessionView.h"

namespace norvell::load {

// Where a port is in its life. A plain run goes Opening, Serving, Finished; a
// station goes round from Serving to Opening box after box, through WaitingForPort
// while its device is away, until a signal has it Stopping.
enum class Phase { Opening, Serving, WaitingForPort, Stopping, Finished };

// How one attempt at a box ended: the session's outcome, or the loader's own
// time-out or stop; at a station also a box cut short by a new start request, or
// one that only sent an end request.
enum class Ending { Ok, TimedOut, Stopped, ProtocolFault, FileFault, PortFault, Abandoned, EndOnly };

struct AttemptEnd {
    Ending Kind = Ending::Ok;
    int Code = 0;  // the system's or the runtime's error code, 0 where there is none
    std::string Text;
    std::string Detail = {};  // a line of its own after the text ("the port went away: PATH"), or empty
};

// What a record calls the ending: "ok", "timed-out", "stopped", "protocol-fault", ...
std::string ResultName(Ending kind);
// What the ending means for the exit code (an abandoned or end-only attempt is no failure).
ExitCode ExitCodeOf(Ending kind);
// The N of "(Error: N)" in a message, or 0 where it has none.
int ErrorNumberIn(const std::string& text);

// One attempt, as its record tells it.
struct Attempt {
    AttemptEnd End;
    std::int64_t Bytes = 0;     // written to the box during this attempt
    std::int64_t Furthest = 0;  // the furthest offset its blocks reached
    double WaitSeconds = 0;     // the port's opening (or the attempt before) to the start request
    double LoadSeconds = 0;     // the start request to the end
    int Seq = 0;                // the attempt's number on its port, from 1
    // No box: a station's port whose device is missing at the start, told once while it
    // is waited for (seq 0). It counts for no box and leaves the exit code alone.
    bool NoBox = false;
};

// One port: box after box at a station, or the single box of a plain run.
class PortRun : public SessionView {
public:
    // image, when given, is served to every box in place of the file (the pinned image).
    PortRun(std::string port, std::int64_t imageSize, FrontEnd& front, asio::io_context& context, ImageFile* image = nullptr);

    // Makes the session's thread, then opens image and port on it; the outcome arrives
    // on the front end's thread. May run on another thread while the front end's waits
    // for it (StartSideBySide).
    void Start(const std::string& image, std::int32_t baud, bool trace);
    // Stops the box in progress; the port then ends, even at a station.
    void Stop(ExitCode reason, std::string message = "Interrupted");
    // Asked regularly: a box on which the line's activity gives up after seconds
    // is stopped, saying whether the box or the line fell silent.
    void Watch(double seconds);
    // The run's end in two halves, so that a thousand ports end side by side: the
    // session is asked to close port and image, then waited for and its thread let go.
    void CloseSoon();
    void WaitClosed();
    // Takes the session's latest status and percent.
    void Refresh();

    // SessionView, on the front end's thread.
    void SetStatus(const std::string& text) override;
    void ShowProgress(int percent) override;
    void SetControls(bool idle) override;
    void SessionEnded(const SessionOutcome& outcome) override;

    // A station's port serves box after box until stopped.
    bool Station = false;
    // Attempts ended on this port (a station counts only those that sent a start
    // request, or only an end request).
    int Passed = 0, Failed = 0, Abandoned = 0, EndOnly = 0;
    // Times the port was opened for a session: each session's statuses are news again.
    int Opens = 0;
    // Times the line itself was opened: a station keeps it open from box to box, and
    // opens it again only after it was lost.
    int LineOpens = 0;
    // Why a station's port stopped serving of its own accord (a limit reached), or empty.
    std::string StoppedBy;
    // The port came back on another adapter: its row and its next record say so.
    bool AdapterChanged = false;

    Phase State() const { return Now; }
    bool Finished() const { return Now == Phase::Finished; }
    bool WaitingForPort() const { return Now == Phase::WaitingForPort; }
    // The box sent its start request (always true for the single box of a plain run).
    bool BoxStarted() const;
    // The last attempt's end, or why the port never served one.
    const AttemptEnd& LastEnd() const { return Last; }
    ExitCode Result() const { return ExitCodeOf(Last.Kind); }
    const std::string& Message() const { return Last.Text; }
    // The end of the last attempt counted on this port, or null: a signal between
    // boxes does not hide it.
    const AttemptEnd* LastAttempt() const { return Counted ? &*Counted : nullptr; }

    const std::string Port;
    const std::int64_t ImageSize;
    std::string Status;
    int Percent = 0;
    // Bytes written in the attempt in progress (or the last).
    std::int64_t BytesSent() const;
    // Bytes written when the session set the status and percent shown: a line that
    // shows both with them agrees with itself.
    std::int64_t ShownBytes = 0;
    // Seconds of the attempt in progress (or the last), from the port's opening.
    double Seconds() const;

    // Called on the front end's thread as each attempt ends, before the port goes on;
    // a StoppedBy set here finishes the port instead.
    std::function<void(PortRun&, const Attempt&)> OnAttemptEnded;
    // Called on the front end's thread whenever something changed (and once when finished).
    std::function<void(PortRun&)> OnChange;
    // Called from the session's thread with each trace line.
    std::function<void(const std::string&)> OnTrace;

private:
    using Clock = std::chrono::steady_clock;
    void Changed();
    void Open();
    void Opened(std::exception_ptr error);
    // The session is idle again: its attempt's end, decided once.
    void SessionIdle();
    // Tells the attempt's end, counts it, and goes on to the next box or finishes.
    void AttemptOver(const AttemptEnd& end, bool counted);
    // Hands an attempt to OnAttemptEnded: the record after an adapter change says so.
    void Tell(const Attempt& attempt);
    // A start request at a station: one that cut the attempt before short ends it as abandoned.
    void AttemptBegan(bool cut, std::int64_t furthest, std::int64_t bytes, Clock::time_point at);
    // At a station: the next box, or the port's return.
    void Next(bool portLost);
    void Finish(const AttemptEnd& end);
    FrontEnd& Front;
    asio::steady_timer Retry;
    ImageFile* const Served;
    std::string Image;
    std::int32_t Baud = 0;
    std::unique_ptr<SessionThread> Session;
    Phase Now = Phase::Opening;
    bool PortWasOpen = false;  // the port was open once: a later open failure waits for it
    bool MissingTold = false;  // a port missing at the start has had its record
    // The loader's own reason to stop the attempt in progress (a signal, a time-out).
    std::optional<AttemptEnd> StopReason;
    bool Closing = false;  // a signal: the port ends with the attempt in progress
    // The session's own account of its end, when it gave one.
    std::optional<SessionOutcome> Told;
    AttemptEnd Last;
    std::optional<AttemptEnd> Counted;
    int Seq = 0;
    // The attempt in progress: when it began waiting, when its start request came
    // (none yet), the port's byte count at its beginning, and when it ended.
    Clock::time_point OpenedAt = Clock::now(), EndedAt{};
    std::optional<Clock::time_point> LoadFrom;
    std::int64_t BytesBefore = 0;
};

}  // namespace norvell::load
