#include "ThreadStacks.h"

#include <pthread.h>

namespace norvell::load {

// glibc's default is the stack limit, usually 8 MiB; a session's handlers use a few KiB
// (and sanitizers several times that), so 256 KiB leaves ample room.
void UseSmallThreadStacks()
{
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) != 0)
        return;
    if (pthread_attr_setstacksize(&attributes, 256 * 1024) == 0)
        pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
}

}  // namespace norvell::load
