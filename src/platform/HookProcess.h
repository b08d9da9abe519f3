#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace norvell {

// How one run of an operator's command ended.
struct HookEnd {
    enum class Kind {
        Exited,      // Code: its exit status
        Signalled,   // Code: the signal that ended it (POSIX)
        TimedOut,    // killed at its time limit, with all it started
        Ended,       // killed as the loader was told to end at once
        CannotStart, // Why: the system's reason
        NotRun,      // Why: never started (its port's queue was full, or the loader ended)
    };
    Kind What = Kind::Exited;
    int Code = 0;
    std::string Why = {};
};

// Variables added to the command's environment, by name.
using HookVariables = std::vector<std::pair<std::string, std::string>>;

// One run of a command at a time by the system's shell (/bin/sh -c; cmd.exe /c),
// with the loader's environment and extra in it, standard input from the null
// device, standard output and error to output. It ends when its shell has ended, at
// limit, or on Hurry; then everything the command started that can be reached (its
// process group; its job) is killed, and its output is read on to its end for a
// moment only, as a process that left may hold it. One file per system
// (HookProcessLinux.cpp, HookProcessWin32.cpp).
class HookProcess {
public:
    HookProcess();
    ~HookProcess();
    HookProcess(const HookProcess&) = delete;
    HookProcess& operator=(const HookProcess&) = delete;

    HookEnd Run(const std::string& command, const HookVariables& extra, std::chrono::steady_clock::time_point limit,
                const std::function<void(const char*, std::size_t)>& output);
    // Any thread: the run in progress, and any later one, ends at once.
    void Hurry();

private:
    struct System;
    std::unique_ptr<System> Parts;
};

}  // namespace norvell
