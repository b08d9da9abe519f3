#include "win32/MainWindow.h"

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "win32/Ui.h"
#include "window/WindowTexts.h"

namespace norvell::win32 {

namespace {
constexpr UINT_PTR RefreshTimerId = 1;
constexpr int ClientWidth = 385, ClientHeight = 178;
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
    // Fixed size: a caption, the system menu and the minimise box only.
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    return reinterpret_cast<HWND>(RunDialog(nullptr, &TFrmQuelt::Proc, reinterpret_cast<LPARAM>(this), style, false));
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
    SetWindowTextW(dialog, WideFromUtf8("لودر تحميل Norvell  TK-ORB VI").c_str());
    SetClientSize(dialog, ClientWidth, ClientHeight);
    SetWindowPos(dialog, nullptr, Scale(201), Scale(129), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The program's own icon (resource 1) on the border and the taskbar, in both sizes.
    const HINSTANCE program = GetModuleHandleW(nullptr);
    for (const auto& [which, metric] : {std::pair{ICON_BIG, SM_CXICON}, std::pair{ICON_SMALL, SM_CXSMICON}}) {
        const int size = GetSystemMetrics(metric);
        if (HANDLE icon = LoadImageW(program, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_SHARED))
            SendMessageW(dialog, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
    }

    // Created in the tab order; the others take no focus.
    AddButton(dialog, "ايقاف", IdBtnStop, 296, 128, false);
    AddButton(dialog, "ابدأ", IdBtnStart, 208, 128, false);
    AddButton(dialog, "تركيب...", IdBtnConfig, 96, 8, false);
    AddButton(dialog, "فتح...", IdBtnOpen, 16, 8, false);
    AddControl(dialog, WC_EDITW, "", WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL, IdEdtFileName, 80, 48, 289, 21, WS_EX_CLIENTEDGE);
    AddButton(dialog, "عن...", IdBtnAbout, 296, 8, false);
    AddLabel(dialog, "اسم الملف:", IdLabel1, 16, 48, 50, 13);
    AddLabel(dialog, "", IdLblPercent, 328, 88, 39, 13, DT_RIGHT);
    HWND progress = AddControl(dialog, PROGRESS_CLASSW, "", PBS_SMOOTH, IdProgress, 16, 104, 353, 16);
    SendMessageW(progress, PBM_SETRANGE32, 0, 100);
    // One line, no panels, no size grip: the window has a fixed size.
    HWND status = AddControl(dialog, STATUSCLASSNAMEW, "", CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER, IdStatus, 0,
                             ClientHeight - 19, ClientWidth, 19);
    int whole = -1;
    SendMessageW(status, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(&whole));
    // Along the bottom edge in the screen's pixels: its top and height scaled each on its
    // own end a pixel below the client area at 144 dpi (238.5 and 28.5 both round up).
    RECT client;
    GetClientRect(dialog, &client);
    SetWindowPos(status, nullptr, 0, client.bottom - Scale(19), client.right, Scale(19), SWP_NOZORDER | SWP_NOACTIVATE);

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
    // In the order of Control.
    static constexpr int ids[] = {IdBtnOpen, IdBtnConfig, IdBtnAbout, IdEdtFileName, IdLblPercent, IdBtnStart, IdBtnStop, IdStatus};
    return GetDlgItem(Window, ids[static_cast<int>(control)]);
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

std::optional<std::string> TFrmQuelt::PickFile(const std::string& current)
{
    // Each entry's text, then its pattern; "*.*" shows every file.
    std::wstring filter = WideFromUtf8(SdlFilter) + L'\0' + L"*.sdl" + L'\0' + WideFromUtf8(AnyFileFilter) + L'\0' + L"*.*" + L'\0';
    std::vector<wchar_t> file(32768, L'\0');
    // The folder of this run's last choice, or the current one at first: never what
    // Windows remembers for this program from earlier runs.
    std::wstring folder = OpenFolder;
    if (folder.empty() && !current.empty())
        folder = std::filesystem::path(WideFromUtf8(current)).parent_path().wstring();
    if (folder.empty()) {
        std::error_code ec;
        folder = std::filesystem::current_path(ec).wstring();
    }
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = Window;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = folder.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_DONTADDTORECENT;
    if (!GetOpenFileNameW(&ofn))
        return std::nullopt;  // cancelled, or the dialog failed (CommDlgExtendedError): nothing chosen either way
    const std::wstring chosen(file.data());
    OpenFolder = std::filesystem::path(chosen).parent_path().wstring();
    return Utf8FromWide(chosen);
}

bool TFrmQuelt::RunSettings(SettingsBehaviour& settings)
{
    return RunSettingsDialog(Window, settings);
}

void TFrmQuelt::ShowAbout()
{
    RunAboutBox(Window);
}

BoxAnswer TFrmQuelt::ShowBox(const BoxSpec& box)
{
    return ShowMessageBox(Window, box);
}

}  // namespace norvell::win32
