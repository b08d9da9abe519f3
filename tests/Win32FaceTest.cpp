// The Win32 face on a real X server under Wine: the order in which the window's
// mixed Arabic and Latin texts reach the pixels, and the wake-up of the window's
// thread by others.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "win32/MainWindow.h"
#include "win32/Ui.h"
#include "win32/Win32Front.h"

using namespace norvell;
using namespace norvell::win32;

namespace {

// The control as it draws itself into a bitmap of its client size, on the face colour.
class Printed {
public:
    explicit Printed(HWND control) : Control(control), Screen(GetDC(control)), Dc(CreateCompatibleDC(Screen))
    {
        GetClientRect(control, &Area);
        Bitmap = CreateCompatibleBitmap(Screen, Area.right, Area.bottom);
        Old = SelectObject(Dc, Bitmap);
        FillRect(Dc, &Area, GetSysColorBrush(COLOR_BTNFACE));
        SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(Dc), PRF_CLIENT | PRF_ERASEBKGND);
    }
    ~Printed()
    {
        SelectObject(Dc, Old);
        DeleteObject(Bitmap);
        DeleteDC(Dc);
        ReleaseDC(Control, Screen);
    }
    Printed(const Printed&) = delete;
    Printed& operator=(const Printed&) = delete;

    int Width() const { return Area.right; }
    int Height() const { return Area.bottom; }
    COLORREF Pixel(int x, int y) const { return GetPixel(Dc, x, y); }

private:
    HWND Control;
    HDC Screen;
    HDC Dc;
    RECT Area{};
    HBITMAP Bitmap = nullptr;
    HGDIOBJ Old = nullptr;
};

// How many dark pixels each column of the control's inside holds, as the control
// draws itself, without the columns left and right of the text.
std::vector<int> InkColumns(HWND control)
{
    const Printed shown(control);
    // A button's frame is dark too: only its inside counts.
    wchar_t kind[32] = {};
    GetClassNameW(control, kind, 32);
    const int inset = _wcsicmp(kind, L"Button") == 0 ? 3 : 0;
    std::vector<int> columns;
    for (int x = inset; x < shown.Width() - inset; ++x) {
        int ink = 0;
        for (int y = inset; y < shown.Height() - inset; ++y)
            if (const COLORREF p = shown.Pixel(x, y); std::max({GetRValue(p), GetGValue(p), GetBValue(p)}) < 180)
                ++ink;
        columns.push_back(ink);
    }
    while (!columns.empty() && columns.back() == 0)
        columns.pop_back();
    std::size_t first = 0;
    while (first < columns.size() && columns[first] == 0)
        ++first;
    return {columns.begin() + static_cast<std::ptrdiff_t>(first), columns.end()};
}

std::vector<int> InkOf(HWND control, const std::string& text)
{
    SetWindowTextW(control, WideFromUtf8(text).c_str());
    return InkColumns(control);
}

std::string Shown(const std::vector<int>& ink)
{
    std::string s;
    for (const int n : ink)
        s += n == 0 ? '.' : static_cast<char>('0' + std::min(n, 9));
    return s;
}

bool StartsWith(const std::vector<int>& whole, const std::vector<int>& part)
{
    return !part.empty() && whole.size() >= part.size() && std::equal(part.begin(), part.end(), whole.begin());
}

bool EndsWith(const std::vector<int>& whole, const std::vector<int>& part)
{
    return !part.empty() && whole.size() >= part.size() && std::equal(part.rbegin(), part.rend(), whole.rbegin());
}

// Reads as one left-to-right line: the leftmost part drawn first, the rightmost last.
void ExpectLeftToRight(HWND control, const std::string& whole, const std::string& left, const std::string& right)
{
    const std::vector<int> ink = InkOf(control, whole);
    const std::vector<int> leftInk = InkOf(control, left);
    const std::vector<int> rightInk = InkOf(control, right);
    SetWindowTextW(control, WideFromUtf8(whole).c_str());
    ASSERT_FALSE(ink.empty()) << whole << ": nothing drawn (is Wine's Tahoma, from fonts-wine, in the prefix?)";
    SCOPED_TRACE("ink per column: " + Shown(ink) + " | " + Shown(leftInk) + " | " + Shown(rightInk));
    EXPECT_TRUE(StartsWith(ink, leftInk)) << '"' << whole << "\" does not begin with \"" << left << '"';
    EXPECT_TRUE(EndsWith(ink, rightInk)) << '"' << whole << "\" does not end with \"" << right << '"';
    EXPECT_FALSE(StartsWith(ink, rightInk)) << '"' << whole << "\" begins with \"" << right << "\": drawn right to left";
}

// Runs the window's messages until done says so, or a hang's worth of time has passed.
template <typename Done>
bool PumpUntil(Done done)
{
    const ULONGLONG until = GetTickCount64() + 20000;
    MSG msg;
    while (!done()) {
        if (GetTickCount64() > until)
            return false;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    return true;
}

// The main window, created and shown without taking the focus.
class MainWindowShown : public testing::Test {
protected:
    void SetUp() override
    {
        Window = Frm.Create();
        ASSERT_TRUE(Window) << "Error " << GetLastError();
        ShowWindow(Window, SW_SHOWNOACTIVATE);
    }

    TFrmQuelt Frm;
    HWND Window = nullptr;
};

TEST_F(MainWindowShown, TextsReadLeftToRight)
{
    UpdateWindow(Window);
    struct Row {
        int Id;
        const char* Whole;
        const char* Left;
        const char* Right;
    };
    // The colon right of the label, the dots right of the word.
    const Row rows[] = {
        {IdBtnOpen, "فتح...", "فتح", "..."},
        {IdBtnConfig, "تركيب...", "تركيب", "..."},
        {IdBtnAbout, "عن...", "عن", "..."},
        {IdLabel1, "اسم الملف:", "اسم الملف", ":"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Whole);
        ExpectLeftToRight(GetDlgItem(Window, row.Id), row.Whole, row.Left, row.Right);
    }
    // The percent: the number, then its sign.
    ExpectLeftToRight(GetDlgItem(Window, IdLblPercent), "37 %", "37", "%");
}

// How many columns of the bar's middle row differ from empty (its colour at 0 %, or
// the colour of the middle pixel when empty is CLR_INVALID).
int FilledColumns(HWND bar, COLORREF& empty)
{
    const Printed shown(bar);
    const int middle = shown.Height() / 2;
    if (empty == CLR_INVALID)
        empty = shown.Pixel(shown.Width() / 2, middle);
    int filled = 0;
    for (int x = 0; x < shown.Width(); ++x)
        filled += shown.Pixel(x, middle) != empty;
    return filled;
}

TEST_F(MainWindowShown, ProgressFillsInProportionFromOnePercent)
{
    HWND bar = GetDlgItem(Window, IdProgress);
    RECT r;
    GetClientRect(bar, &r);
    Frm.SetProgress(0);
    COLORREF empty = CLR_INVALID;
    const int frame = FilledColumns(bar, empty);  // the border's columns, in another colour than the empty bar
    for (const int percent : {1, 2, 37, 99, 100}) {
        SCOPED_TRACE(percent);
        Frm.SetProgress(percent);
        const int inside = r.right - frame;
        const int filled = FilledColumns(bar, empty) - frame;
        EXPECT_GE(filled, 1);
        EXPECT_NEAR(filled, inside * percent / 100, 2) << "of " << inside;
    }
}

// The status bar ends where the client area ends, and spans it, at every DPI (CTest
// runs these tests at 96 and at 144).
TEST_F(MainWindowShown, StatusBarLiesAlongTheBottomEdge)
{
    const char* dpi = std::getenv("NORVELL_DPI");
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), dpi ? std::atoi(dpi) : 96) << "the prefix's LogPixels did not take";
    ReleaseDC(nullptr, screen);
    RECT client, bar;
    GetClientRect(Window, &client);
    GetWindowRect(GetDlgItem(Window, IdStatus), &bar);
    MapWindowPoints(nullptr, Window, reinterpret_cast<POINT*>(&bar), 2);
    EXPECT_EQ(bar.left, 0);
    EXPECT_EQ(bar.right, client.right);
    EXPECT_EQ(bar.bottom, client.bottom);
    EXPECT_EQ(bar.bottom - bar.top, Scale(19));
}

TEST(Win32Face, DialogTextsReadLeftToRight)
{
    // The labels and buttons of the settings dialog and the about box, made by the same helpers.
    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent) << "Error " << GetLastError();
    HWND label = AddLabel(parent, "لودر Norvell", 1, 8, 8, 150, 13);
    HWND button = AddButton(parent, "موافق", 2, 8, 40, true);
    ExpectLeftToRight(label, "لودر Norvell", "لودر", "Norvell");
    ExpectLeftToRight(label, "المنفذ:", "المنفذ", ":");
    ExpectLeftToRight(label, "المعدلات:", "المعدلات", ":");
    ExpectLeftToRight(button, "تركيب...", "تركيب", "...");
    DestroyWindow(parent);
}

TEST(Win32Face, FrontRunsPostedWorkOnTheWindowsThreadInOrder)
{
    constexpr int Threads = 4, Each = 2000;
    Win32Front front;
    static Win32Front* current = nullptr;
    current = &front;
    WNDCLASSW windowClass{};
    windowClass.lpszClassName = L"NorvellFrontTest";
    windowClass.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_FRONT_WORK) {
            current->Drain();
            return 0;
        }
        return DefWindowProcW(w, m, wp, lp);
    };
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window) << "Error " << GetLastError();
    front.SetWindow(window);

    const DWORD windowThread = GetCurrentThreadId();
    std::vector<int> last(Threads, -1);
    std::atomic<int> ran{0};
    bool inOrder = true, onWindowThread = true;
    std::vector<std::thread> posters;
    for (int t = 0; t < Threads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < Each; ++i)
                front.Post([&, t, i] {
                    inOrder = inOrder && last[t] == i - 1;
                    onWindowThread = onWindowThread && GetCurrentThreadId() == windowThread;
                    last[t] = i;
                    ++ran;
                });
        });
    EXPECT_TRUE(PumpUntil([&] { return ran == Threads * Each; })) << ran << " of " << Threads * Each << " ran";
    for (std::thread& p : posters)
        p.join();
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(onWindowThread);
    front.SetWindow(nullptr);
    DestroyWindow(window);
}

}  // namespace
