#pragma once

// A helper program run beside a test, its output collected through pipes.
// Started with posix_spawn rather than QProcess: QProcess starts children with
// vfork semantics, and the child's calls then run ThreadSanitizer's hooks on the
// parent's thread state, which breaks its view of the test's own threads.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace norvell::test {

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess()
    {
        if (Running()) {
            Kill(SIGKILL);
            Wait(2000);
        }
        CloseFd(OutFd);
        CloseFd(ErrFd);
    }

    // Descriptors to give the child as its standard output or error in place of
    // the pipes that this object reads (a terminal, a pipe nobody reads).
    int StdOutTo = -1;
    int StdErrTo = -1;

    bool Start(const std::string& program, const std::vector<std::string>& args)
    {
        std::vector<std::string> owned{program};
        owned.insert(owned.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& s : owned)
            argv.push_back(s.data());
        argv.push_back(nullptr);

        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return false;
        if (pipe2(err, O_CLOEXEC) != 0) {
            close(out[0]);
            close(out[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, StdOutTo >= 0 ? StdOutTo : out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, StdErrTo >= 0 ? StdErrTo : err[1], STDERR_FILENO);
        const int rc = posix_spawn(&Pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        OutFd = out[0];
        ErrFd = err[0];
        fcntl(OutFd, F_SETFL, O_NONBLOCK);
        fcntl(ErrFd, F_SETFL, O_NONBLOCK);
        if (rc != 0) {
            Pid = -1;
            return false;
        }
        return true;
    }

    // Collects what the child wrote so far; true while it runs.
    bool Running()
    {
        Collect();
        if (Pid <= 0)
            return false;
        int status = 0;
        const pid_t r = waitpid(Pid, &status, WNOHANG);
        if (r == 0)
            return true;
        if (r == Pid)
            Status = status;
        Pid = -1;
        Collect();
        CloseFd(OutFd);  // all read: nothing of the child stays open
        CloseFd(ErrFd);
        return false;
    }

    // Waits without an event loop: for children that need nothing from this process.
    bool Wait(int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Running()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            Pause(5);
        }
        return true;
    }

    // Waits up to timeoutMs for a whole line on standard output and takes it out.
    bool ReadLine(std::string& line, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (bool running = true;;) {
            const std::size_t eol = Out.find('\n', Taken);
            if (eol != std::string::npos) {
                line = Out.substr(Taken, eol - Taken);
                Taken = eol + 1;
                return true;
            }
            if (!running || std::chrono::steady_clock::now() > end)
                return false;
            // Once more after it ends: its last lines come with its end.
            running = Running();
            if (running)
                Pause(10);
        }
    }

    void Kill(int signal)
    {
        if (Pid > 0)
            ::kill(Pid, signal);
    }

    // The child's process id while it runs, else -1.
    pid_t Id() const { return Pid; }

    // The exit code, or -1 if it was killed by a signal (or has not ended).
    int ExitCode() const { return Status >= 0 && WIFEXITED(Status) ? WEXITSTATUS(Status) : -1; }
    // Standard output not yet taken by ReadLine, and all of standard error.
    std::string StdOut() { Collect(); return Out.substr(Taken); }
    std::string StdErr() { Collect(); return Err; }

private:
    // Sleeps until the child writes something or ms pass.
    void Pause(int ms)
    {
        pollfd fds[2] = {{OutFd, POLLIN, 0}, {ErrFd, POLLIN, 0}};
        poll(fds, 2, ms);
    }
    void Collect()
    {
        Drain(OutFd, Out);
        Drain(ErrFd, Err);
    }
    static void Drain(int fd, std::string& into)
    {
        if (fd < 0)
            return;
        char buf[65536];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            into.append(buf, static_cast<std::size_t>(n));
    }
    static void CloseFd(int& fd)
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }

    pid_t Pid = -1;
    int Status = -1;
    int OutFd = -1, ErrFd = -1;
    std::string Out, Err;
    std::size_t Taken = 0;
};

}  // namespace norvell::test
