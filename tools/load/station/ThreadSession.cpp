#include "station/ThreadSession.h"

namespace norvell::load {

namespace {

// An open's error as the run takes it: a file fault or a port fault, with its code.
AttemptEnd OpenFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EInOutError& e) {
        return {Ending::FileFault, e.ErrorCode, e.what()};
    } catch (const ECommError& e) {
        return {Ending::PortFault, e.Code, e.what(), e.Detail};
    } catch (const std::exception& e) {
        return {Ending::PortFault, 0, e.what()};
    }
}

}  // namespace

ThreadSession::ThreadSession(SessionEvents& events, FrontEnd& front, ImageFile* image, Line line)
    : Events(events), Where(std::move(line)), Session(std::make_unique<SessionThread>(static_cast<SessionView&>(*this), front, image))
{
    if (Where.Trace)
        Session->SetTrace(Where.Trace);
    Session->SetOnAttempt([this, &front](bool cut, std::int64_t furthest, std::int64_t bytes) {
        const auto at = Clockwork::Clock::now();
        front.Post([this, cut, furthest, bytes, at] { Events.BoxBegan(cut, furthest, bytes, at); });
    });
    if (Where.KeepOpen)
        Session->KeepLineOpen(true);
}

void ThreadSession::Open()
{
    Told.reset();
    Session->StartAsync(Where.Image, Where.Port, Where.Baud, [this](std::exception_ptr error) {
        if (error)
            Events.Opened(OpenFailure(error));
        else
            Events.Opened(std::nullopt);
    });
}

PortSession::Counts ThreadSession::Look() const
{
    return {Session->BytesSent(), Session->BytesShown(), Session->FurthestOffset(), Session->BoxStarted(), Session->LineOpens()};
}

// Taken from the session's first snapshot on, which may come before the news that
// the port is open. Once the session has given its account, the progress it shows
// is its reset at the end, which is no news.
void ThreadSession::ShowProgress(int percent)
{
    if (!Told)
        Events.ProgressShown(percent);
}

void ThreadSession::SessionEnded(const SessionOutcome& outcome)
{
    Told = outcome;
}

void ThreadSession::SetControls(bool idle)
{
    if (!idle) {
        Busy = true;
        return;
    }
    if (!Busy)
        return;
    Busy = false;
    Events.SessionOver(std::exchange(Told, std::nullopt));
}

}  // namespace norvell::load
