#include "platform/CallWatch.h"

#include <cerrno>
#include <csignal>
#include <system_error>
#include <unistd.h>

namespace norvell::line {

namespace {

int WakeSignal()
{
    return SIGRTMIN + 5;
}

void InstallHandler()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        // The signal's only work is to end a blocking call: no SA_RESTART.
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        ::sigaction(WakeSignal(), &action, nullptr);
    });
}

// Under the call's lock. A zero time disarms.
void Arm(WatchedCall& call, std::chrono::nanoseconds first, std::chrono::nanoseconds every = {})
{
    const auto spec = [](std::chrono::nanoseconds t) {
        return timespec{static_cast<time_t>(t.count() / 1000000000), static_cast<long>(t.count() % 1000000000)};
    };
    const itimerspec when{spec(every), spec(first)};
    if (call.HasTimer)
        ::timer_settime(call.Timer, 0, &when, nullptr);
}

}  // namespace

void CallWatch::Add(WatchedCall& call)
{
    InstallHandler();
    sigevent event {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = WakeSignal();
    event._sigev_un._tid = ::gettid();
    std::lock_guard<std::mutex> guard(call.Lock);
    if (::timer_create(CLOCK_MONOTONIC, &event, &call.Timer) != 0)
        throw std::system_error(errno, std::generic_category(), "timer_create");
    call.HasTimer = true;
}

void CallWatch::Remove(WatchedCall& call)
{
    std::lock_guard<std::mutex> guard(call.Lock);
    if (call.HasTimer)
        ::timer_delete(call.Timer);
    call.HasTimer = false;
}

bool CallWatch::Begin(WatchedCall& call, std::chrono::milliseconds limit)
{
    std::lock_guard<std::mutex> guard(call.Lock);
    if (call.Abort)
        return false;
    call.InCall = true;
    call.Armed = true;
    Arm(call, limit);
    return true;
}

// A stopped call's repeated signal ends with it.
void CallWatch::End(WatchedCall& call)
{
    std::lock_guard<std::mutex> guard(call.Lock);
    call.InCall = false;
    if (call.Abort && call.Armed) {
        call.Armed = false;
        Arm(call, {});
    }
}

// A signal already on its way when the timer is disarmed ends nothing: the caller is
// past its call and runs its own code when it comes.
void CallWatch::Rest(WatchedCall& call)
{
    std::lock_guard<std::mutex> guard(call.Lock);
    if (!call.Armed || call.InCall)
        return;
    call.Armed = false;
    Arm(call, {});
}

// The timer sends the signal now and again until the call has ended, as a signal
// sent just before the call begins is lost.
void CallWatch::Interrupt(WatchedCall& call)
{
    std::lock_guard<std::mutex> guard(call.Lock);
    call.Abort = true;
    if (call.InCall) {
        call.Armed = true;
        Arm(call, std::chrono::nanoseconds(1), std::chrono::milliseconds(RepeatMs));
    }
}

void CallWatch::Resume(WatchedCall& call)
{
    std::lock_guard<std::mutex> guard(call.Lock);
    call.Abort = false;
}

}  // namespace norvell::line
