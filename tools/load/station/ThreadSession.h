#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/FrontEnd.h"
#include "platform/PortNameLock.h"
#include "platform/SessionThread.h"
#include "station/PortSession.h"

namespace norvell::load {

// A port's session on a thread of its own (SessionThread), on a real line. The
// session's display calls, which are the window's, become the run's events: its
// account and its idle make one SessionOver, and an open's error its typed failure.
class ThreadSession : public PortSession, private SessionView {
public:
    struct Line {
        std::string Image, Port;
        std::int32_t Baud = 0;
        bool KeepOpen = false;  // a station's: between boxes the line stays the station's
        std::function<void(const std::string&)> Trace;  // from the session's thread, or empty
    };
    // Raises std::system_error when the thread cannot be had (out of threads or descriptors),
    // and ECommError (busy) for a station's port whose name another station holds.
    ThreadSession(SessionEvents& events, FrontEnd& front, ImageFile* image, Line line);

    void Open() override;
    void Stop() override { Session->Stop(); }
    // The line, and a station's hold on the port's name, which another station may have now.
    void Release() override
    {
        Session->ReleaseLine();
        NameHeld.reset();
    }
    void Close() override { Session->StopAndWait(); }
    // The thread is let go with the same wake-up that closes its port.
    void CloseSoon() override
    {
        Session->StopSoon();
        Session->Retire();
    }
    void WaitClosed() override { Session->WaitStopped(); }
    void Refresh() override { Session->Refresh(); }
    Counts Look() const override;
    LineActivity::Verdict Judge(std::chrono::milliseconds limit) override { return Session->Judge(limit); }

private:
    void SetStatus(const std::string& text) override { Events.StatusShown(text); }
    void ShowProgress(int percent) override;
    void SetControls(bool idle) override;
    void SessionEnded(const SessionOutcome& outcome) override;

    SessionEvents& Events;
    const Line Where;
    // A station holds its port's name for its whole run, whether the device is there or
    // not: no other station serves it meanwhile. Taken before anything else.
    std::unique_ptr<PortNameLock> NameHeld;
    std::unique_ptr<SessionThread> Session;
    // The session's account of its end, held until it is idle.
    std::optional<SessionOutcome> Told;
    bool Busy = false;
};

}  // namespace norvell::load
