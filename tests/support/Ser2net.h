#pragma once

// Debian's ser2net on loopback, with a configuration of the test's own: one
// accepter per line, each on a device (the pseudo-terminal a box simulator made),
// on TCP ports picked free when it starts. It can be killed, stopped and started
// again on the same ports, as a serial server that goes away and comes back.

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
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

// A TCP port that was free on loopback a moment ago (bound to port 0, then let go).
inline int FreeTcpPort(bool ipv6 = false)
{
    const int s = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    sockaddr_storage address {};
    socklen_t size = 0;
    if (ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        size = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        size = sizeof *a;
    }
    int port = 0;
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), size) == 0 && getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    if (s >= 0)
        close(s);
    return port;
}

// Whether process pid listens on the TCP port, as the kernel's tables say: looking
// by connecting would be a client, and ser2net would open its device for it; and
// another test's server may have picked the same port meanwhile.
inline bool Listening(int port, pid_t pid)
{
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    std::vector<std::string> sockets;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0)
                sockets.push_back("socket:[" + inode + "]");
        }
    }
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code unread;
        const std::string target = std::filesystem::read_symlink(fd.path(), unread).string();
        if (std::find(sockets.begin(), sockets.end(), target) != sockets.end())
            return true;
    }
    return false;
}

class Ser2net {
public:
    struct Accepter {
        std::string Kind;     // "telnet(rfc2217),tcp" or "tcp"
        std::string Device;   // the serial device it serves
        std::string Line = "115200n81";  // the device's settings until a client sets its own
        bool Ipv6 = false;    // on ::1 rather than 127.0.0.1
        int Port = 0;         // picked at Start
        std::string Url(const std::string& scheme) const
        {
            return scheme + "://" + (Ipv6 ? "[::1]" : "127.0.0.1") + ":" + std::to_string(Port);
        }
    };

    static bool Installed() { return access(Ser2netProgram, X_OK) == 0; }

    // Picks the ports, writes the configuration and starts the server, until it
    // listens on them all; a port that another program took meanwhile is picked again.
    bool Start(std::vector<Accepter> accepters)
    {
        Accepters = std::move(accepters);
        for (int attempt = 0; attempt < 5; ++attempt) {
            for (Accepter& a : Accepters)
                a.Port = FreeTcpPort(a.Ipv6);
            WriteConfig();
            if (Run())
                return true;
        }
        return false;
    }
    // The same configuration and ports again, once the last one has ended.
    bool Restart() { return Run(); }

    void Signal(int signal) { Process.Kill(signal); }
    // Kills it (SIGKILL) and waits until it has ended.
    void Kill()
    {
        Process.Kill(SIGCONT);
        Process.Kill(SIGKILL);
        Process.Wait(5000);
    }
    int Port(std::size_t i = 0) const { return Accepters[i].Port; }
    std::string Url(const std::string& scheme, std::size_t i = 0) const { return Accepters[i].Url(scheme); }
    std::string Output() { return Process.StdOut() + Process.StdErr(); }

    ~Ser2net() { Kill(); }

private:
    void WriteConfig()
    {
        std::ofstream config(Dir / "ser2net.yaml", std::ios::trunc);
        for (std::size_t i = 0; i < Accepters.size(); ++i) {
            const Accepter& a = Accepters[i];
            config << "connection: &line" << i << "\n"
                   << "  accepter: " << a.Kind << "," << (a.Ipv6 ? "::1" : "127.0.0.1") << "," << a.Port << "\n"
                   << "  connector: serialdev," << a.Device << "," << a.Line << ",local\n";
        }
    }
    bool Run()
    {
        Process.Kill(SIGKILL);
        Process.Wait(5000);
        // -n: in the foreground; -u: no UUCP lock files; its pid file in the test's own folder.
        if (!Process.Start(Ser2netProgram, {"-n", "-u", "-c", (Dir / "ser2net.yaml").string(), "-P", (Dir / "ser2net.pid").string()}))
            return false;
        const bool up = WaitFor([&] {
            for (const Accepter& a : Accepters)
                if (!Listening(a.Port, Process.Id()))
                    return false;
            return true;
        }, 5000);
        return up && Process.Running();
    }

    TempDir Dir;
    std::vector<Accepter> Accepters;
    ChildProcess Process;
};

}  // namespace norvell::test
