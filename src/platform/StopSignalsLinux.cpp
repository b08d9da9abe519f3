// The stop signals stay blocked in every thread from the start to the end, so none
// can take its default action (die) at a bad moment, such as between the boxes'
// end and the last word of the summary. While the boxes are served, a signalfd
// hands them to the context; it also holds those that came before it was made.
#include <asio/posix/stream_descriptor.hpp>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <system_error>
#include <unistd.h>

#include "platform/StopSignals.h"

namespace norvell {

namespace {

// A closed terminal or ssh session (HUP) and Ctrl-\\ (QUIT) end the sessions as
// Ctrl-C does.
sigset_t StopSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&set, signal);
    return set;
}

}  // namespace

void StopSignals::Install()
{
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);  // cannot fail with a valid set
    // A reader that went away is no reason to leave a box.
    std::signal(SIGPIPE, SIG_IGN);
}

bool StopSignals::Pending()
{
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return false;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        if (sigismember(&pending, signal) == 1)
            return true;
    return false;
}

struct StopSignals::System {
    System(asio::io_context& context, std::function<void()> stop) : Descriptor(context), Stop(std::move(stop))
    {
        const sigset_t set = StopSet();
        const int fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
        if (fd < 0)
            throw std::system_error(errno, std::generic_category(), "cannot take the stop signals");
        Descriptor.assign(fd);
    }
    void Wait()
    {
        Descriptor.async_wait(asio::posix::stream_descriptor::wait_read, [this](const asio::error_code& ec) {
            if (ec)
                return;
            signalfd_siginfo info[8];
            bool any = false;
            while (::read(Descriptor.native_handle(), info, sizeof info) > 0)
                any = true;
            if (any)
                Stop();
            Wait();
        });
    }
    asio::posix::stream_descriptor Descriptor;
    std::function<void()> Stop;
};

StopSignals::StopSignals(asio::io_context& context, std::function<void()> stop)
    : Parts(std::make_unique<System>(context, std::move(stop)))
{
    Parts->Wait();
}

StopSignals::~StopSignals() = default;

void StopSignals::Finished() {}

}  // namespace norvell
