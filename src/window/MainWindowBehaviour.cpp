#include "window/MainWindowBehaviour.h"

#include <exception>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "platform/SessionThread.h"
#include "platform/PortSettings.h"
#include "window/WindowTexts.h"

namespace norvell {

namespace {

// A UTF-8 name as the file system's path, also where the system's narrow code page is another.
std::filesystem::path Utf8Path(const std::string& name)
{
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

}  // namespace

MessageBoxSpec MessageBoxFor(const std::string& text, MessageBoxKind kind, MessageBoxButtons buttons)
{
    MessageBoxSpec box;
    box.Text = text;
    switch (kind) {
    case MessageBoxKind::Error:
        box.Caption = CaptionError;
        box.Icon = MessageBoxIcon::Error;
        break;
    case MessageBoxKind::Information:
        box.Caption = CaptionInformation;
        box.Icon = MessageBoxIcon::Information;
        break;
    case MessageBoxKind::Confirmation:
        box.Caption = CaptionConfirmation;
        box.Icon = MessageBoxIcon::Question;
        break;
    }
    box.Buttons = buttons;
    box.YesLabel = LabelYes;
    if (buttons == MessageBoxButtons::YesNo) {
        box.NoLabel = LabelNo;
        // "Cancel downloading?" comes up under the Enter that pressed Stop: one more must not end the download.
        box.DefaultButton = MessageBoxAnswer::No;
    }
    return box;
}

std::string ApplicationErrorText(const std::string& text)
{
    // Compared as code units: the last byte of a longer UTF-8 character is above it too.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        return text + '.';
    // Reached by empty text and by endings at or below '.' (0x2E), such as a blank, '!' or a full
    // stop already there; a letter or '?' (0x3F) has had one added above.
    return text;
}

MessageBoxSpec ApplicationErrorSpec(const std::string& text)
{
    MessageBoxSpec box;
    box.Caption = ApplicationTitle;
    box.Text = ApplicationErrorText(text);
    box.Icon = MessageBoxIcon::Error;
    box.Buttons = MessageBoxButtons::Ok;
    return box;
}

MainWindowBehaviour::MainWindowBehaviour(WindowFace& face, FrontEnd& front) : Face(face)
{
    ResolvePort = [this](int index) -> std::string {
        if (index >= 0 && index < static_cast<int>(std::size(PortNames)))
            return std::string(PortNames[index]);
        return FrmConfig.ListedPort(index);
    };
    Session = std::make_unique<SessionThread>(*this, front);
    FormCreate();
}

MainWindowBehaviour::~MainWindowBehaviour()
{
    // The session holds a reference to this object as its view, so it is stopped and waited for
    // while the members still exist.
    FormClose();
}

void MainWindowBehaviour::FormCreate()
{
    PortIndex = 0;
    BaudIndex = 0;
    FileName.clear();
    SetControls(true);
    ShowProgress(0);
}

// Closes port and image without a question, also in the middle of a block.
void MainWindowBehaviour::FormClose()
{
    if (Session)
        Session->StopAndWait();
}

std::string MainWindowBehaviour::OpenDialogFolder() const
{
    std::error_code ec;
    const std::filesystem::path folder = FileName.empty() ? std::filesystem::current_path(ec) : Utf8Path(FileName).parent_path();
    const std::u8string name = folder.u8string();
    return std::string(name.begin(), name.end());
}

void MainWindowBehaviour::BtnOpenClick()
{
    if (std::optional<std::string> chosen = Face.PickFile(OpenDialogFolder())) {
        FileName = *chosen;
        Face.SetText(Control::EdtFileName, FileName);
    }
}

void MainWindowBehaviour::BtnConfigClick()
{
    // FrmConfig works on copies, overwritten at each opening, so a choice dropped by Cancel does
    // not come back. ShowIndices reads the ports before the dialog asks for its texts and
    // positions.
    FrmConfig.PortIndex = PortIndex;
    FrmConfig.BaudIndex = BaudIndex;
    FrmConfig.ShowIndices();
    // Cancel, or closing by the border, keeps the window's indices.
    if (Face.RunSettings(FrmConfig)) {
        PortIndex = FrmConfig.PortIndex;
        BaudIndex = FrmConfig.BaudIndex;
    }
}

void MainWindowBehaviour::BtnStartClick()
{
    if (FileName.empty()) {
        ShowMessageBox(MsgSelectFile, MessageBoxKind::Information, MessageBoxButtons::Yes);
        return;
    }
    std::error_code ec;
    if (!std::filesystem::exists(Utf8Path(FileName), ec)) {
        ShowMessageBox(MsgFileMissing, MessageBoxKind::Error, MessageBoxButtons::Yes);
        return;
    }
    // An index that names no port leaves the device as it was.
    if (const std::string device = ResolvePort ? ResolvePort(PortIndex) : std::string(); !device.empty())
        DeviceName = device;
    if (BaudIndex >= 0 && BaudIndex < static_cast<std::int32_t>(std::size(BaudRates)))
        BaudRate = BaudRates[BaudIndex];
    try {
        Session->Start(FileName, DeviceName, BaudRate);
    } catch (const std::exception& e) {
        ShowApplicationError(e.what());
    }
}

void MainWindowBehaviour::BtnStopClick()
{
    // The session goes on while the question is open.
    if (ShowMessageBox(MsgCancelDownloading, MessageBoxKind::Confirmation, MessageBoxButtons::YesNo) == MessageBoxResult::Yes)
        Session->Stop();
}

void MainWindowBehaviour::BtnAboutClick()
{
    Face.ShowAbout();
}

void MainWindowBehaviour::RefreshTick()
{
    Session->Refresh();
}

void MainWindowBehaviour::SetControls(bool idle)
{
    // Enabling comes before the focus call below, because a disabled control cannot take the
    // focus.
    for (const Control c : {Control::BtnStart, Control::BtnOpen, Control::BtnConfig, Control::BtnAbout})
        Face.SetEnabled(c, idle);
    Face.SetEnabled(Control::BtnStop, !idle);
    // Focus on the first enabled control of the tab order: Start when idle, Stop while busy.
    Face.SetFocus(idle ? Control::BtnStart : Control::BtnStop);
    if (idle) {
        Face.SetText(Control::Status, std::string());
        Face.StopTimer();
    } else {
        Face.StartTimer(RefreshMs);
    }
}

void MainWindowBehaviour::ShowProgress(int percent)
{
    // Repeated ticks with the same percent draw nothing. ShownPercent begins at -1, so the first 0
    // is still drawn.
    if (percent == ShownPercent)
        return;
    ShownPercent = percent;
    Face.SetProgress(percent);
    Face.SetText(Control::LblPercent, std::to_string(percent) + " %");
}

void MainWindowBehaviour::SetStatus(const std::string& text)
{
    Face.SetText(Control::Status, text);
}

void MainWindowBehaviour::SessionEnded(const SessionOutcome& outcome)
{
    if (outcome.Kind == OutcomeKind::Stopped)
        return;
    ShowSessionMessageBox(outcome.Text, outcome.Kind == OutcomeKind::Success ? MessageBoxKind::Information : MessageBoxKind::Error);
}

void MainWindowBehaviour::ShowSessionMessageBox(const std::string& text, MessageBoxKind kind)
{
    ShowMessageBox(text, kind, MessageBoxButtons::Yes);
}

MessageBoxResult MainWindowBehaviour::ShowMessageBox(const std::string& text, MessageBoxKind kind, MessageBoxButtons buttons)
{
    switch (Face.ShowMessageBox(MessageBoxFor(text, kind, buttons))) {
    case MessageBoxAnswer::Yes:
        return MessageBoxResult::Yes;
    case MessageBoxAnswer::No:
        return MessageBoxResult::No;
    case MessageBoxAnswer::Closed:
        break;
    }
    return buttons == MessageBoxButtons::YesNo ? MessageBoxResult::No : MessageBoxResult::Yes;
}

void MainWindowBehaviour::ShowApplicationError(const std::string& text)
{
    Face.ShowMessageBox(ApplicationErrorSpec(text));
}

}  // namespace norvell
