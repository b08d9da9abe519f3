// The settings dialog, the about box and the message boxes.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "win32/MainWindow.h"
#include "win32/Ui.h"
#include "window/SettingsBehaviour.h"
#include "window/WindowTexts.h"

namespace norvell::win32 {

namespace {

// A dialog border: caption and system menu, no minimise or maximise.
constexpr DWORD DialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

void Fill(HWND list, const std::vector<std::string>& texts, int position)
{
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    for (const std::string& text : texts)
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromUtf8(text).c_str()));
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
}

int Selected(HWND dialog, int id)
{
    return static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0));
}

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
        SetWindowTextW(dialog, WideFromUtf8("تركيب").c_str());
        SetClientSize(dialog, 258, 97);
        // Created in the tab order: OK, Cancel, the two lists.
        AddButton(dialog, "موافق", IDOK, 96, 64, true);
        AddButton(dialog, "الغاء", IDCANCEL, 176, 64, false);
        AddList(dialog, IdCmbPort, 16, 24, 113, 21);
        AddList(dialog, IdCmbBaud, 136, 24, 113, 21);
        AddLabel(dialog, "المنفذ:", IdConfigLabel1, 16, 8, 46, 13);
        AddLabel(dialog, "المعدلات:", IdConfigLabel2, 136, 8, 59, 13);
        Fill(GetDlgItem(dialog, IdCmbPort), settings->PortTexts(), settings->PortPosition());
        Fill(GetDlgItem(dialog, IdCmbBaud), SettingsBehaviour::BaudTexts(), settings->BaudPosition());
        CenterOn(dialog, GetWindow(dialog, GW_OWNER));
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
        SetWindowTextW(dialog, WideFromUtf8("معلومات").c_str());
        SetClientSize(dialog, 298, 165);
        AddButton(dialog, "موافق", IDOK, 111, 132, true);
        // Lowered outer and raised inner bevel.
        AddControl(dialog, WC_STATICW, "", SS_ETCHEDFRAME, IdPanel1, 8, 8, 281, 113);
        const int left = 8, top = 8;  // the panel's own place: its labels sit relative to it
        AddLabel(dialog, "اسم المنتج", IdHeading1, left + 8, top + 16, 0, 13);
        AddLabel(dialog, "الفئة", IdHeading2, left + 8, top + 40, 0, 13);
        AddLabel(dialog, "حقوق ملكيه", IdHeading3, left + 8, top + 80, 0, 13);
        AddLabel(dialog, "لودر Norvell", IdAboutLabel1, left + 112, top + 16, 0, 13);
        AddLabel(dialog, NORVELL_VERSION, IdAboutLabel2, left + 112, top + 40, 0, 13);
        AddLabel(dialog, "Norvell Loader team", IdAboutLabel3, left + 112, top + 80, 0, 13);
        CenterOn(dialog, GetWindow(dialog, GW_OWNER));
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

constexpr INT_PTR AnswerYes = 1, AnswerNo = 2, AnswerClosed = 3;

// The system's icon for the box's kind, and the sound that goes with it.
struct BoxKind {
    const wchar_t* Icon;
    UINT Sound;
};

BoxKind KindOf(BoxIcon icon)
{
    switch (icon) {
    case BoxIcon::Error:
        return {IDI_ERROR, MB_ICONERROR};
    case BoxIcon::Information:
        return {IDI_INFORMATION, MB_ICONINFORMATION};
    default:
        return {IDI_QUESTION, MB_ICONQUESTION};
    }
}

INT_PTR CALLBACK BoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto* box = DialogObject<const BoxSpec>(dialog, message, lParam);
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
        const bool two = box->Buttons == BoxButtons::YesNo;
        const int buttonsWidth = two ? 75 + 8 + 75 : 75;
        const int width = std::max(16 + 32 + 12 + textWidth + 16, buttonsWidth + 32);
        const int textTop = 16 + std::max(0, (32 - textHeight) / 2);
        const int height = std::max(16 + 32, textTop + textHeight) + 16 + 25 + 12;
        SetClientSize(dialog, width, height);

        const int buttonsLeft = (width - buttonsWidth) / 2, buttonsTop = height - 12 - 25;
        const int defaultId = two && box->DefaultButton == BoxAnswer::No ? IDNO : IDYES;
        AddButton(dialog, box->YesLabel, IDYES, buttonsLeft, buttonsTop, defaultId == IDYES);
        if (two)
            AddButton(dialog, box->NoLabel, IDNO, buttonsLeft + 83, buttonsTop, defaultId == IDNO);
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
            EndDialog(dialog, box->Buttons == BoxButtons::YesNo ? AnswerNo : AnswerClosed);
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

bool RunSettingsDialog(HWND owner, SettingsBehaviour& settings)
{
    return RunDialog(owner, SettingsProc, reinterpret_cast<LPARAM>(&settings), DialogStyle, true) == IDOK;
}

void RunAboutBox(HWND owner)
{
    RunDialog(owner, AboutProc, 0, DialogStyle, true);
}

BoxAnswer ShowMessageBox(HWND owner, const BoxSpec& box)
{
    if (box.Buttons == BoxButtons::Ok) {
        // The application's error box: the system's own, with its OK.
        MessageBoxW(owner, WideFromUtf8(box.Text).c_str(), WideFromUtf8(box.Caption).c_str(), MB_OK | MB_ICONERROR);
        return BoxAnswer::Yes;
    }
    switch (RunDialog(owner, BoxProc, reinterpret_cast<LPARAM>(&box), DialogStyle, true)) {
    case AnswerYes:
        return BoxAnswer::Yes;
    case AnswerNo:
        return BoxAnswer::No;
    default:
        return BoxAnswer::Closed;  // also when the box could not be made
    }
}

}  // namespace norvell::win32
