#pragma once

#include <functional>

namespace norvell {

// The thread that shows the sessions: the window's, or the command line's main thread.
class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // Runs work on the front end's thread, in the order posted. Callable from any thread.
    virtual void Post(std::function<void()> work) = 0;
};

}  // namespace norvell
