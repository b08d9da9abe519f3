// The loader's window on Windows: the main window, then the message loop until it closes.
#include <windows.h>
#include <commctrl.h>

#include <exception>
#include <string>

#include "win32/MainWindow.h"
#include "win32/Ui.h"
#include "window/WindowTexts.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show)
{
    using namespace norvell::win32;
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    try {
        TFrmQuelt frmQuelt;
        HWND main = frmQuelt.Create();
        if (!main) {
            const std::wstring text = L"The window could not be created (Error: " + std::to_wstring(GetLastError()) + L").";
            MessageBoxW(nullptr, text.c_str(), norvell::WideFromUtf8(norvell::ApplicationTitle).c_str(), MB_OK | MB_ICONERROR);
            return 1;
        }
        ShowWindow(main, show);
        MSG msg;
        BOOL got;
        while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
            // Tab, the arrows, Enter and Escape move between the controls and press buttons.
            if (!IsWindow(main) || !IsDialogMessageW(main, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        return got < 0 ? 1 : static_cast<int>(msg.wParam);
    } catch (const std::exception& e) {
        MessageBoxW(nullptr, norvell::WideFromUtf8(e.what()).c_str(), norvell::WideFromUtf8(norvell::ApplicationTitle).c_str(), MB_OK | MB_ICONERROR);
        return 1;
    }
}
