#include "platform/ThreadStacks.h"

#include <pthread.h>

namespace norvell {

// glibc's default is the stack limit, usually 8 MiB; a session's handlers use a few KiB.
// 1 MiB leaves ample room, and is what ThreadSanitizer needs at least: it refuses to
// start a thread on a smaller stack.
void UseSmallThreadStacks()
{
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) != 0)
        return;
    if (pthread_attr_setstacksize(&attributes, 1024 * 1024) == 0)
        pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
}

}  // namespace norvell
