#include "PortRun.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "platform/PortSettings.h"
#include "protocol/ImageFile.h"

namespace norvell::load {

ExitCode ExitCodeFor(OutcomeKind kind)
{
    switch (kind) {
    case OutcomeKind::Success: return Success;
    case OutcomeKind::Stopped: return Interrupted;
    case OutcomeKind::ProtocolFault: return ProtocolError;
    case OutcomeKind::FileFault: return FileError;
    case OutcomeKind::PortFault: return PortError;
    }
    return PortError;
}

PortRun::PortRun(std::string port, std::int64_t imageSize, FrontEnd& front) : Port(std::move(port)), ImageSize(imageSize), Front(front) {}

void PortRun::Fail(const SessionOutcome& outcome)
{
    Finished = true;
    Outcome = outcome;
    Result = ExitCodeFor(outcome.Kind);
    Message = outcome.Text;
}

void PortRun::StopAndWait()
{
    if (Session)
        Session->StopAndWait();
}

void PortRun::Refresh()
{
    if (Session)
        Session->Refresh();
}

std::int64_t PortRun::BytesSent() const
{
    return Session ? Session->BytesSent() : 0;
}

// The session's thread is made here, not before: in a gang, each box starts as soon
// as its own thread is there. One that cannot be had (out of descriptors or threads)
// fails its own port.
void PortRun::Start(const std::string& image, std::int32_t baud, bool trace)
{
    try {
        Session = std::make_unique<SessionThread>(*this, Front);
    } catch (const std::system_error& e) {
        const ECommError failure(CommAccessError, e.code().value());
        Fail({OutcomeKind::PortFault, failure.Code, failure.what()});
    } catch (const std::exception& e) {
        Fail({OutcomeKind::PortFault, 0, e.what()});
    }
    if (!Session) {
        EndedAt = StartedAt = std::chrono::steady_clock::now();
        Changed();
        return;
    }
    if (trace)
        Session->SetTrace([this](const std::string& line) {
            if (OnTrace)
                OnTrace(line);
        });
    StartedAt = std::chrono::steady_clock::now();
    Session->StartAsync(image, Port, baud, [this](std::exception_ptr error) {
        try {
            if (error)
                std::rethrow_exception(error);
            Busy = true;
        } catch (const EInOutError& e) {
            Fail({OutcomeKind::FileFault, e.ErrorCode, e.what()});
        } catch (const ECommError& e) {
            Fail({OutcomeKind::PortFault, e.Code, e.what()});
        } catch (const std::exception& e) {
            Fail({OutcomeKind::PortFault, 0, e.what()});
        }
        if (Finished)
            EndedAt = std::chrono::steady_clock::now();
        Changed();
    });
}

double PortRun::Seconds() const
{
    const auto end = Finished ? EndedAt : std::chrono::steady_clock::now();
    return std::chrono::duration<double>(end - StartedAt).count();
}

std::int64_t PortRun::IdleMs() const
{
    if (!Session)
        return 0;
    const auto last = std::max(Session->LastActivity(), StartedAt);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - last).count();
}

void PortRun::Stop(ExitCode reason, std::string message)
{
    if (Finished || Stopping || !Session)
        return;
    Stopping = true;
    Result = reason;
    Message = std::move(message);
    Session->Stop();
}

void PortRun::TimeOut(double seconds)
{
    if (Finished || Stopping || !Session)
        return;
    // A request may sit unread because the loader itself was held (stopped, or the
    // machine asleep): the session gets one short grace to read it. Noise still times out.
    const auto now = std::chrono::steady_clock::now();
    if (now < HeldUntil)
        return;
    const auto last = Session->LastActivity();
    if (last != GraceFor && Session->InputWaiting()) {
        GraceFor = last;
        GraceUntil = now + std::chrono::seconds(1);
        return;
    }
    if (last == GraceFor && now < GraceUntil)
        return;
    char text[96];
    std::snprintf(text, sizeof text, "Timed out: %s for %g s",
                  Session->OutputWaiting() ? "the line took nothing" : "no request from the box", seconds);
    Stop(TimedOut, text);
}

void PortRun::SetStatus(const std::string& text)
{
    Status = text;
    Changed();
}

void PortRun::ShowProgress(int percent)
{
    // The progress reset at the end of a session is not news.
    if (Busy && !Finished)
        Percent = percent;
    Changed();
}

void PortRun::SetControls(bool idle)
{
    if (!idle || !Busy || Finished)
        return;
    Finished = true;
    EndedAt = std::chrono::steady_clock::now();
    // An end let go unseen while everything was stopping: a stop all the same.
    if (!Ended && !Stopping) {
        Outcome = {OutcomeKind::Stopped, 0, {}};
        Result = Interrupted;
        Message = "Stopped";
    }
    Changed();
}

// A terminal has no one to press Yes: the outcome is taken as it comes.
void PortRun::SessionEnded(const SessionOutcome& outcome)
{
    Ended = true;
    // A stop keeps the loader's own reason, but a success that crossed it on its way
    // still stands: the line took the whole end reply.
    if (Stopping && outcome.Kind != OutcomeKind::Success) {
        Changed();
        return;
    }
    Outcome = outcome;
    Result = ExitCodeFor(outcome.Kind);
    if (outcome.Kind == OutcomeKind::Stopped) {
        Message = "Stopped";
    } else {
        Message = outcome.Text;
        if (outcome.Kind == OutcomeKind::Success)
            Percent = 100;
    }
    Changed();
}

void PortRun::Changed()
{
    if (OnChange)
        OnChange(*this);
}

}  // namespace norvell::load
