#include "win32/MainWindow.h"

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <utility>
#include <vector>

#include "win32/FormBuilder.h"
#include "win32/Ui.h"
#include "window/WindowTexts.h"

namespace norvell::win32 {

namespace {
constexpr UINT_PTR RefreshTimerId = 1;

// The ids that the probe's readers know are those that the tables give.
static_assert(ControlId(MainForm, MainIds, "BtnOpen") == IdBtnOpen && ControlId(MainForm, MainIds, "BtnConfig") == IdBtnConfig
              && ControlId(MainForm, MainIds, "BtnAbout") == IdBtnAbout && ControlId(MainForm, MainIds, "Label1") == IdLabel1
              && ControlId(MainForm, MainIds, "EdtFileName") == IdEdtFileName && ControlId(MainForm, MainIds, "LblPercent") == IdLblPercent
              && ControlId(MainForm, MainIds, "Progress") == IdProgress && ControlId(MainForm, MainIds, "BtnStart") == IdBtnStart
              && ControlId(MainForm, MainIds, "BtnStop") == IdBtnStop && ControlId(MainForm, MainIds, "Status") == IdStatus);
static_assert(ControlId(ConfigForm, ConfigIds, "Label1") == IdConfigLabel1 && ControlId(ConfigForm, ConfigIds, "Label2") == IdConfigLabel2
              && ControlId(ConfigForm, ConfigIds, "CmbPort") == IdCmbPort && ControlId(ConfigForm, ConfigIds, "CmbBaud") == IdCmbBaud
              && ControlId(ConfigForm, ConfigIds, "BtnOK") == IDOK && ControlId(ConfigForm, ConfigIds, "Button2") == IDCANCEL);
static_assert(ControlId(AboutForm, AboutIds, "Panel1") == IdPanel1 && ControlId(AboutForm, AboutIds, "Heading1") == IdHeading1
              && ControlId(AboutForm, AboutIds, "Heading2") == IdHeading2 && ControlId(AboutForm, AboutIds, "Heading3") == IdHeading3
              && ControlId(AboutForm, AboutIds, "Label1") == IdAboutLabel1 && ControlId(AboutForm, AboutIds, "Label2") == IdAboutLabel2
              && ControlId(AboutForm, AboutIds, "Label3") == IdAboutLabel3 && ControlId(AboutForm, AboutIds, "OKButton") == IDOK);
}  // namespace

TFrmQuelt::TFrmQuelt() = default;

// The session ends while the controls it draws on still stand.
TFrmQuelt::~TFrmQuelt()
{
    Behaviour.reset();
    Front.SetWindow(nullptr);
    if (Window && IsWindow(Window))
        DestroyWindow(Window);
}

HWND TFrmQuelt::Create()
{
    return reinterpret_cast<HWND>(
        RunDialog(nullptr, &TFrmQuelt::Proc, reinterpret_cast<LPARAM>(this), BorderStyle(MainForm.Border), false));
}

INT_PTR CALLBACK TFrmQuelt::Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    TFrmQuelt* self = DialogObject<TFrmQuelt>(dialog, message, lParam);
    if (!self)
        return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        self->Build(dialog);
        return FALSE;  // the behaviour has put the focus on Start
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && self->Behaviour)
            self->Command(LOWORD(wParam));
        return TRUE;
    case WM_TIMER:
        if (wParam == RefreshTimerId && self->Behaviour)
            self->Behaviour->RefreshTick();
        return TRUE;
    case WM_FRONT_WORK:
        self->Front.Drain();
        return TRUE;
    case WM_CLOSE:
        // While a box or dialog of the window's is open, a handler of the behaviour
        // waits in it, and the window is disabled: the operator cannot close it then.
        if (!IsWindowEnabled(dialog))
            return TRUE;
        // No question, also during a download: the port and the image close here.
        if (self->Behaviour) {
            self->Behaviour->FormClose();
            self->Front.SetWindow(nullptr);
            self->Behaviour.reset();
        }
        DestroyWindow(dialog);
        return TRUE;
    case WM_DESTROY:
        self->Window = nullptr;
        PostQuitMessage(0);
        return TRUE;
    default:
        return FALSE;
    }
}

void TFrmQuelt::Build(HWND dialog)
{
    Window = dialog;
    BuildForm(dialog, MainForm, MainIds);
    // The program's own icon (resource 1) on the border and the taskbar, in both sizes.
    const HINSTANCE program = GetModuleHandleW(nullptr);
    for (const auto& [which, metric] : {std::pair{ICON_BIG, SM_CXICON}, std::pair{ICON_SMALL, SM_CXSMICON}}) {
        const int size = GetSystemMetrics(metric);
        if (HANDLE icon = LoadImageW(program, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_SHARED))
            SendMessageW(dialog, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
    }
    Front.SetWindow(dialog);
    Behaviour = std::make_unique<MainWindowBehaviour>(*this, Front);
}

void TFrmQuelt::Command(int id)
{
    switch (id) {
    case IdBtnOpen:
        Behaviour->BtnOpenClick();
        break;
    case IdBtnConfig:
        Behaviour->BtnConfigClick();
        break;
    case IdBtnAbout:
        Behaviour->BtnAboutClick();
        break;
    case IdBtnStart:
        Behaviour->BtnStartClick();
        break;
    case IdBtnStop:
        Behaviour->BtnStopClick();
        break;
    default:
        break;  // Enter and Escape on the window itself mean nothing here
    }
}

HWND TFrmQuelt::Item(Control control) const
{
    return GetDlgItem(Window, ControlId(MainForm, MainIds, ControlName(control)));
}

void TFrmQuelt::SetText(Control control, const std::string& text)
{
    const std::wstring wide = WideFromUtf8(text);
    if (control == Control::Status)
        SendMessageW(Item(control), SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    else
        SetWindowTextW(Item(control), wide.c_str());
}

void TFrmQuelt::SetProgress(int percent)
{
    SendMessageW(GetDlgItem(Window, IdProgress), PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

void TFrmQuelt::SetEnabled(Control control, bool enabled)
{
    EnableWindow(Item(control), enabled ? TRUE : FALSE);
}

void TFrmQuelt::SetFocus(Control control)
{
    // Through the dialog manager, which also moves the default button's frame.
    SendMessageW(Window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(control)), TRUE);
}

void TFrmQuelt::StartTimer(int ms)
{
    SetTimer(Window, RefreshTimerId, static_cast<UINT>(ms), nullptr);
}

void TFrmQuelt::StopTimer()
{
    KillTimer(Window, RefreshTimerId);
}

std::optional<std::string> TFrmQuelt::PickFile(const std::string& folder)
{
    // Each entry's text, then its pattern; "*.*" shows every file.
    std::wstring filter = WideFromUtf8(SdlFilter) + L'\0' + L"*.sdl" + L'\0' + WideFromUtf8(AnyFileFilter) + L'\0' + L"*.*" + L'\0';
    std::vector<wchar_t> file(32768, L'\0');
    // The behaviour's folder: never what Windows remembers for this program from earlier runs.
    const std::wstring initial = WideFromUtf8(folder);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = Window;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = initial.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_DONTADDTORECENT;
    if (!GetOpenFileNameW(&ofn))
        return std::nullopt;  // cancelled, or the dialog failed (CommDlgExtendedError): nothing chosen either way
    return Utf8FromWide(file.data());
}

bool TFrmQuelt::RunSettings(SettingsBehaviour& settings)
{
    return RunSettingsDialog(Window, settings);
}

void TFrmQuelt::ShowAbout()
{
    RunAboutBox(Window);
}

MessageBoxAnswer TFrmQuelt::ShowMessageBox(const MessageBoxSpec& box)
{
    return RunMessageBox(Window, box);
}

}  // namespace norvell::win32
