// Ctrl-C and Ctrl-Break arrive as console events, as does closing the console,
// logging off and shutting down; for those the system ends the process as soon
// as the handler returns, so the handler waits until the sessions are closed.
// The handler is there from the start of main: an event never ends the process
// by default while it is starting or writing its summary.
#include <asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/StopSignals.h"

#include <windows.h>  // after Asio, which brings winsock2.h first

namespace norvell {

namespace {

struct Shared {
    std::mutex Lock;
    asio::io_context* Context = nullptr;  // while the boxes are served
    std::function<void()> Stop;
    bool Pending = false;  // came before the boxes were served
    std::condition_variable Done;
    bool Closed = false;
};

Shared& State()
{
    // Never destroyed: the handler may run on the system's thread while main returns.
    static Shared* shared = new Shared;
    return *shared;
}

void RunStop()
{
    std::function<void()> stop;
    {
        std::lock_guard<std::mutex> guard(State().Lock);
        stop = State().Stop;
    }
    if (stop)
        stop();
}

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    Shared& s = State();
    std::unique_lock<std::mutex> guard(s.Lock);
    if (s.Context)
        asio::post(*s.Context, RunStop);
    else
        s.Pending = true;
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        s.Done.wait_for(guard, std::chrono::seconds(4), [&s] { return s.Closed; });
    return TRUE;
}

}  // namespace

void StopSignals::Install()
{
    State();
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool StopSignals::Pending()
{
    Shared& s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    return s.Pending;
}

struct StopSignals::System {};

StopSignals::StopSignals(asio::io_context& context, std::function<void()> stop)
{
    Shared& s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.Context = &context;
    s.Stop = std::move(stop);
    if (s.Pending)
        asio::post(context, RunStop);
}

StopSignals::~StopSignals()
{
    Shared& s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.Context = nullptr;
    s.Stop = nullptr;
}

void StopSignals::Finished()
{
    Shared& s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.Closed = true;
    s.Done.notify_all();
}

}  // namespace norvell
