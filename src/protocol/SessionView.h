#pragma once

#include <string>

#include "protocol/SessionOutcome.h"

namespace norvell {

// The display operations that the session calls.
class SessionView {
public:
    virtual ~SessionView() = default;

    virtual void SetStatus(const std::string& text) = 0;
    // percent is 0..100.
    virtual void ShowProgress(int percent) = 0;
    // Idle: Start, Open, Setup, About enabled and the status cleared; busy: only Stop.
    virtual void SetControls(bool idle) = 0;
    // Once per session, before it goes idle. Modal where the outcome shows a box:
    // the session is stopped only after it returns.
    virtual void SessionEnded(const SessionOutcome& outcome) = 0;
};

}  // namespace norvell
