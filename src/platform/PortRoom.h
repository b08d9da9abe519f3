#pragma once

// Room in the process for many ports at once, made before any port is opened: a
// gang of a thousand must not meet the system's default limits half way.

#include <cstddef>

namespace norvell {

// Descriptors one open port holds: its line, and its thread's event loop (the loop,
// its wake-up, its timer). Linux.
inline constexpr std::size_t DescriptorsPerPort = 4;

// Raises the soft limit on open descriptors as far as ports need (never past the
// hard limit, which only an administrator raises), and sizes the table for them
// while the process has one thread: grown later, with hundreds of threads sharing
// it, each growth waits for all of them. Nothing to do on Windows, whose handles have
// no such limit.
void MakeRoomForPorts(std::size_t ports);

}  // namespace norvell
