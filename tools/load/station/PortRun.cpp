#include "station/PortRun.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "platform/PortTrouble.h"
#include "platform/PortUrl.h"
#include "protocol/PortWriter.h"
#include "protocol/Texts.h"

namespace norvell::load {

namespace {

inline constexpr const char* MsgAbandoned = "a start request came after data requests";
inline constexpr const char* MsgWaitingToComeBack = "Waiting for the port to come back";
inline constexpr const char* MsgWaitingToAppear = "Waiting for the port to appear";

// How often a vanished port is tried again. Polled, not watched: a device path may
// come back (or first appear) as a new node or a new link.
constexpr std::chrono::milliseconds RetryEvery{500};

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

double SecondsBetween(Clockwork::Clock::time_point from, Clockwork::Clock::time_point to)
{
    return std::max(0.0, std::chrono::duration<double>(to - from).count());
}

}  // namespace

PortRun::PortRun(std::size_t index, std::string port, std::int64_t imageSize, bool station, Clockwork& time, Owner& owner,
                 SessionMaker makeSession)
    : Index(index),
      Port(std::move(port)),
      ImageSize(imageSize),
      Station(station),
      Time(time),
      Boss(owner),
      MakeSession(std::move(makeSession)),
      Retry(time.NewAlarm()),
      OpenedAt(time.Now())
{
}

bool PortRun::BoxStarted() const
{
    return !Station || (Session && Session->Look().BoxStarted);
}

void PortRun::Close()
{
    if (Session)
        Session->Close();
}

void PortRun::CloseSoon()
{
    if (Session)
        Session->CloseSoon();
}

void PortRun::WaitClosed()
{
    if (Session)
        Session->WaitClosed();
}

void PortRun::Refresh()
{
    if (Session)
        Session->Refresh();
}

std::int64_t PortRun::BytesSent() const
{
    return Session ? Session->Look().Sent - BytesBefore : 0;
}

// The session is made here, not before: in a gang, each box starts as soon as its
// own thread is there. One that cannot be had (out of descriptors or threads) fails
// its own port.
void PortRun::Start()
{
    try {
        Session = MakeSession(*this);
    } catch (const ECommError& e) {  // a station's port whose name another station holds: refused at the start
        Finish({Ending::PortFault, e.Code, e.what(), e.Detail});
        return;
    } catch (const std::system_error& e) {
        const ECommError failure(CommAccessError, e.code().value());
        Finish({Ending::PortFault, failure.Code, failure.what(), {}, failure.Step});
        return;
    } catch (const std::exception& e) {
        Finish({Ending::PortFault, 0, e.what()});
        return;
    }
    Open();
}

void PortRun::Open()
{
    Now = Phase::Opening;
    ShownPercent = 0;
    OpenedAt = Time.Now();
    LoadFrom.reset();
    BytesBefore = BytesAtShown = 0;
    Session->Open();
}

void PortRun::Opened(const std::optional<AttemptEnd>& failure)
{
    if (failure) {
        OpenFailed(*failure);
        return;
    }
    if (Now == Phase::Opening)
        Now = Phase::Serving;
    PortWasOpen = true;
    ++OpenCount;
    const int lineOpens = Session->Look().LineOpens;
    const bool lineOpened = lineOpens != LineOpenCount;
    LineOpenCount = lineOpens;
    OpenedAt = Time.Now();
    if (lineOpened)
        Boss.LineOpened(*this);
    // The news of the open brings the session's status of the moment: a box that is
    // quicker than the screen's next look still has its first line.
    Session->Refresh();
    Changed();
}

void PortRun::OpenFailed(const AttemptEnd& failure)
{
    // A stop that came while the port was being opened never hides why it could not
    // be: the failure stands, as it would had the stop come a moment later.
    if (!Station) {
        AttemptOver(failure, true);
        return;
    }
    // A station's port that was there once is waited for, and so is one whose device
    // is missing at the start, told once, or a serial server not reached (it may be
    // starting, or its name not yet known). A file error ends it, and so does a port
    // refused at the start (busy, or not allowed): waiting would not mend it.
    const bool missing = failure.Kind == Ending::PortFault
                         && (TroubleOf(failure.Code) == PortTrouble::Missing || line::IsNetworkPortName(Port));
    if (failure.Kind != Ending::PortFault || (!PortWasOpen && !missing)) {
        Finish(failure);
        return;
    }
    if (!PortWasOpen && !MissingTold) {
        MissingTold = true;
        Last = failure;
        Attempt attempt;  // before any attempt, and counted as none
        attempt.End = failure;
        attempt.At = Time.Wall();
        attempt.NoBox = true;
        Boss.Ended(*this, attempt);
    }
    // Stopped between two opens, as in Stop: one that never appeared keeps why not.
    if (StopReason) {
        Finish(PortWasOpen ? *StopReason : failure);
        return;
    }
    Next(true);
}

// A stop keeps the loader's own reason, but a success that crossed it on its way
// still stands: the line took the whole end reply.
void PortRun::SessionOver(const std::optional<SessionOutcome>& told)
{
    if (Now != Phase::Serving && Now != Phase::Stopping)
        return;
    // The account is news of its own, before the attempt's end is told.
    if (told) {
        if (told->Kind == OutcomeKind::Success)
            ShownPercent = 100;
        Changed();
    }
    AttemptEnd end;
    if (told && told->Kind == OutcomeKind::Success)
        end = {Station && !BoxStarted() ? Ending::EndOnly : Ending::Ok, 0, told->Text};
    else if (StopReason)
        end = *StopReason;
    else if (told && told->Kind != OutcomeKind::Stopped)
        end = {EndingOf(told->Kind), told->Code, told->Text, told->Detail, told->Step};
    else  // stopped, or an end let go unseen while everything was stopping
        end = {Ending::Stopped, 0, "Stopped"};
    AttemptOver(end, BoxStarted() || end.Kind == Ending::EndOnly);
}

Attempt PortRun::Measured(const AttemptEnd& end, std::int64_t bytes, std::int64_t furthest, Clock::time_point to) const
{
    Attempt attempt;
    attempt.End = end;
    attempt.Bytes = bytes;
    attempt.Furthest = furthest;
    attempt.WaitSeconds = SecondsBetween(OpenedAt, LoadFrom.value_or(to));
    attempt.LoadSeconds = LoadFrom ? SecondsBetween(*LoadFrom, to) : 0;
    attempt.At = Time.Wall();
    return attempt;
}

void PortRun::AttemptOver(const AttemptEnd& end, bool counted)
{
    EndedAt = Time.Now();
    Last = end;
    if (counted)
        Boss.Ended(*this, Measured(end, BytesSent(), Session ? Session->Look().Furthest : 0, EndedAt));
    const bool portLost = end.Kind == Ending::PortFault;
    StopReason.reset();
    const NextBox next = Boss.Next(*this, end, counted);
    if (next.What == NextBox::Kind::Serve) {
        Next(portLost);
        return;
    }
    // A limit reached: the last box has had its line, and its status is no news; the
    // port is let go at once, while the others go on.
    if (next.What == NextBox::Kind::Stop) {
        Limit = next.Limit;
        StatusText.clear();
        ShownPercent = 0;
        if (Session)
            Session->Release();
    }
    Finish(end);
}

void PortRun::BoxBegan(bool cut, std::int64_t furthest, std::int64_t bytes, Clock::time_point at)
{
    if (!cut || !Station) {
        if (!LoadFrom)
            LoadFrom = at;
        return;
    }
    Boss.Ended(*this, Measured({Ending::Abandoned, 0, MsgAbandoned}, bytes - BytesBefore, furthest, at));
    // The next attempt begins with this start request's reply.
    BytesBefore = bytes;
    OpenedAt = at;
    LoadFrom = at;
}

void PortRun::Next(bool portLost)
{
    StatusText = !portLost ? "" : PortWasOpen ? MsgWaitingToComeBack : MsgWaitingToAppear;
    ShownPercent = 0;
    if (!portLost) {
        Changed();
        Open();
        return;
    }
    Now = Phase::WaitingForPort;
    Changed();
    Retry->Set(RetryEvery, [this] {
        if (Now == Phase::WaitingForPort)
            Open();
    });
}

void PortRun::Finish(const AttemptEnd& end)
{
    Last = end;
    EndedAt = Time.Now();
    Now = Phase::Finished;
    Changed();
}

double PortRun::Seconds() const
{
    return SecondsBetween(OpenedAt, Finished() ? EndedAt : Time.Now());
}

void PortRun::Stop(ExitCode reason, std::string message)
{
    if (Now == Phase::Finished || Now == Phase::Stopping || !Session)
        return;
    const AttemptEnd end{reason == TimedOut ? Ending::TimedOut : Ending::Stopped, 0, std::move(message)};
    // Between two opens of a vanished port: nothing is in progress. One that never
    // appeared keeps why not.
    if (Now == Phase::WaitingForPort) {
        Retry->Cancel();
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

void PortRun::StatusShown(const std::string& text)
{
    StatusText = text;
    if (Session)
        BytesAtShown = std::max<std::int64_t>(0, Session->Look().Shown - BytesBefore);
    Changed();
}

// Taken from the session's first snapshot on, which may come before the news that
// the port is open.
void PortRun::ProgressShown(int percent)
{
    if (Now != Phase::Finished && Session) {
        ShownPercent = percent;
        BytesAtShown = std::max<std::int64_t>(0, Session->Look().Shown - BytesBefore);
    }
    Changed();
}

}  // namespace norvell::load
