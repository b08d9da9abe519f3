#include "platform/ThreadStacks.h"

#include <cstddef>
#include <pthread.h>

namespace norvell {

namespace {

// glibc's default is the stack limit, usually 8 MiB; a session's handlers use a few KiB.
// 256 KiB leaves ample room, and a thousand threads map and unmap a quarter less than
// with 1 MiB. The sanitizers' runtimes want more: ThreadSanitizer refuses to start a
// thread on a stack under 1 MiB, and AddressSanitizer's frames are larger.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr std::size_t StackBytes = 1024 * 1024;
#else
constexpr std::size_t StackBytes = 256 * 1024;
#endif

}  // namespace

void UseSmallThreadStacks()
{
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) != 0)
        return;
    if (pthread_attr_setstacksize(&attributes, StackBytes) == 0)
        pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
}

}  // namespace norvell
