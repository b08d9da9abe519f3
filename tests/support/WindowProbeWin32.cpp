// norvell-probe: reads a top-level window's controls from beside it, for scripts
// that drive the window by keyboard and compare what it shows. One line per window
// and per control, fields as name=value separated by tabs, texts in UTF-8:
//   norvell-probe [--wait SECONDS] CAPTION   the visible window with exactly this caption
//   norvell-probe [--wait SECONDS] --foreground
//   norvell-probe --list                     every visible top-level window
// Exit 0 with a reading, 1 when no such window showed up in time, 2 on bad arguments.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/WideText.h"

namespace {

// Escaping goes byte by byte after the conversion. That holds for UTF-8, where the bytes of a
// longer character are all 0x80 or above and can't be taken for \r, \n or \t.
std::string Utf8(const std::wstring& text)
{
    const std::string out = norvell::Utf8FromWide(text);
    // One record a line: line breaks and tabs inside a text are shown escaped.
    std::string escaped;
    for (const char c : out) {
        if (c == '\r')
            escaped += "\\r";
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\t')
            escaped += "\\t";
        else
            escaped += c;
    }
    return escaped;
}

// Asks twice, first for the length and then for the text, each with a limit of 2 s, so a window
// that has stopped answering can't block the probe. A failed first question gives a marker rather
// than "", which is a valid text.
std::wstring Text(HWND window)
{
    // WM_GETTEXT crosses process boundaries; GetWindowText would not ask the control.
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length))
        return L"<no answer>";
    // WM_GETTEXT counts the closing null in the size it is given but not in the count it returns:
    // for "OK" the buffer holds 3, copied becomes 2, and the resize drops the null.
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 2000, &copied);
    text.resize(copied);
    return text;
}

// The buffer starts zeroed, so a window that is already gone gives an empty class name.
std::wstring ClassOf(HWND window)
{
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

// No answer comes back as -1, the same value as CB_ERR and LB_ERR: callers can't tell a silent
// control from one with no selection.
LRESULT Ask(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 2000, &result))
        return -1;
    return static_cast<LRESULT>(result);
}

void Print(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

// Serves combo boxes and list boxes alike, as their messages differ in number only. Windows itself
// carries the text of these system messages between processes, so a local buffer will do. A count
// of -1 skips the loop and leaves items empty.
std::string Items(HWND list, UINT count, UINT lengthOf, UINT textOf, UINT selection)
{
    const LRESULT n = Ask(list, count);
    std::string items;
    for (LRESULT i = 0; i < n; ++i) {
        const LRESULT length = Ask(list, lengthOf, static_cast<WPARAM>(i));
        std::wstring text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
        Ask(list, textOf, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        // Cut at the first null, or the spare character of the buffer would end up in the joined
        // line.
        text.resize(std::wcslen(text.c_str()));
        items += (i ? "|" : "") + Utf8(text);
    }
    return "\titems=" + items + "\tselected=" + std::to_string(Ask(list, selection));
}

// Handed to PrintControl by address; it can live on PrintWindow's stack because EnumChildWindows
// returns only after the last call.
struct Reading {
    HWND Top;
    HWND Focus;
};

// Called for children at every depth, so the edit field inside a combo box gets a line of its own.
BOOL CALLBACK PrintControl(HWND control, LPARAM param)
{
    const auto* reading = reinterpret_cast<const Reading*>(param);
    RECT r;
    GetWindowRect(control, &r);
    // From screen to client coordinates of the top window: with its client area at 100,50, a
    // control at 110,70 has its place at 10,20. Both corners go in one call, which keeps left and
    // right in order in a mirrored window.
    MapWindowPoints(HWND_DESKTOP, reading->Top, reinterpret_cast<POINT*>(&r), 2);
    const std::wstring kind = ClassOf(control);
    const LONG style = static_cast<LONG>(GetWindowLongPtrW(control, GWL_STYLE));
    // The focus may be on an inner window, as on a combo box's edit field; then both lines say
    // focus=1.
    const bool focus = control == reading->Focus || IsChild(control, reading->Focus);
    std::string line = "control\tid=" + std::to_string(GetDlgCtrlID(control)) + "\tclass=" + Utf8(kind) + "\ttext=" + Utf8(Text(control))
                       + "\tenabled=" + std::to_string(IsWindowEnabled(control) ? 1 : 0)
                       + "\tvisible=" + std::to_string(IsWindowVisible(control) ? 1 : 0) + "\tfocus=" + std::to_string(focus ? 1 : 0)
                       + "\tplace=" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right - r.left) + ","
                       + std::to_string(r.bottom - r.top);
    if (GetWindowLongPtrW(control, GWL_EXSTYLE) & WS_EX_RTLREADING)
        line += "\treading=rtl";
    // The low four bits hold one button type, not flags, so they are compared whole:
    // BS_AUTOCHECKBOX is 3 and would pass a test for the bit of BS_DEFPUSHBUTTON, which is 1.
    if (_wcsicmp(kind.c_str(), L"Button") == 0)
        line += "\tdefault=" + std::to_string((style & 0x0F) == BS_DEFPUSHBUTTON ? 1 : 0);
    else if (_wcsicmp(kind.c_str(), PROGRESS_CLASSW) == 0)
        line += "\tprogress=" + std::to_string(Ask(control, PBM_GETPOS)) + "\trange=" + std::to_string(Ask(control, PBM_GETRANGE, TRUE))
                + ".." + std::to_string(Ask(control, PBM_GETRANGE, FALSE)) + "\tsmooth=" + std::to_string((style & PBS_SMOOTH) ? 1 : 0);
    else if (_wcsicmp(kind.c_str(), L"ComboBox") == 0)
        line += Items(control, CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT, CB_GETCURSEL);
    else if (_wcsicmp(kind.c_str(), L"ListBox") == 0)
        line += Items(control, LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT, LB_GETCURSEL);
    else if (_wcsicmp(kind.c_str(), L"Edit") == 0)
        line += "\treadonly=" + std::to_string((style & ES_READONLY) ? 1 : 0);
    Print(line);
    return TRUE;
}

void PrintWindow(HWND top)
{
    // Focus belongs to the window's own thread, and GetFocus would tell only of the probe's. The
    // call needs cbSize set first.
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &info);
    // A client rectangle starts at 0,0, so right and bottom are its width and height.
    RECT client;
    GetClientRect(top, &client);
    const LONG style = static_cast<LONG>(GetWindowLongPtrW(top, GWL_STYLE));
    Print("window\tclass=" + Utf8(ClassOf(top)) + "\tcaption=" + Utf8(Text(top)) + "\tclient=" + std::to_string(client.right) + "x"
          + std::to_string(client.bottom) + "\tenabled=" + std::to_string(IsWindowEnabled(top) ? 1 : 0) + "\tactive="
          + std::to_string(info.hwndActive == top ? 1 : 0) + "\tminimize=" + std::to_string((style & WS_MINIMIZEBOX) ? 1 : 0)
          + "\tmaximize=" + std::to_string((style & WS_MAXIMIZEBOX) ? 1 : 0) + "\tsizable=" + std::to_string((style & WS_THICKFRAME) ? 1 : 0));
    Reading reading{top, info.hwndFocus};
    EnumChildWindows(top, PrintControl, reinterpret_cast<LPARAM>(&reading));
}

struct Search {
    std::wstring Caption;
    HWND Found = nullptr;
    bool List = false;
};

BOOL CALLBACK Visit(HWND top, LPARAM param)
{
    auto* search = reinterpret_cast<Search*>(param);
    if (!IsWindowVisible(top))
        return TRUE;
    const std::wstring caption = Text(top);
    if (search->List) {
        Print("window\tclass=" + Utf8(ClassOf(top)) + "\tcaption=" + Utf8(caption));
        return TRUE;
    }
    // The whole caption must match, case included. FALSE ends the enumeration at the first match,
    // and the caller reads Found rather than the result of EnumWindows.
    if (caption == search->Caption) {
        search->Found = top;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // Lines end in \n alone, as the scripts that read them expect.
    _setmode(_fileno(stdout), _O_BINARY);
    Search search;
    bool foreground = false;
    double waitSeconds = 0;
    int i = 1;
    if (i + 1 < argc && std::wcscmp(argv[i], L"--wait") == 0) {
        waitSeconds = _wtof(argv[i + 1]);
        i += 2;
    }
    // Exactly one argument must be left: with --wait 5 Setup, argc is 4 and i has moved from 1 to
    // 3.
    if (i + 1 != argc) {
        std::fputs("usage: norvell-probe [--wait SECONDS] CAPTION|--foreground|--list\n", stderr);
        return 2;
    }
    if (std::wcscmp(argv[i], L"--list") == 0) {
        search.List = true;
        EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
        return 0;
    }
    foreground = std::wcscmp(argv[i], L"--foreground") == 0;
    search.Caption = argv[i];
    // The time is checked after each look, so a wait of 0, also what _wtof makes of a text that is
    // no number, still looks once.
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(waitSeconds * 1000);
    for (;;) {
        HWND found = nullptr;
        if (foreground) {
            // Null for a moment while the activation passes between windows, so this is retried
            // like a caption.
            found = GetForegroundWindow();
        } else {
            search.Found = nullptr;
            EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
            found = search.Found;
        }
        if (found) {
            PrintWindow(found);
            return 0;
        }
        if (GetTickCount64() >= until)
            break;
        Sleep(100);
    }
    std::fprintf(stderr, "norvell-probe: no such window\n");
    return 1;
}
