#include "PortRun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "PortAdvice.h"
#include "platform/PortSettings.h"
#include "protocol/ImageFile.h"

namespace norvell::load {

namespace {

inline constexpr const char* MsgAbandoned = "a start request came after data requests";
inline constexpr const char* MsgWaitingToComeBack = "Waiting for the port to come back";
inline constexpr const char* MsgWaitingToAppear = "Waiting for the port to appear";

Ending EndingOf(OutcomeKind kind)
{
    switch (kind) {
    case OutcomeKind::Success: return Ending::Ok;
    case OutcomeKind::Stopped: return Ending::Stopped;
    case OutcomeKind::ProtocolFault: return Ending::ProtocolFault;
    case OutcomeKind::FileFault: return Ending::FileFault;
    case OutcomeKind::PortFault: return Ending::PortFault;
    }
    return Ending::PortFault;
}

double SecondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::max(0.0, std::chrono::duration<double>(to - from).count());
}

}  // namespace

ExitCode ExitCodeOf(Ending kind)
{
    switch (kind) {
    case Ending::Ok:
    case Ending::Abandoned:
    case Ending::EndOnly: return Success;
    case Ending::TimedOut: return TimedOut;
    case Ending::Stopped: return Interrupted;
    case Ending::ProtocolFault: return ProtocolError;
    case Ending::FileFault: return FileError;
    case Ending::PortFault: return PortError;
    }
    return PortError;
}

std::string ResultName(Ending kind)
{
    switch (kind) {
    case Ending::Ok: return "ok";
    case Ending::TimedOut: return "timed-out";
    case Ending::Stopped: return "stopped";
    case Ending::ProtocolFault: return "protocol-fault";
    case Ending::FileFault: return "file-fault";
    case Ending::PortFault: return "port-fault";
    case Ending::Abandoned: return "abandoned";
    case Ending::EndOnly: return "end-only";
    }
    return "port-fault";
}

int ErrorNumberIn(const std::string& text)
{
    const std::string mark = "(Error: ";
    const std::size_t at = text.find(mark);
    if (at == std::string::npos)
        return 0;
    const char* begin = text.c_str() + at + mark.size();
    char* end = nullptr;
    const long n = std::strtol(begin, &end, 10);
    return end != begin && *end == ')' ? static_cast<int>(n) : 0;
}

PortRun::PortRun(std::string port, std::int64_t imageSize, FrontEnd& front, asio::io_context& context, ImageFile* image)
    : Port(std::move(port)), ImageSize(imageSize), Front(front), Retry(context), Served(image)
{
}

bool PortRun::BoxStarted() const
{
    return !Station || (Session && Session->BoxStarted());
}

// The thread is let go with the same wake-up that closes its port.
void PortRun::CloseSoon()
{
    if (!Session)
        return;
    Session->StopSoon();
    Session->Retire();
}

void PortRun::WaitClosed()
{
    if (Session)
        Session->WaitStopped();
}

void PortRun::Refresh()
{
    if (Session)
        Session->Refresh();
}

std::int64_t PortRun::BytesSent() const
{
    return Session ? Session->BytesSent() - BytesBefore : 0;
}

// The session's thread is made here, not before: in a gang, each box starts as soon
// as its own thread is there. One that cannot be had (out of descriptors or threads)
// fails its own port.
void PortRun::Start(const std::string& image, std::int32_t baud, bool trace)
{
    // Told on the front end's thread: Start may run on another while that one waits.
    try {
        Session = std::make_unique<SessionThread>(*this, Front, Served);
    } catch (const std::system_error& e) {
        const ECommError failure(CommAccessError, e.code().value());
        Front.Post([this, end = AttemptEnd{Ending::PortFault, failure.Code, failure.what()}] { Finish(end); });
        return;
    } catch (const std::exception& e) {
        Front.Post([this, end = AttemptEnd{Ending::PortFault, 0, e.what()}] { Finish(end); });
        return;
    }
    if (trace)
        Session->SetTrace([this](const std::string& line) {
            if (OnTrace)
                OnTrace(line);
        });
    Session->SetOnAttempt([this](bool cut, std::int64_t furthest, std::int64_t bytes) {
        const auto at = Clock::now();
        Front.Post([this, cut, furthest, bytes, at] { AttemptBegan(cut, furthest, bytes, at); });
    });
    // Between boxes the line stays the station's: no other program takes it then.
    if (Station)
        Session->KeepLineOpen(true);
    Image = image;
    Baud = baud;
    Open();
}

void PortRun::Open()
{
    Now = Phase::Opening;
    Told.reset();
    Percent = 0;
    OpenedAt = Clock::now();
    LoadFrom.reset();
    BytesBefore = ShownBytes = 0;
    Session->StartAsync(Image, Port, Baud, [this](std::exception_ptr error) { Opened(error); });
}

void PortRun::Opened(std::exception_ptr error)
{
    AttemptEnd failure;
    try {
        if (error)
            std::rethrow_exception(error);
        if (Now == Phase::Opening)
            Now = Phase::Serving;
        PortWasOpen = true;
        ++Opens;
        LineOpens = Session->LineOpens();
        OpenedAt = Clock::now();
        Changed();
        return;
    } catch (const EInOutError& e) {
        failure = {Ending::FileFault, e.ErrorCode, e.what()};
    } catch (const ECommError& e) {
        failure = {Ending::PortFault, e.Code, e.what(), e.Detail};
    } catch (const std::exception& e) {
        failure = {Ending::PortFault, 0, e.what()};
    }
    if (StopReason) {
        Finish(*StopReason);
        return;
    }
    if (!Station) {
        AttemptOver(failure, true);
        return;
    }
    // A station's port that was there once is waited for, and so is one whose device
    // is missing at the start, told once. A file error ends it, and so does a port
    // refused at the start (busy, or not allowed): waiting would not mend it.
    const bool missing = failure.Kind == Ending::PortFault && TroubleOf(failure.Code) == PortTrouble::Missing;
    if (failure.Kind != Ending::PortFault || (!PortWasOpen && !missing)) {
        Finish(failure);
        return;
    }
    if (!PortWasOpen && !MissingTold) {
        MissingTold = true;
        Last = failure;
        Attempt attempt;  // seq 0: before any attempt, and counted as none
        attempt.End = failure;
        attempt.NoBox = true;
        Tell(attempt);
    }
    Next(true);
}

void PortRun::SessionIdle()
{
    AttemptEnd end;
    // A stop keeps the loader's own reason, but a success that crossed it on its way
    // still stands: the line took the whole end reply.
    if (Told && Told->Kind == OutcomeKind::Success)
        end = {Station && !BoxStarted() ? Ending::EndOnly : Ending::Ok, 0, Told->Text};
    else if (StopReason)
        end = *StopReason;
    else if (Told && Told->Kind != OutcomeKind::Stopped)
        end = {EndingOf(Told->Kind), Told->Code, Told->Text, Told->Detail};
    else  // stopped, or an end let go unseen while everything was stopping
        end = {Ending::Stopped, 0, "Stopped"};
    AttemptOver(end, BoxStarted() || end.Kind == Ending::EndOnly);
}

void PortRun::AttemptOver(const AttemptEnd& end, bool counted)
{
    EndedAt = Clock::now();
    Last = end;
    if (counted) {
        switch (end.Kind) {
        case Ending::Ok: ++Passed; break;
        case Ending::EndOnly: ++EndOnly; break;
        case Ending::Abandoned: ++Abandoned; break;
        default: ++Failed; break;
        }
        Attempt attempt;
        attempt.End = end;
        attempt.Bytes = BytesSent();
        attempt.Furthest = Session ? Session->FurthestOffset() : 0;
        attempt.WaitSeconds = SecondsBetween(OpenedAt, LoadFrom.value_or(EndedAt));
        attempt.LoadSeconds = LoadFrom ? SecondsBetween(*LoadFrom, EndedAt) : 0;
        attempt.Seq = ++Seq;
        Counted = end;
        Tell(attempt);
    }
    const bool portLost = end.Kind == Ending::PortFault;
    StopReason.reset();
    Told.reset();
    if (Station && !Closing && StoppedBy.empty()) {
        Next(portLost);
        return;
    }
    // A limit reached: the last box has had its line, and its status is no news; the
    // port is let go at once, while the others go on.
    if (!StoppedBy.empty()) {
        Status.clear();
        Percent = 0;
        if (Session)
            Session->ReleaseLine();
    }
    Finish(end);
}

void PortRun::AttemptBegan(bool cut, std::int64_t furthest, std::int64_t bytes, Clock::time_point at)
{
    if (!cut || !Station) {
        if (!LoadFrom)
            LoadFrom = at;
        return;
    }
    Attempt attempt;
    attempt.End = {Ending::Abandoned, 0, MsgAbandoned};
    attempt.Bytes = bytes - BytesBefore;
    attempt.Furthest = furthest;
    attempt.WaitSeconds = SecondsBetween(OpenedAt, LoadFrom.value_or(at));
    attempt.LoadSeconds = LoadFrom ? SecondsBetween(*LoadFrom, at) : 0;
    attempt.Seq = ++Seq;
    ++Abandoned;
    Counted = attempt.End;
    Tell(attempt);
    // The next attempt begins with this start request's reply.
    BytesBefore = bytes;
    OpenedAt = at;
    LoadFrom = at;
}

void PortRun::Tell(const Attempt& attempt)
{
    if (OnAttemptEnded)
        OnAttemptEnded(*this, attempt);
    AdapterChanged = false;
}

// Polled, not watched: a device path may come back (or first appear) as a new node or a new link.
void PortRun::Next(bool portLost)
{
    Status = !portLost ? "" : PortWasOpen ? MsgWaitingToComeBack : MsgWaitingToAppear;
    Percent = 0;
    if (!portLost) {
        Changed();
        Open();
        return;
    }
    Now = Phase::WaitingForPort;
    Changed();
    Retry.expires_after(std::chrono::milliseconds(500));
    Retry.async_wait([this](const asio::error_code& ec) {
        if (!ec && !Closing)
            Open();
    });
}

void PortRun::Finish(const AttemptEnd& end)
{
    Last = end;
    EndedAt = Clock::now();
    Now = Phase::Finished;
    Changed();
}

double PortRun::Seconds() const
{
    const auto end = Finished() ? EndedAt : Clock::now();
    return SecondsBetween(OpenedAt, end);
}

void PortRun::Stop(ExitCode reason, std::string message)
{
    if (Now == Phase::Finished || Now == Phase::Stopping || !Session)
        return;
    const AttemptEnd end{reason == TimedOut ? Ending::TimedOut : Ending::Stopped, 0, std::move(message)};
    if (reason == Interrupted)
        Closing = true;
    // Between two opens of a vanished port: nothing is in progress. One that never
    // appeared keeps why not.
    if (Now == Phase::WaitingForPort) {
        Retry.cancel();
        Finish(PortWasOpen ? end : Last);
        return;
    }
    StopReason = end;
    Now = Phase::Stopping;
    Session->Stop();
}

// Asked while a box is in progress, started or not, so the rule's own sense of a
// held loader stays right; only a box that sent its start request is given up on.
void PortRun::Watch(double seconds)
{
    if (Now != Phase::Serving)
        return;
    const auto verdict = Session->Judge(std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)));
    if (verdict == LineActivity::Verdict::Active || !BoxStarted())
        return;
    char text[96];
    std::snprintf(text, sizeof text, "Timed out: %s for %g s",
                  verdict == LineActivity::Verdict::LineStuck ? "the line took nothing" : "no request from the box", seconds);
    Stop(TimedOut, text);
}

void PortRun::SetStatus(const std::string& text)
{
    Status = text;
    if (Session)
        ShownBytes = std::max<std::int64_t>(0, Session->BytesShown() - BytesBefore);
    Changed();
}

// Taken from the session's first snapshot on, which may come before the news that
// the port is open. The progress reset at the end of a session is not news.
void PortRun::ShowProgress(int percent)
{
    if (Now != Phase::Finished && !Told && Session) {
        Percent = percent;
        ShownBytes = std::max<std::int64_t>(0, Session->BytesShown() - BytesBefore);
    }
    Changed();
}

void PortRun::SetControls(bool idle)
{
    if (idle && (Now == Phase::Serving || Now == Phase::Stopping))
        SessionIdle();
}

// A terminal has no one to press Yes: the outcome is taken as it comes.
void PortRun::SessionEnded(const SessionOutcome& outcome)
{
    Told = outcome;
    if (outcome.Kind == OutcomeKind::Success)
        Percent = 100;
    Changed();
}

void PortRun::Changed()
{
    if (OnChange)
        OnChange(*this);
}

}  // namespace norvell::load
