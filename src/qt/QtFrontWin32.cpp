// The wake-up is a queued call on a QObject that lives on the owning thread.
#include <QMetaObject>
#include <QObject>

#include "qt/QtFrontWaker.h"

namespace norvell {

struct QtFront::Waker::System {
    QObject Target;
    QtFront* Owner = nullptr;
};

QtFront::Waker::Waker(QtFront& owner) : Parts(std::make_unique<System>())
{
    Parts->Owner = &owner;
}

QtFront::Waker::~Waker() = default;

void QtFront::Waker::Wake()
{
    QtFront* owner = Parts->Owner;
    QMetaObject::invokeMethod(&Parts->Target, [owner] { owner->Drain(); }, Qt::QueuedConnection);
}

void QtFront::Waker::Rearm() {}

}  // namespace norvell
