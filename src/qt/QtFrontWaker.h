#pragma once

#include "qt/QtFront.h"

namespace norvell {

struct QtFront::Waker {
    explicit Waker(QtFront& owner);
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;
    void Wake();
    // Takes back the wake-ups already delivered, before the queue is emptied.
    void Rearm();

    struct System;
    std::unique_ptr<System> Parts;
};

}  // namespace norvell
