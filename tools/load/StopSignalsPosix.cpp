#include <asio/signal_set.hpp>
#include <csignal>

#include "StopSignals.h"

namespace norvell::load {

struct StopSignals::System {
    // A closed terminal or ssh session (HUP) and Ctrl-\\ (QUIT) end the sessions as
    // Ctrl-C does; a reader that went away (PIPE) is no reason to leave a box.
    System(asio::io_context& context, std::function<void()> stop) : Signals(context, SIGINT, SIGTERM, SIGHUP), Stop(std::move(stop))
    {
        Signals.add(SIGQUIT);
        std::signal(SIGPIPE, SIG_IGN);
    }
    void Wait()
    {
        Signals.async_wait([this](const asio::error_code& ec, int) {
            if (ec)
                return;
            Stop();
            Wait();
        });
    }
    asio::signal_set Signals;
    std::function<void()> Stop;
};

StopSignals::StopSignals(asio::io_context& context, std::function<void()> stop)
    : Parts(std::make_unique<System>(context, std::move(stop)))
{
    Parts->Wait();
}

StopSignals::~StopSignals() = default;

void StopSignals::Finished() {}

}  // namespace norvell::load
