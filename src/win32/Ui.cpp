#include "win32/Ui.h"

#include <commctrl.h>
#include <usp10.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "window/Forms.h"
#include "window/WindowTexts.h"

namespace norvell::win32 {

namespace {

// The width of text once shaped (joined Arabic letters are narrower than their
// separate forms, which is what GetTextExtentPoint32 measures).
int ShapedWidth(HDC dc, const std::wstring& text)
{
    // Handled apart because the shaping call does not accept a length of zero.
    if (text.empty())
        return 0;
    SCRIPT_CONTROL control{};
    SCRIPT_STATE state{};
    SCRIPT_STRING_ANALYSIS analysis = nullptr;
    const int length = static_cast<int>(text.size());
    SIZE size{};
    // The glyph buffer is sized at one and a half times the text plus 16, so 10 characters allow
    // 31 glyphs, since shaping can yield more glyphs than characters. If shaping fails, the plain
    // measurement stands in.
    if (SUCCEEDED(ScriptStringAnalyse(dc, text.c_str(), length, length * 3 / 2 + 16, -1, SSA_GLYPHS | SSA_FALLBACK, 0, &control, &state,
                                      nullptr, nullptr, nullptr, &analysis))) {
        // The size belongs to the analysis, so it is copied before the analysis is freed.
        if (const SIZE* shaped = ScriptString_pSize(analysis))
            size = *shaped;
        ScriptStringFree(&analysis);
    } else {
        GetTextExtentPoint32W(dc, text.c_str(), length, &size);
    }
    return size.cx;
}

int ScreenDpi()
{
    // Read at the first call only; 96 is assumed when the screen gives no usable value.
    static const int dpi = [] {
        HDC screen = GetDC(nullptr);
        const int d = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
        if (screen)
            ReleaseDC(nullptr, screen);
        return d > 0 ? d : 96;
    }();
    return dpi;
}
}  // namespace

int Scale(int pixels)
{
    // Rounds to the nearest pixel: at 120 dpi, 75 becomes 94.
    return MulDiv(pixels, ScreenDpi(), 96);
}

HFONT FormFont()
{
    // "MS Sans Serif" has no Arabic letters outside Arabic Windows; Tahoma, the
    // dialogs' own face since Windows 2000, has them everywhere.
    static const HFONT font = CreateFontW(-MulDiv(8, ScreenDpi(), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma");
    // Shared by the controls and never deleted here, so callers must not delete it either.
    return font;
}

HWND AddControl(HWND parent, const wchar_t* windowClass, const std::string& text, DWORD style, int id, int left, int top,
                int width, int height, DWORD exStyle)
{
    // For a child window the menu parameter carries the control's id, which GetDlgItem and
    // WM_COMMAND use later.
    HWND control = CreateWindowExW(exStyle, windowClass, WideFromUtf8(text).c_str(), WS_CHILD | WS_VISIBLE | style, Scale(left), Scale(top),
                                   Scale(width), Scale(height), parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   GetModuleHandleW(nullptr), nullptr);
    if (control)
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FormFont()), FALSE);
    return control;
}

HWND AddLabel(HWND parent, const std::string& text, int id, int left, int top, int width, int height, UINT align)
{
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, FormFont());
    // Scale(96) equals the screen's dpi, so this turns device pixels back into 96 dpi units, which
    // AddControl scales up again. At 120 dpi a text 100 wide becomes 80, plus 1 against rounding,
    // and ends as 101. The label then takes the larger of this and the width asked for.
    const int textWidth = MulDiv(ShapedWidth(dc, WideFromUtf8(text)), 96, Scale(96)) + 1;
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    // Never wrapped: a word on a second line would fall below the label.
    return AddControl(parent, WC_STATICW, text, (align == DT_RIGHT ? SS_RIGHT : SS_LEFTNOWORDWRAP) | SS_NOPREFIX, id, left, top,
                      std::max(width, textWidth), height);
}

HWND AddButton(HWND parent, const std::string& text, int id, int left, int top, bool isDefault)
{
    return AddControl(parent, WC_BUTTONW, text, WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), id, left, top, ButtonWidth, ButtonHeight);
}

HWND AddList(HWND parent, int id, int left, int top, int width, int height)
{
    // The 200 is the height with the list dropped down; the closed height is set below.
    HWND list = AddControl(parent, WC_COMBOBOXW, "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, id,
                           left, top, width, 200);
    // The field's height gives the closed height; Wine takes a step or two to get there.
    int field = static_cast<int>(SendMessageW(list, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
    for (int step = 0; step < 4; ++step) {
        RECT shown;
        GetWindowRect(list, &shown);
        // With 21 wanted and 24 shown, missing is -3 and a field of 16 becomes 13. The loop stops
        // on a match, before the field would fall below 1, or after four tries.
        const int missing = Scale(height) - (shown.bottom - shown.top);
        if (missing == 0 || field + missing < 1)
            break;
        field += missing;
        SendMessageW(list, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
    }
    return list;
}

void SetClientSize(HWND window, int width, int height)
{
    // Starts from the wanted client area and lets the system add the borders and caption for the
    // window's current styles. The left and top edges may turn negative, so the outer size is
    // taken from the differences.
    RECT r{0, 0, Scale(width), Scale(height)};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
    SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CenterOn(HWND window, HWND owner)
{
    RECT area;
    // Without an owner, or if its rectangle cannot be read, the window is centred on the work
    // area, which leaves out the taskbar.
    if (!owner || !GetWindowRect(owner, &area))
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    RECT r;
    GetWindowRect(window, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    SetWindowPos(window, nullptr, area.left + (area.right - area.left - w) / 2, area.top + (area.bottom - area.top - h) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

// A modal dialog's own procedure and parameter, behind the one that keeps it on the screen.
struct ModalDialog {
    DLGPROC Proc;
    LPARAM Param;
};
const wchar_t* const ModalDialogProp = L"NorvellModalDialog";
constexpr UINT_PTR ComeBackTimerId = 0x4E4C;

// Some window managers (openbox) minimise a dialog whatever its border asks for, and
// its owner with it. Wine tells no window without a minimise box, nor a disabled one,
// that it was minimised: the foreground only goes to the desktop window itself, which
// on Windows is never in front. The pointer on the dialog tells that from a click into
// a Linux program, which moves the foreground there too.
bool TakenAwayUnderThePointer(HWND dialog)
{
    if (GetForegroundWindow() != GetDesktopWindow())
        return false;
    RECT shown;
    POINT pointer;
    if (!GetWindowRect(dialog, &shown) || !GetCursorPos(&pointer))
        return false;
    InflateRect(&shown, 0, GetSystemMetrics(SM_CYCAPTION));  // the manager's title bar may stand a little higher
    return PtInRect(&shown, pointer) != FALSE;
}

// Shown anew, the dialog and its owner are mapped again, and the dialog takes the keyboard.
void ComeBack(HWND dialog)
{
    if (HWND owner = GetWindow(dialog, GW_OWNER)) {
        ShowWindow(owner, SW_HIDE);
        ShowWindow(owner, SW_SHOWNA);
    }
    ShowWindow(dialog, SW_HIDE);
    ShowWindow(dialog, SW_SHOW);
    SetForegroundWindow(dialog);
}

INT_PTR CALLBACK ModalProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* modal = reinterpret_cast<ModalDialog*>(lParam);
        SetPropW(dialog, ModalDialogProp, modal);
        return modal->Proc(dialog, message, wParam, modal->Param);
    }
    const auto* modal = static_cast<const ModalDialog*>(GetPropW(dialog, ModalDialogProp));
    if (!modal)
        return FALSE;
    switch (message) {
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_MINIMIZE)
            return TRUE;  // a modal dialog is never minimised, as its border offers no minimise
        break;
    case WM_ACTIVATE:
        // Looked at once the system has settled who is in front.
        if (LOWORD(wParam) == WA_INACTIVE)
            SetTimer(dialog, ComeBackTimerId, 100, nullptr);
        break;
    case WM_TIMER:
        if (wParam == ComeBackTimerId) {
            KillTimer(dialog, ComeBackTimerId);
            if (TakenAwayUnderThePointer(dialog))
                ComeBack(dialog);
            return TRUE;
        }
        break;
    case WM_NCDESTROY: {
        const INT_PTR result = modal->Proc(dialog, message, wParam, lParam);
        RemovePropW(dialog, ModalDialogProp);
        return result;
    }
    default:
        break;
    }
    return modal->Proc(dialog, message, wParam, lParam);
}

}  // namespace

INT_PTR RunDialog(HWND owner, DLGPROC proc, LPARAM param, DWORD style, bool modal)
{
    // An empty template: no menu, the dialog class, an empty caption, no font, no items.
    alignas(DWORD) std::uint8_t buffer[sizeof(DLGTEMPLATE) + 3 * sizeof(WORD)] = {};
    auto* dialogTemplate = reinterpret_cast<DLGTEMPLATE*>(buffer);
    dialogTemplate->style = style;
    if (modal) {
        ModalDialog dialog{proc, param};
        const INT_PTR result =
            DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialogTemplate, owner, ModalProc, reinterpret_cast<LPARAM>(&dialog));
        if (result == -1) {
            const std::wstring text = L"The dialog could not be shown (Error: " + std::to_wstring(GetLastError()) + L").";
            MessageBoxW(owner, text.c_str(), WideFromUtf8(ApplicationTitle).c_str(), MB_OK | MB_ICONERROR);
        }
        return result;
    }
    return reinterpret_cast<INT_PTR>(CreateDialogIndirectParamW(GetModuleHandleW(nullptr), dialogTemplate, owner, proc, param));
}

}  // namespace norvell::win32
