#pragma once

#include <optional>
#include <string>

namespace norvell {

class SettingsBehaviour;

// The main window's parts that its behaviour writes to.
enum class Control { BtnOpen, BtnConfig, BtnAbout, EdtFileName, LblPercent, BtnStart, BtnStop, Status };

enum class BoxIcon { Error, Information, Question };
// Ok is the toolkit's own OK button (the application's error box); Yes and YesNo carry the labels given.
enum class BoxButtons { Ok, Yes, YesNo };
// Closed: the box was closed by its border, without a button.
enum class BoxAnswer { Yes, No, Closed };

struct BoxSpec {
    std::string Caption;
    std::string Text;
    BoxIcon Icon = BoxIcon::Error;
    BoxButtons Buttons = BoxButtons::Yes;
    std::string YesLabel;
    std::string NoLabel;  // YesNo only; also the answer to Escape
    // The button that has the focus and answers Enter when the box opens: Yes or No.
    BoxAnswer DefaultButton = BoxAnswer::Yes;
};

// What a toolkit gives the window's behaviour: it draws and forwards, and decides nothing.
// Every call is made on the window's thread.
class WindowFace {
public:
    virtual ~WindowFace() = default;

    // Modal, centred on the screen; the session goes on being served while it is open.
    virtual BoxAnswer ShowBox(const BoxSpec& box) = 0;
    // Empty text clears the status line.
    virtual void SetText(Control control, const std::string& text) = 0;
    // The bar's position, 0..100.
    virtual void SetProgress(int percent) = 0;
    virtual void SetEnabled(Control control, bool enabled) = 0;
    virtual void SetFocus(Control control) = 0;
    // The file-open dialog, starting near current (a path or empty); the chosen
    // file's full path, or nothing when the operator cancels.
    virtual std::optional<std::string> PickFile(const std::string& current) = 0;
    // The settings dialog, modal, showing what settings holds; true when it closed by
    // OK, after it has handed its selected positions to settings.BtnOKClick.
    virtual bool RunSettings(SettingsBehaviour& settings) = 0;
    virtual void ShowAbout() = 0;
    // A repeating timer that calls the behaviour's RefreshTick every ms milliseconds.
    virtual void StartTimer(int ms) = 0;
    virtual void StopTimer() = 0;
};

}  // namespace norvell
