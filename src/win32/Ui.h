#pragma once

// Pieces shared by the Win32 face's windows: pixels of the design scaled to the
// screen, the form's font, controls and modal dialogs. Texts cross the W API's edge
// through platform/WideText.h.

#include <windows.h>

#include <string>

#include "platform/WideText.h"

namespace norvell::win32 {

// A length in the design's pixels (96 per inch) on this screen.
int Scale(int pixels);

// 8 points, in a face that has the Arabic letters on every Windows.
HFONT FormFont();

// A child control at the design's place (left, top, width, height), in the form's font.
HWND AddControl(HWND parent, const wchar_t* windowClass, const std::string& text, DWORD style, int id, int left, int top,
                int width, int height, DWORD exStyle = 0);

// A label (align DT_LEFT or DT_RIGHT), at least width wide and as wide as its text,
// as the designed labels size themselves.
HWND AddLabel(HWND parent, const std::string& text, int id, int left, int top, int width, int height, UINT align = DT_LEFT);
// A push button of the design's size (window/Forms.h).
HWND AddButton(HWND parent, const std::string& text, int id, int left, int top, bool isDefault);
// A drop-down list without typing; height is its closed height.
HWND AddList(HWND parent, int id, int left, int top, int width, int height);

// Gives the window a client area of the design's size.
void SetClientSize(HWND window, int width, int height);
// Moves the window to the centre of owner, or of the screen's work area without one.
void CenterOn(HWND window, HWND owner);

// Runs a dialog without controls of its own (proc adds them at WM_INITDIALOG, param in
// its lParam): modal on owner when modal, else modeless (the result is then its handle).
// A modal one that cannot be made says so in an error box and gives -1.
INT_PTR RunDialog(HWND owner, DLGPROC proc, LPARAM param, DWORD style, bool modal);

// The dialog's object, stored at WM_INITDIALOG.
template <typename T>
T* DialogObject(HWND dialog, UINT message, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    return reinterpret_cast<T*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

}  // namespace norvell::win32
