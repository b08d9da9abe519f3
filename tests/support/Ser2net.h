#pragma once

// Debian's ser2net on loopback, with a configuration of the test's own: one server
// process per accepter, each on a device (the pseudo-terminal a box simulator made).
// Each binds port 0, so the system picks a free port as it binds; the port is then
// read from the system's tables. It can be killed, stopped and started again on
// the same port, as a serial server that goes away and comes back: meanwhile the
// test holds the port, so no other program's port 0 lands on it and no client that
// retries meets another server there.

#include <arpa/inet.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"
#include "Wait.h"

namespace norvell::test {

inline constexpr const char* Ser2netProgram = "/usr/sbin/ser2net";

// The TCP port that process pid listens on, as the kernel's tables say, or 0: looking
// by connecting would be a client, and ser2net would open its device for it.
inline int ListeningPortOf(pid_t pid)
{
    std::set<std::string> sockets;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code unread;
        const std::string target = std::filesystem::read_symlink(fd.path(), unread).string();
        if (target.rfind("socket:[", 0) == 0)
            sockets.insert(target.substr(8, target.size() - 9));
    }
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            if (state == "0A" && sockets.count(inode) != 0)
                return std::stoi(local.substr(local.rfind(':') + 1), nullptr, 16);
        }
    }
    return 0;
}

class Ser2net {
public:
    struct Accepter {
        std::string Kind;     // "telnet(rfc2217),tcp" or "tcp"
        std::string Device;   // the serial device it serves
        std::string Line = "115200n81";  // the device's settings until a client sets its own
        bool Ipv6 = false;    // on ::1 rather than 127.0.0.1
        int Port = 0;         // the system's pick, once started
        std::string Url(const std::string& scheme) const
        {
            return scheme + "://" + (Ipv6 ? "[::1]" : "127.0.0.1") + ":" + std::to_string(Port);
        }
    };

    static bool Installed() { return access(Ser2netProgram, X_OK) == 0; }

    // Starts a server for each accepter, each on a port of the system's choosing.
    bool Start(std::vector<Accepter> accepters)
    {
        for (Accepter& a : accepters) {
            Servers.push_back(std::make_unique<Server>());
            Servers.back()->Serves = a;
            if (!Servers.back()->Run(Dir / ("ser2net" + std::to_string(Servers.size()))))
                return false;
        }
        return true;
    }
    // Each again on its own port, once killed.
    bool Restart()
    {
        for (std::size_t i = 0; i < Servers.size(); ++i)
            if (!Servers[i]->Run(Dir / ("ser2net" + std::to_string(i + 1))))
                return false;
        return true;
    }

    void Signal(int signal)
    {
        for (auto& s : Servers)
            s->Process.Kill(signal);
    }
    // Kills every server (SIGKILL) and waits until each has ended; their ports stay
    // the test's until Restart.
    void Kill()
    {
        for (auto& s : Servers)
            s->Stop();
    }
    int Port(std::size_t i = 0) const { return Servers[i]->Serves.Port; }
    std::string Url(const std::string& scheme, std::size_t i = 0) const { return Servers[i]->Serves.Url(scheme); }
    std::string Output()
    {
        std::string all;
        for (auto& s : Servers)
            all += s->Process.StdOut() + s->Process.StdErr();
        return all;
    }

private:
    struct Server {
        Accepter Serves;
        ChildProcess Process;
        int Held = -1;  // the port, held while no server has it

        ~Server()
        {
            Stop();
            Release();
        }
        bool Run(const std::filesystem::path& base)
        {
            const std::filesystem::path config = base.string() + ".yaml";
            std::ofstream(config, std::ios::trunc) << "connection: &line\n"
                                                   << "  accepter: " << Serves.Kind << "," << (Serves.Ipv6 ? "::1" : "127.0.0.1") << ","
                                                   << Serves.Port << "\n"
                                                   << "  connector: serialdev," << Serves.Device << "," << Serves.Line << ",local\n";
            Release();
            // -n: in the foreground; -u: no UUCP lock files; its pid file in the test's own folder.
            if (!Process.Start(Ser2netProgram, {"-n", "-u", "-c", config.string(), "-P", base.string() + ".pid"}))
                return false;
            int port = 0;
            WaitFor([&] { return (port = ListeningPortOf(Process.Id())) != 0 || !Process.Running(); }, 10000);
            if (port == 0 || (Serves.Port != 0 && port != Serves.Port))
                return false;
            Serves.Port = port;
            return true;
        }
        void Stop()
        {
            if (!Process.Running())
                return;
            Process.Kill(SIGCONT);
            Process.Kill(SIGKILL);
            Process.Wait(5000);
            Hold();
        }
        void Hold()
        {
            Held = socket(Serves.Ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int on = 1;
            setsockopt(Held, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_storage address {};
            socklen_t size = 0;
            if (Serves.Ipv6) {
                auto* a = reinterpret_cast<sockaddr_in6*>(&address);
                a->sin6_family = AF_INET6;
                a->sin6_addr = in6addr_loopback;
                a->sin6_port = htons(static_cast<std::uint16_t>(Serves.Port));
                size = sizeof *a;
            } else {
                auto* a = reinterpret_cast<sockaddr_in*>(&address);
                a->sin_family = AF_INET;
                a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                a->sin_port = htons(static_cast<std::uint16_t>(Serves.Port));
                size = sizeof *a;
            }
            bind(Held, reinterpret_cast<sockaddr*>(&address), size);
        }
        void Release()
        {
            if (Held >= 0)
                close(Held);
            Held = -1;
        }
    };

    TempDir Dir;
    std::vector<std::unique_ptr<Server>> Servers;
};

}  // namespace norvell::test
