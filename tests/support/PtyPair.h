#pragma once

#include <pty.h>
#include <string>
#include <unistd.h>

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

}  // namespace norvell::test
