#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "win32/Win32Front.h"
#include "window/MainWindowBehaviour.h"
#include "window/WindowFace.h"

namespace norvell::win32 {

// Control ids, which the probe reports: the main window's, the settings dialog's,
// the about box's (all three as win32/FormBuilder.h numbers them from the forms'
// tables) and the message boxes'.
enum ControlId : int {
    IdBtnOpen = 101, IdBtnConfig, IdBtnAbout, IdLabel1, IdEdtFileName, IdLblPercent, IdProgress, IdBtnStart, IdBtnStop, IdStatus,
    IdConfigLabel1 = 201, IdConfigLabel2, IdCmbPort, IdCmbBaud,  // BtnOK is IDOK, Button2 IDCANCEL
    IdPanel1 = 301, IdHeading1, IdHeading2, IdHeading3, IdAboutLabel1, IdAboutLabel2, IdAboutLabel3,  // OKButton is IDOK
    IdBoxIcon = 401, IdBoxText,  // the buttons are IDYES and IDNO
};

// The main window, FrmQuelt, drawn with Win32 controls; its behaviour decides.
class TFrmQuelt : public WindowFace {
public:
    TFrmQuelt();
    ~TFrmQuelt() override;
    TFrmQuelt(const TFrmQuelt&) = delete;
    TFrmQuelt& operator=(const TFrmQuelt&) = delete;

    // Creates the window, hidden; null when the system refused (GetLastError says why).
    HWND Create();
    HWND Handle() const { return Window; }

    MessageBoxAnswer ShowMessageBox(const MessageBoxSpec& box) override;
    void SetText(Control control, const std::string& text) override;
    void SetProgress(int percent) override;
    void SetEnabled(Control control, bool enabled) override;
    void SetFocus(Control control) override;
    std::optional<std::string> PickFile(const std::string& folder) override;
    bool RunSettings(SettingsBehaviour& settings) override;
    void ShowAbout() override;
    void StartTimer(int ms) override;
    void StopTimer() override;

private:
    static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void Build(HWND dialog);
    HWND Item(Control control) const;
    void Command(int id);

    HWND Window = nullptr;
    Win32Front Front;
    std::unique_ptr<MainWindowBehaviour> Behaviour;
};

// The message boxes: modal, centred on the screen, the kind's icon and caption and
// the behaviour's button labels; the application's error box is the system's own.
MessageBoxAnswer RunMessageBox(HWND owner, const MessageBoxSpec& box);
// The settings dialog on owner; true when it closed by OK, after settings.BtnOKClick.
bool RunSettingsDialog(HWND owner, SettingsBehaviour& settings);
void RunAboutBox(HWND owner);

}  // namespace norvell::win32
