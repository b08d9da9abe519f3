/*
 * Reads the calling process's own descriptors and memory figures from Linux's /proc, afresh at
 * each call and with no state kept between calls.
 */
#pragma once

#include <dirent.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace norvell::test {

// The count takes in ".", ".." and the listing's own descriptor, so compare two calls rather than
// read one as a total.
inline int OpenFdCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

// Whether this process holds a descriptor on path.
inline bool HeldOpen(const std::string& path)
{
    bool held = false;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
            char target[4096];
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            // readlink writes no terminator, so n bounds the text.
            if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path)
                held = true;
        }
        closedir(d);
    }
    return held;
}

// A figure of /proc/self/status in KiB, such as "VmRSS:" or "VmHWM:" (peak).
inline long StatusKb(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        // The key is read up to white space, so field must include the colon.
        if (key == field) {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

}  // namespace norvell::test
