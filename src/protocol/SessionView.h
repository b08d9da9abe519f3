#pragma once

#include <string>

namespace norvell {

enum class MsgKind { Error, Information, Confirmation };
enum class MsgButtons { Yes, YesNo };
enum class MsgResult { Yes, No };

// The display operations that the session and the parser call.
class SessionView {
public:
    virtual ~SessionView() = default;

    virtual void SetStatus(const std::string& text) = 0;
    // percent is 0..100.
    virtual void ShowProgress(int percent) = 0;
    // Idle: Start, Open, Setup, About enabled and the status cleared; busy: only Stop.
    virtual void SetControls(bool idle) = 0;
    // Modal; returns once the operator has answered.
    virtual MsgResult MessageDlg(const std::string& text, MsgKind kind, MsgButtons buttons) = 0;
};

}  // namespace norvell
