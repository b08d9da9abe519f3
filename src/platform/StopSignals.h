#pragma once

#include <asio/io_context.hpp>
#include <functional>
#include <memory>

namespace norvell {

// Ctrl-C, termination, a closed terminal or console. They are taken for the whole
// process, so none of them ever ends it: while the boxes are served each one stops
// them through the context, and one that comes before or after waits its turn or
// changes nothing. One file per system (StopSignalsLinux.cpp, StopSignalsWin32.cpp).
class StopSignals {
public:
    // First thing in main, before any thread is made.
    static void Install();

    // While the boxes are served: stop is called on the context's thread for each
    // signal, once at the start for any that came before.
    StopSignals(asio::io_context& context, std::function<void()> stop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Any thread, any time: a stop signal has come that nothing has taken yet (before
    // the boxes are served, while the image is read).
    static bool Pending();

    // Port and image are closed: a system that waits for the loader to end may go on.
    void Finished();

private:
    struct System;
    std::unique_ptr<System> Parts;
};

}  // namespace norvell
