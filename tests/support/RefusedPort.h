#pragma once

// A loopback TCP port bound and not listening, for as long as it lives: a connection
// to it is refused, and no other program can take the port meanwhile.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace norvell::test {

class RefusedPort {
public:
    RefusedPort() : Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (Fd >= 0 && ::bind(Fd, reinterpret_cast<sockaddr*>(&address), size) == 0
            && ::getsockname(Fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            Number = ntohs(address.sin_port);
    }
    ~RefusedPort()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;

    // The port's number, or 0 where none could be had.
    int Number = 0;
    std::string Text() const { return std::to_string(Number); }

private:
    int Fd;
};

}  // namespace norvell::test
