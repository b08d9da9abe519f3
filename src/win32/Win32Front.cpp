/*
 * Hands work to the window's thread: Post queues it and posts a message, Drain runs it, and
 * without a window both leave it waiting.
 */
#include "win32/Win32Front.h"

namespace norvell::win32 {

Win32Front::~Win32Front()
{
    SetWindow(nullptr);
}

void Win32Front::SetWindow(HWND window)
{
    Work.Locked([&] { Window = window; });
}

void Win32Front::Post(std::function<void()> work)
{
    Work.Push(std::move(work), [this] {
        if (Window)
            PostMessageW(Window, WM_FRONT_WORK, 0, 0);
    });
}

void Win32Front::Drain()
{
    if (Window)
        Work.RunAll();
}

}  // namespace norvell::win32
