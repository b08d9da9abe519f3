/*
 * Gives a TCP connection system calls that do not wait, apart from the name lookup and the bounded
 * wait in WaitReady. A connection goes through StartConnect, then WaitReady for writing, then
 * ConnectOutcome, as readiness alone does not tell success from failure. A call that would block
 * or was interrupted counts as no failure, so the caller can try again.
 */
#include "platform/NetworkSocket.h"

#include <cerrno>
#include <cstring>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace norvell::line::net {

Resolved Resolve(const std::string& host, const std::string& service)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    Resolved resolved;
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        resolved.Code = rc;
        // EAI_SYSTEM says only that the reason is in errno; other codes have the resolver's own
        // words.
        resolved.Words = rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc);
        return resolved;
    }
    TakeAddresses(found, resolved);
    ::freeaddrinfo(found);
    return resolved;
}

int StartConnect(Native socket, const asio::ip::tcp::endpoint& to)
{
    if (::connect(socket, to.data(), static_cast<socklen_t>(to.size())) == 0)
        return 0;
    // An interrupted connect carries on in the background, so it is waited for like one in
    // progress, not started again.
    return errno == EINPROGRESS || errno == EINTR ? InProgress : errno;
}

bool WaitReady(Native socket, bool write, int ms)
{
    pollfd p{socket, static_cast<short>(write ? POLLOUT : POLLIN), 0};
    // An error or hang-up also counts as ready, so a failed connection ends the wait; a time-out
    // and an interrupted poll both give false.
    return ::poll(&p, 1, ms) > 0;
}

int ConnectOutcome(Native socket)
{
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return errno;
    // Reading SO_ERROR also clears it, so the outcome can be had only once.
    return error;
}

std::ptrdiff_t SendNow(Native socket, const std::uint8_t* data, std::size_t size, int& error)
{
    const ssize_t n = ::send(socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    error = n >= 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : errno;
    // When nothing fits the result is 0, which a caller can add to its count as it is.
    return n >= 0 ? n : error == 0 ? 0 : -1;
}

std::ptrdiff_t ReceiveNow(Native socket, std::uint8_t* data, std::size_t size, int& error)
{
    const ssize_t n = ::recv(socket, data, size, MSG_DONTWAIT);
    error = n >= 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : errno;
    // Here nothing yet stays -1 with error 0, since 0 means the far end has closed.
    return n;
}

void Tune(Native socket)
{
    // A silent peer is given up after about 25 seconds: 10 idle, then 3 probes 5 apart.
    const int on = 1, idle = 10, interval = 5, count = 3;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

int OutputQueued(Native socket)
{
    int queued = 0;
    return ::ioctl(socket, SIOCOUTQ, &queued) == 0 ? queued : -1;
}

int InputQueued(Native socket)
{
    int queued = 0;
    return ::ioctl(socket, FIONREAD, &queued) == 0 ? queued : -1;
}

const bool CountsOutput = true;
const int TimedOutCode = ETIMEDOUT;

}  // namespace norvell::line::net
