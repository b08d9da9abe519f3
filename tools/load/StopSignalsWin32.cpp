// Ctrl-C and Ctrl-Break arrive as console events, as does closing the console,
// logging off and shutting down; for those the system ends the process as soon
// as the handler returns, so the handler waits until the sessions are closed.
#include <asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "StopSignals.h"

#include <windows.h>  // after Asio, which brings winsock2.h first

namespace norvell::load {

namespace {

struct Shared {
    asio::io_context* Context = nullptr;
    std::function<void()> Stop;
    std::mutex Lock;
    std::condition_variable Done;
    bool Closed = false;
};

Shared* Current = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    Shared* s = Current;
    if (!s)
        return FALSE;
    asio::post(*s->Context, [s] { s->Stop(); });
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        std::unique_lock<std::mutex> guard(s->Lock);
        s->Done.wait_for(guard, std::chrono::seconds(4), [s] { return s->Closed; });
    }
    return TRUE;
}

}  // namespace

struct StopSignals::System : Shared {};

StopSignals::StopSignals(asio::io_context& context, std::function<void()> stop) : Parts(std::make_unique<System>())
{
    Parts->Context = &context;
    Parts->Stop = std::move(stop);
    Current = Parts.get();
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopSignals::~StopSignals()
{
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    Current = nullptr;
}

void StopSignals::Finished()
{
    std::lock_guard<std::mutex> guard(Parts->Lock);
    Parts->Closed = true;
    Parts->Done.notify_all();
}

}  // namespace norvell::load
