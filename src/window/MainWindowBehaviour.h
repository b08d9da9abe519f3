#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/FrontEnd.h"
#include "protocol/SessionView.h"
#include "window/SettingsBehaviour.h"
#include "window/WindowFace.h"

namespace norvell {

class SessionThread;

// The caption, icon and buttons of a message box of kind with text.
MessageBoxSpec MessageBoxFor(const std::string& text, MessageBoxKind kind, MessageBoxButtons buttons);

// The application's error box for an error raised by a button's handler: titled
// with the application's name, error icon, the toolkit's OK button.
MessageBoxSpec ApplicationErrorSpec(const std::string& text);

// Its text: a full stop is added when the last character's code is above that of
// the full stop ("File not found." but a port error, which ends in a blank, unchanged).
std::string ApplicationErrorText(const std::string& text);

// The main window's behaviour, FrmQuelt, whatever toolkit draws it: picks the image,
// the port and the speed, starts and stops the download and shows its progress.
// It is the session's view; the session and the serial port run on a thread of
// their own, which this object owns. Every call is made on the window's thread.
class MainWindowBehaviour : public SessionView {
public:
    // front runs work on the window's thread; face draws what this decides.
    MainWindowBehaviour(WindowFace& face, FrontEnd& front);
    ~MainWindowBehaviour() override;
    MainWindowBehaviour(const MainWindowBehaviour&) = delete;
    MainWindowBehaviour& operator=(const MainWindowBehaviour&) = delete;

    void FormCreate();
    void FormClose();
    void BtnOpenClick();
    void BtnConfigClick();
    void BtnStartClick();
    void BtnStopClick();
    void BtnAboutClick();
    // Where the file dialog starts: in the folder of the file chosen last, or in the
    // working folder before any. A cancelled opening leaves nothing behind, so the
    // folder it browsed is not kept either (what both faces' dialogs can tell).
    std::string OpenDialogFolder() const;
    // The face's repeating timer while busy: draws the session's latest status and percent.
    void RefreshTick();

    // SessionView, called on the window's thread.
    void SetStatus(const std::string& text) override;
    void ShowProgress(int percent) override;
    void SetControls(bool idle) override;
    // A stop shows nothing (the operator asked for it); every other end its box.
    void SessionEnded(const SessionOutcome& outcome) override;

    // Every box with which a session ends goes through here: modal, a single Yes.
    void ShowSessionMessageBox(const std::string& text, MessageBoxKind kind);
    // A modal box of kind; closed by its border, the single-button box has said Yes, the question No.
    MessageBoxResult ShowMessageBox(const std::string& text, MessageBoxKind kind, MessageBoxButtons buttons);
    void ShowApplicationError(const std::string& text);

    // How often RefreshTick is called while busy, in milliseconds.
    static constexpr int RefreshMs = 50;

    // The device that a port index stands for: "Com1".."Com4", then the listed ports.
    // Tests point it at a pseudo-terminal.
    std::function<std::string(int portIndex)> ResolvePort;

    SettingsBehaviour FrmConfig;
    std::int32_t PortIndex = 0;
    std::int32_t BaudIndex = 0;
    std::string FileName;  // UTF-8
    std::string DeviceName = "Com1";
    std::int32_t BaudRate = 115200;

private:
    WindowFace& Face;
    int ShownPercent = -1;
    std::unique_ptr<SessionThread> Session;
};

}  // namespace norvell
