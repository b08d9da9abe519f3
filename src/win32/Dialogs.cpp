// The settings dialog, the about box and the message boxes.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "win32/FormBuilder.h"
#include "win32/MainWindow.h"
#include "win32/Ui.h"
#include "window/SettingsBehaviour.h"
#include "window/WindowTexts.h"

namespace norvell::win32 {

namespace {

constexpr DWORD DialogStyle = BorderStyle(BorderKind::Dialog);

void Fill(HWND list, const std::vector<std::string>& texts, int position)
{
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    // The temporary wide string lives to the end of the statement, and SendMessageW returns only
    // after the list has handled it.
    for (const std::string& text : texts)
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromUtf8(text).c_str()));
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
}

// The position counts from 0 and is -1 (CB_ERR) when nothing is selected.
int Selected(HWND dialog, int id)
{
    return static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0));
}

// Makes OK the button that Enter presses and moves the focus to the control id. WM_NEXTDLGCTL,
// unlike a bare SetFocus, keeps the default button's border in step; TRUE says that wParam is a
// window handle.
void StartOn(HWND dialog, int id)
{
    SendMessageW(dialog, DM_SETDEFID, static_cast<WPARAM>(IDOK), 0);
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, id)), TRUE);
}

INT_PTR CALLBACK SettingsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* settings = DialogObject<SettingsBehaviour>(dialog, message, lParam);
    if (!settings)
        return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        BuildForm(dialog, ConfigForm, ConfigIds);
        Fill(GetDlgItem(dialog, IdCmbPort), settings->PortTexts(), settings->PortPosition());
        Fill(GetDlgItem(dialog, IdCmbBaud), SettingsBehaviour::BaudTexts(), settings->BaudPosition());
        StartOn(dialog, IDOK);
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK && HIWORD(wParam) == BN_CLICKED) {
            settings->BtnOKClick(Selected(dialog, IdCmbPort), Selected(dialog, IdCmbBaud));
            EndDialog(dialog, IDOK);
        } else if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);  // Cancel, Escape or the border
        }
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: {
        BuildForm(dialog, AboutForm, AboutIds);
        StartOn(dialog, IDOK);
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            EndDialog(dialog, IDOK);
        return TRUE;
    default:
        return FALSE;
    }
}

// BoxProc ends with one of these and ShowMessageBox translates it. They stay clear of 0 and -1,
// with which the system's dialog calls report failure.
constexpr INT_PTR AnswerYes = 1, AnswerNo = 2, AnswerClosed = 3;

// The system's icon for the box's kind, and the sound that goes with it.
struct BoxKind {
    // A resource identifier for LoadIconW, not text that can be read.
    const wchar_t* Icon;
    UINT Sound;
};

BoxKind KindOf(MessageBoxIcon icon)
{
    switch (icon) {
    case MessageBoxIcon::Error:
        return {IDI_ERROR, MB_ICONERROR};
    case MessageBoxIcon::Information:
        return {IDI_INFORMATION, MB_ICONINFORMATION};
    default:
        return {IDI_QUESTION, MB_ICONQUESTION};
    }
}

INT_PTR CALLBACK BoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto* box = DialogObject<const MessageBoxSpec>(dialog, message, lParam);
    if (!box)
        return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowTextW(dialog, WideFromUtf8(box->Caption).c_str());
        // The text's own size decides the box's, as with the system's boxes.
        const std::wstring text = WideFromUtf8(box->Text);
        RECT textRect{0, 0, Scale(400), 0};
        HDC dc = GetDC(dialog);
        HGDIOBJ old = SelectObject(dc, FormFont());
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        SelectObject(dc, old);
        ReleaseDC(dialog, dc);
        const int textWidth = MulDiv(textRect.right, 96, Scale(96)) + 2, textHeight = MulDiv(textRect.bottom, 96, Scale(96)) + 2;
        const bool two = box->Buttons == MessageBoxButtons::YesNo;
        const int buttonsWidth = two ? ButtonWidth + 8 + ButtonWidth : ButtonWidth;
        const int width = std::max(16 + 32 + 12 + textWidth + 16, buttonsWidth + 32);
        const int textTop = 16 + std::max(0, (32 - textHeight) / 2);
        const int height = std::max(16 + 32, textTop + textHeight) + 16 + ButtonHeight + 12;
        SetClientSize(dialog, width, height);

        const int buttonsLeft = (width - buttonsWidth) / 2, buttonsTop = height - 12 - ButtonHeight;
        const int defaultId = two && box->DefaultButton == MessageBoxAnswer::No ? IDNO : IDYES;
        AddButton(dialog, box->YesLabel, IDYES, buttonsLeft, buttonsTop, defaultId == IDYES);
        if (two)
            AddButton(dialog, box->NoLabel, IDNO, buttonsLeft + ButtonWidth + 8, buttonsTop, defaultId == IDNO);
        const BoxKind kind = KindOf(box->Icon);
        HWND iconControl = AddControl(dialog, WC_STATICW, "", SS_ICON, IdBoxIcon, 16, 16, 32, 32);
        SendMessageW(iconControl, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, kind.Icon)), 0);
        AddControl(dialog, WC_STATICW, box->Text, SS_LEFT | SS_NOPREFIX, IdBoxText, 16 + 32 + 12, textTop, textWidth, textHeight);
        MessageBeep(kind.Sound);
        CenterOn(dialog, nullptr);
        SendMessageW(dialog, DM_SETDEFID, static_cast<WPARAM>(defaultId), 0);
        SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, defaultId)), TRUE);
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDYES:
            EndDialog(dialog, AnswerYes);
            break;
        case IDNO:
            EndDialog(dialog, AnswerNo);
            break;
        case IDCANCEL:
            // Escape: the question's No, as its escape button; a single-button box is just closed.
            EndDialog(dialog, box->Buttons == MessageBoxButtons::YesNo ? AnswerNo : AnswerClosed);
            break;
        default:
            break;
        }
        return TRUE;
    case WM_CLOSE:
        EndDialog(dialog, AnswerClosed);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

// True only if OK ended the dialog, by which time settings has the new positions.
bool RunSettingsDialog(HWND owner, SettingsBehaviour& settings)
{
    return RunDialog(owner, SettingsProc, reinterpret_cast<LPARAM>(&settings), DialogStyle, true) == IDOK;
}

void RunAboutBox(HWND owner)
{
    RunDialog(owner, AboutProc, 0, DialogStyle, true);
}

MessageBoxAnswer RunMessageBox(HWND owner, const MessageBoxSpec& box)
{
    if (box.Buttons == MessageBoxButtons::Ok) {
        // The application's error box: the system's own, with its OK.
        MessageBoxW(owner, WideFromUtf8(box.Text).c_str(), WideFromUtf8(box.Caption).c_str(), MB_OK | MB_ICONERROR);
        return MessageBoxAnswer::Yes;
    }
    switch (RunDialog(owner, BoxProc, reinterpret_cast<LPARAM>(&box), DialogStyle, true)) {
    case AnswerYes:
        return MessageBoxAnswer::Yes;
    case AnswerNo:
        return MessageBoxAnswer::No;
    default:
        return MessageBoxAnswer::Closed;  // also when the box could not be made
    }
}

}  // namespace norvell::win32
