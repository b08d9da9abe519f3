#pragma once

#include <windows.h>

#include <functional>

#include "platform/FrontEnd.h"
#include "platform/WorkQueue.h"

namespace norvell::win32 {

// Posted to the window when work waits for it.
inline constexpr UINT WM_FRONT_WORK = WM_APP + 1;

// The window's thread as a FrontEnd: work waits in a locked queue, and one posted
// message per burst makes the window's message loop (or a modal box's) run it.
class Win32Front : public FrontEnd {
public:
    ~Win32Front() override;

    // The window whose thread runs the work; null lets what waits and is posted go unrun.
    void SetWindow(HWND window);
    void Post(std::function<void()> work) override;
    // On WM_FRONT_WORK: runs what is waiting.
    void Drain();

private:
    WorkQueue Work;
    HWND Window = nullptr;
};

}  // namespace norvell::win32
