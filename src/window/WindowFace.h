#pragma once

#include <optional>
#include <string>

namespace norvell {

class SettingsBehaviour;

// The main window's parts that its behaviour writes to.
enum class Control { BtnOpen, BtnConfig, BtnAbout, EdtFileName, LblPercent, BtnStart, BtnStop, Status };

// The window's message boxes: the kind gives caption and icon.
enum class MessageBoxKind { Error, Information, Confirmation };
enum class MessageBoxIcon { Error, Information, Question };
// Ok is the toolkit's own OK button (the application's error box); Yes and YesNo carry the labels given.
enum class MessageBoxButtons { Ok, Yes, YesNo };
// Closed: the box was closed by its border, without a button.
enum class MessageBoxAnswer { Yes, No, Closed };
// What the behaviour takes a box's answer for (a closed box: Yes alone, the question No).
enum class MessageBoxResult { Yes, No };

struct MessageBoxSpec {
    std::string Caption;
    std::string Text;
    MessageBoxIcon Icon = MessageBoxIcon::Error;
    MessageBoxButtons Buttons = MessageBoxButtons::Yes;
    std::string YesLabel;
    std::string NoLabel;  // YesNo only; also the answer to Escape
    // The button that has the focus and answers Enter when the box opens: Yes or No.
    MessageBoxAnswer DefaultButton = MessageBoxAnswer::Yes;
};

// What a toolkit gives the window's behaviour: it draws and forwards, and decides nothing.
// Every call is made on the window's thread.
class WindowFace {
public:
    virtual ~WindowFace() = default;

    // Modal, centred on the screen; the session goes on being served while it is open.
    virtual MessageBoxAnswer ShowMessageBox(const MessageBoxSpec& box) = 0;
    // Empty text clears the status line.
    virtual void SetText(Control control, const std::string& text) = 0;
    // The bar's position, 0..100.
    virtual void SetProgress(int percent) = 0;
    virtual void SetEnabled(Control control, bool enabled) = 0;
    virtual void SetFocus(Control control) = 0;
    // The file-open dialog, starting in folder; the chosen file's full path, or
    // nothing when the operator cancels.
    virtual std::optional<std::string> PickFile(const std::string& folder) = 0;
    // The settings dialog, modal, showing what settings holds; true when it closed by
    // OK, after it has handed its selected positions to settings.BtnOKClick.
    virtual bool RunSettings(SettingsBehaviour& settings) = 0;
    virtual void ShowAbout() = 0;
    // A repeating timer that calls the behaviour's RefreshTick every ms milliseconds.
    virtual void StartTimer(int ms) = 0;
    virtual void StopTimer() = 0;
};

}  // namespace norvell
