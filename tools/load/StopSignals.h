#pragma once

#include <asio/io_context.hpp>
#include <functional>
#include <memory>

namespace norvell::load {

// Ctrl-C, termination, a closed terminal or console: stop is called on the
// context's thread, and the loader ends its sessions cleanly. One file per system
// (StopSignalsPosix.cpp, StopSignalsWin32.cpp).
class StopSignals {
public:
    StopSignals(asio::io_context& context, std::function<void()> stop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Port and image are closed: a system that waits for the loader to end may go on.
    void Finished();

private:
    struct System;
    std::unique_ptr<System> Parts;
};

}  // namespace norvell::load
