#pragma once

// A face for the window's behaviour without a toolkit: it records what it is told
// to draw and answers boxes, the file dialog and the settings as a test scripts it.

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "window/SettingsBehaviour.h"
#include "window/WindowFace.h"

namespace norvell::test {

class RecordingFace : public WindowFace {
public:
    MessageBoxAnswer ShowMessageBox(const MessageBoxSpec& box) override
    {
        Boxes.push_back(box);
        if (WhileOpen)
            WhileOpen(box);
        if (Answers.empty())
            return MessageBoxAnswer::Yes;
        const MessageBoxAnswer answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    void SetText(Control control, const std::string& text) override { Texts[control] = text; }
    void SetProgress(int percent) override { Progress = percent; }
    void SetEnabled(Control control, bool enabled) override { Enabled[control] = enabled; }
    void SetFocus(Control control) override { Focus = control; }
    std::optional<std::string> PickFile(const std::string& folder) override
    {
        PickedFrom.push_back(folder);
        return NextFile;
    }
    bool RunSettings(SettingsBehaviour& settings) override
    {
        Shown.push_back({settings.PortPosition(), settings.BaudPosition()});
        ShownPorts = settings.PortTexts();
        return Settings ? Settings(settings) : false;
    }
    void ShowAbout() override { ++AboutShown; }
    void StartTimer(int ms) override { TimerMs = ms; }
    void StopTimer() override { TimerMs = 0; }

    // Idle as the window shows it: Start, Open, Setup and About on, Stop off.
    bool Idle()
    {
        return Enabled[Control::BtnStart] && Enabled[Control::BtnOpen] && Enabled[Control::BtnConfig] && Enabled[Control::BtnAbout]
               && !Enabled[Control::BtnStop];
    }
    bool Busy()
    {
        return !Enabled[Control::BtnStart] && !Enabled[Control::BtnOpen] && !Enabled[Control::BtnConfig] && !Enabled[Control::BtnAbout]
               && Enabled[Control::BtnStop];
    }

    std::vector<MessageBoxSpec> Boxes;
    std::deque<MessageBoxAnswer> Answers;  // then Yes
    std::function<void(const MessageBoxSpec&)> WhileOpen;
    std::map<Control, std::string> Texts;
    std::map<Control, bool> Enabled;
    std::optional<Control> Focus;
    int Progress = -1;
    std::optional<std::string> NextFile;
    std::vector<std::string> PickedFrom;
    // Positions shown at each opening of the settings, and the port list of the last.
    std::vector<std::pair<int, int>> Shown;
    std::vector<std::string> ShownPorts;
    // Plays the operator in the settings dialog; none: Cancel.
    std::function<bool(SettingsBehaviour&)> Settings;
    int AboutShown = 0;
    int TimerMs = 0;  // 0: stopped
};

}  // namespace norvell::test
