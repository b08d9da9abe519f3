#pragma once

#include <chrono>
#include <cstdint>
#include <poll.h>
#include <pty.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "Wait.h"

namespace norvell::test {

// A pseudo-terminal pair; the loader opens Name, the test plays the box on Master.
struct PtyPair {
    PtyPair()
    {
        char name[256];
        if (openpty(&Master, &Slave, name, nullptr, nullptr) == 0)
            Name = name;
    }
    ~PtyPair()
    {
        CloseSlave();
        if (Master >= 0)
            close(Master);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    void CloseSlave()
    {
        if (Slave >= 0)
            close(Slave);
        Slave = -1;
    }

    int Master = -1;
    int Slave = -1;
    std::string Name;
};

// What the loader sent the box on master: n bytes, or fewer when they do not come
// within timeoutMs. A loader that has its end closed for a moment (between two
// boxes) is waited for, not spun on.
inline std::vector<std::uint8_t> ReadFromLoader(int master, std::size_t n, int timeoutMs = 10000)
{
    std::vector<std::uint8_t> got(n);
    std::size_t done = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (done < n && std::chrono::steady_clock::now() < end) {
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, 50) <= 0)
            continue;
        const ssize_t r = read(master, got.data() + done, n - done);
        if (r > 0)
            done += static_cast<std::size_t>(r);
        else
            Pause(10);
    }
    got.resize(done);
    return got;
}

}  // namespace norvell::test
