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

PortRun::PortRun(std::string port, std::int64_t imageSize, FrontEnd& front, asio::io_context& context)
    : Port(std::move(port)), ImageSize(imageSize), Front(front), Retry(context)
{
}

bool PortRun::BoxStarted() const
{
    return !Station || (Session && Session->BoxStarted());
}

std::string PortRun::ResultName() const
{
    if (Result == Success)
        return "ok";
    if (Result == TimedOut)
        return "timed-out";
    switch (Outcome.Kind) {
    case OutcomeKind::Success: return "ok";
    case OutcomeKind::Stopped: return "stopped";
    case OutcomeKind::ProtocolFault: return "protocol-fault";
    case OutcomeKind::FileFault: return "file-fault";
    case OutcomeKind::PortFault: return "port-fault";
    }
    return "port-fault";
}

void PortRun::Fail(const SessionOutcome& outcome)
{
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
        Finished = true;
        Changed();
        return;
    }
    if (trace)
        Session->SetTrace([this](const std::string& line) {
            if (OnTrace)
                OnTrace(line);
        });
    Image = image;
    Baud = baud;
    Open();
}

void PortRun::Open()
{
    Busy = Stopping = Ended = false;
    Outcome = {OutcomeKind::Stopped, 0, {}};
    Result = Success;
    Message.clear();
    Percent = 0;
    StartedAt = std::chrono::steady_clock::now();
    Opening = true;
    Session->StartAsync(Image, Port, Baud, [this](std::exception_ptr error) {
        Opening = false;
        try {
            if (error)
                std::rethrow_exception(error);
            Busy = true;
            Opened = true;
            ++Opens;
            WaitingForPort = false;
        } catch (const EInOutError& e) {
            Fail({OutcomeKind::FileFault, e.ErrorCode, e.what()});
        } catch (const ECommError& e) {
            Fail({OutcomeKind::PortFault, e.Code, e.what()});
        } catch (const std::exception& e) {
            Fail({OutcomeKind::PortFault, 0, e.what()});
        }
        if (Busy) {
            Changed();
            return;
        }
        EndedAt = std::chrono::steady_clock::now();
        // A station's port that was there once is waited for; a file error ends it.
        if (Station && Opened && !Closing && Outcome.Kind == OutcomeKind::PortFault) {
            Next(true);
            return;
        }
        if (Station)
            Finished = true;
        else
            BoxEnded();
        Changed();
    });
}

void PortRun::BoxEnded()
{
    EndedAt = std::chrono::steady_clock::now();
    Busy = false;
    if (BoxStarted()) {
        ++(Result == Success ? Passed : Failed);
        if (OnBoxEnded)
            OnBoxEnded(*this);
    }
    if (Station && !Closing) {
        Next(Outcome.Kind == OutcomeKind::PortFault && !Stopping);
        return;
    }
    Finished = true;
    Changed();
}

// Polled, not watched: a device path may come back as a new node or a new link.
void PortRun::Next(bool portLost)
{
    WaitingForPort = portLost;
    Status = portLost ? "Waiting for the port to come back" : "";
    Percent = 0;
    Changed();
    if (!portLost) {
        Open();
        return;
    }
    Retry.expires_after(std::chrono::milliseconds(500));
    Retry.async_wait([this](const asio::error_code& ec) {
        if (!ec && !Closing)
            Open();
    });
}

double PortRun::Seconds() const
{
    const auto end = Finished ? EndedAt : std::chrono::steady_clock::now();
    return std::chrono::duration<double>(end - StartedAt).count();
}

void PortRun::Stop(ExitCode reason, std::string message)
{
    if (Finished || Stopping || !Session)
        return;
    if (reason == Interrupted)
        Closing = true;
    // Between two opens of a vanished port: nothing is in progress.
    if (Station && WaitingForPort && !Opening) {
        Retry.cancel();
        Result = reason;
        Message = std::move(message);
        Finished = true;
        Changed();
        return;
    }
    Stopping = true;
    Result = reason;
    Message = std::move(message);
    Session->Stop();
}

// Asked while a box is in progress, started or not, so the rule's own sense of a
// held loader stays right; only a box that sent its start request is given up on.
void PortRun::Watch(double seconds)
{
    if (Finished || Stopping || !Session || !Busy)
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
    // An end let go unseen while everything was stopping: a stop all the same.
    if (!Ended && !Stopping) {
        Outcome = {OutcomeKind::Stopped, 0, {}};
        Result = Interrupted;
        Message = "Stopped";
    }
    BoxEnded();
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
