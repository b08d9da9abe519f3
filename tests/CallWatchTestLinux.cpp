// The call watch ends a blocking call that must run even on a line that is to stop
// (a line's last close, which Linux holds up to the port's closing_wait while the
// driver cannot drain): at its limit, or at once on a line given up on.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <unistd.h>

#include "platform/CallWatch.h"

namespace {

using norvell::line::CallWatch;
using norvell::line::WatchedCall;

struct Blocked {
    double seconds;
    int error;
};

// A read of an empty pipe blocks until a signal ends it, as such a close does.
Blocked BlockUnderTheWatch(WatchedCall& call, std::chrono::milliseconds limit)
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const auto from = std::chrono::steady_clock::now();
    CallWatch::BeginClose(call, limit);
    char c = 0;
    const ssize_t n = ::read(fds[0], &c, 1);
    const int error = n < 0 ? errno : 0;
    CallWatch::End(call);
    ::close(fds[0]);
    ::close(fds[1]);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count(), error};
}

TEST(CallWatchClose, EndsAtItsLimit)
{
    WatchedCall call;
    CallWatch::Add(call);
    const Blocked b = BlockUnderTheWatch(call, std::chrono::milliseconds(300));
    CallWatch::Remove(call);
    EXPECT_EQ(b.error, EINTR);
    EXPECT_GE(b.seconds, 0.29);
    EXPECT_LT(b.seconds, 5.0);  // a generous bound: it only catches a close that waits on
}

// Begin refuses a call on a line that is to stop; a close still runs, and is ended at once.
TEST(CallWatchClose, EndsAtOnceOnALineGivenUpOn)
{
    WatchedCall call;
    CallWatch::Add(call);
    CallWatch::Interrupt(call);
    EXPECT_FALSE(CallWatch::Begin(call, std::chrono::milliseconds(30000)));
    const Blocked b = BlockUnderTheWatch(call, std::chrono::milliseconds(30000));
    CallWatch::Remove(call);
    EXPECT_EQ(b.error, EINTR);
    EXPECT_LT(b.seconds, 5.0);
}

}  // namespace
