#pragma once

#include <functional>
#include <memory>

#include "platform/FrontEnd.h"
#include "platform/WorkQueue.h"

namespace norvell {

// The window's thread as a FrontEnd: work waits in a mutex-guarded queue and one
// wake-up per burst makes the Qt event loop run it. How the loop is woken is the
// only part that differs per system (QtFrontLinux.cpp; on Windows the window has
// a face of its own, src/win32, and no Qt).
class QtFront : public FrontEnd {
public:
    // Create it on the thread whose Qt event loop shall run the work.
    QtFront();
    ~QtFront() override;
    QtFront(const QtFront&) = delete;
    QtFront& operator=(const QtFront&) = delete;

    void Post(std::function<void()> work) override;
    // Runs what is waiting, now; only on the owning thread.
    void Drain();

    // Per system: makes the owning thread's event loop call Drain soon. Called
    // under the queue's lock when it turns non-empty, so it never outlives the owner.
    struct Waker;

private:
    WorkQueue Work;
    std::unique_ptr<Waker> Alarm;
};

}  // namespace norvell
