#pragma once

#include <string>

#include "protocol/SessionOutcome.h"

namespace norvell {

// The kinds and buttons of a front end's message boxes.
enum class MsgKind { Error, Information, Confirmation };
enum class MsgButtons { Yes, YesNo };
enum class MsgResult { Yes, No };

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
