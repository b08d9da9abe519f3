// The command in a process group of its own, so that it and everything it starts
// can be killed at once. Its shell is left a zombie until the end, which keeps its
// process and group number from going to another program meanwhile.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/HookProcess.h"

extern char** environ;

namespace norvell {

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : Value(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void Close()
    {
        if (Value >= 0)
            ::close(Value);
        Value = -1;
    }
    int Value;
};

// The loader's environment, the record's variables in place of any of the same name.
std::vector<std::string> Environment(const HookVariables& extra)
{
    std::map<std::string, std::string> names;
    for (const auto& [name, value] : extra)
        names[name] = value;
    std::vector<std::string> all;
    for (char** entry = environ; *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (!equals || names.count(std::string(*entry, static_cast<std::size_t>(equals - *entry))) == 0)
            all.emplace_back(*entry);
    }
    for (const auto& [name, value] : extra)
        all.push_back(name + "=" + value);
    return all;
}

int MillisecondsUntil(std::chrono::steady_clock::time_point limit)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1000 * 1000 * 1000));
}

}  // namespace

struct HookProcess::System {
    Fd Hurried{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
};

HookProcess::HookProcess() : Parts(std::make_unique<System>()) {}
HookProcess::~HookProcess() = default;

void HookProcess::Hurry()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(Parts->Hurried.Value, &one, sizeof one);
}

HookEnd HookProcess::Run(const std::string& command, const HookVariables& extra, std::chrono::steady_clock::time_point limit,
                         const std::function<void(const char*, std::size_t)>& output)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {HookEnd::Kind::CannotStart, errno, std::strerror(errno)};
    Fd out(pipeFds[0]), in(pipeFds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, in.Value, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in.Value, STDERR_FILENO);
    // The loader blocks its stop signals and ignores SIGPIPE: the command gets neither.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> environment = Environment(extra);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string shell = "/bin/sh", dashC = "-c", text = command;
    char* argv[] = {shell.data(), dashC.data(), text.data(), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, shell.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return {HookEnd::Kind::CannotStart, spawned, std::string("/bin/sh: ") + std::strerror(spawned)};
    in.Close();  // the command's output ends when the command and all it started have closed it

    const auto kill = [pid] { ::kill(-pid, SIGKILL); };
    Fd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (exited.Value < 0) {
        const int error = errno;
        kill();
        ::waitpid(pid, nullptr, 0);
        return {HookEnd::Kind::CannotStart, error, std::string("cannot watch it: ") + std::strerror(error)};
    }

    // The run ends with its shell: what stayed in its group is killed then, but a
    // process that left the group may hold the output for ever.
    bool open = true;
    std::optional<HookEnd::Kind> killed;
    char buffer[4096];
    const auto read = [&] {
        const ssize_t n = ::read(out.Value, buffer, sizeof buffer);
        if (n > 0)
            output(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN))
            open = false;
    };
    for (;;) {
        pollfd fds[3] = {{open ? out.Value : -1, POLLIN, 0}, {exited.Value, POLLIN, 0}, {Parts->Hurried.Value, POLLIN, 0}};
        const int ready = ::poll(fds, 3, MillisecondsUntil(limit));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || fds[2].revents != 0) {
            killed = ready <= 0 ? HookEnd::Kind::TimedOut : HookEnd::Kind::Ended;
            break;
        }
        if (fds[0].revents != 0)
            read();
        if (fds[1].revents != 0)
            break;
    }
    kill();
    // What is in the output already, and what comes until every holder has closed it, for a moment only.
    const auto grace = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (open) {
        pollfd fd{out.Value, POLLIN, 0};
        const int ready = ::poll(&fd, 1, MillisecondsUntil(grace));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        read();
    }
    out.Close();
    int code = 0;
    while (::waitpid(pid, &code, 0) < 0 && errno == EINTR)
        ;
    if (killed)
        return {*killed};
    if (WIFSIGNALED(code))
        return {HookEnd::Kind::Signalled, WTERMSIG(code)};
    return {HookEnd::Kind::Exited, WEXITSTATUS(code)};
}

}  // namespace norvell
