#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/LineActivity.h"
#include "protocol/SessionOutcome.h"
#include "station/Attempt.h"
#include "station/Clockwork.h"

namespace norvell::load {

// What a port's session tells its run, on the station's thread, in the order it happened.
class SessionEvents {
public:
    virtual ~SessionEvents() = default;
    // The image and the port are open for a box, or why not (a file or port fault).
    virtual void Opened(const std::optional<AttemptEnd>& failure) = 0;
    virtual void StatusShown(const std::string& text) = 0;
    virtual void ProgressShown(int percent) = 0;
    // A start request began an attempt at at; cut: it cut one short, whose blocks had
    // reached furthest; bytes: written to the port before its reply.
    virtual void BoxBegan(bool cut, std::int64_t furthest, std::int64_t bytes, Clockwork::Clock::time_point at) = 0;
    // The session is over (the port is idle again), with its own account of its end
    // when it gave one; none for one stopped, or let go unseen.
    virtual void SessionOver(const std::optional<SessionOutcome>& told) = 0;
};

// What a port's run asks of its session: the handful of operations of a port table.
// One on a serial line's thread (ThreadSession); a fake one in the tests of the rules.
class PortSession {
public:
    virtual ~PortSession() = default;

    // Opens the image and the port for the next box; Opened follows.
    virtual void Open() = 0;
    // Ends the box in progress, a block too; SessionOver follows.
    virtual void Stop() = 0;
    // While idle: a line kept open between boxes is let go now.
    virtual void Release() = 0;
    // Stops, and waits until port and image are closed. Nothing follows.
    virtual void Close() = 0;
    // The same in two halves, so that a thousand ports close side by side: the first
    // asks without waiting, the second waits for it. Nothing follows either.
    virtual void CloseSoon() { Close(); }
    virtual void WaitClosed() {}
    // The latest status and percent, as StatusShown and ProgressShown.
    virtual void Refresh() = 0;

    // Any time, of the current or last session.
    struct Counts {
        std::int64_t Sent = 0;      // bytes written to the port
        std::int64_t Shown = 0;     // of those, written when the status and percent last shown were taken
        std::int64_t Furthest = 0;  // the furthest offset the attempt's blocks reached
        bool BoxStarted = false;    // the box sent its start request
        int LineOpens = 0;          // times the line itself was opened
    };
    virtual Counts Look() const = 0;
    // Whether to give up on the box after limit (see LineActivity).
    virtual LineActivity::Verdict Judge(std::chrono::milliseconds limit) = 0;
};

}  // namespace norvell::load
