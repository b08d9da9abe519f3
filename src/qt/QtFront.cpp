/*
 * Queues work for the window's thread, wakes its event loop and runs the work there.
 */
#include "qt/QtFront.h"

#include "qt/QtFrontWaker.h"

namespace norvell {

QtFront::QtFront() : Alarm(std::make_unique<Waker>(*this)) {}

QtFront::~QtFront()
{
    Work.Locked([this] { Alarm.reset(); });
}

void QtFront::Post(std::function<void()> work)
{
    Work.Push(std::move(work), [this] { Alarm->Wake(); });
}

void QtFront::Drain()
{
    // In the other order, a wake-up for work posted in between would be taken back and that work
    // left waiting.
    Alarm->Rearm();
    Work.RunAll();
}

}  // namespace norvell
