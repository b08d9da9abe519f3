// Winsock under the network line. Nothing counts what the far end has not yet
// acknowledged in a way Wine also gives, so a socket's queue is taken as uncounted.
#include "platform/NetworkSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

#include <cstring>

#include "platform/SystemError.h"
#include "platform/WideText.h"

namespace norvell::line::net {

// A failed lookup comes back as Code and Words in the result; on success Code is not set here and
// the found list goes to TakeAddresses.
Resolved Resolve(const std::string& host, const std::string& service)
{
    ADDRINFOW hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // The service must be a port number: a name such as "telnet" fails and is not looked up.
    hints.ai_flags = AI_NUMERICSERV;
    ADDRINFOW* found = nullptr;
    Resolved resolved;
    const int rc = ::GetAddrInfoW(WideFromUtf8(host).c_str(), WideFromUtf8(service).c_str(), &hints, &found);
    if (rc != 0) {
        resolved.Code = rc;
        resolved.Words = SystemErrorText(rc);
        return resolved;
    }
    // Must come before the free, as the list and the addresses in it go with it.
    TakeAddresses(found, resolved);
    ::FreeAddrInfoW(found);
    return resolved;
}

// Gives 0 when connected at once, InProgress when the outcome is still to come (WaitReady, then
// ConnectOutcome), else the Winsock error.
int StartConnect(Native socket, const asio::ip::tcp::endpoint& to)
{
    if (::connect(socket, to.data(), static_cast<int>(to.size())) == 0)
        return 0;
    const int error = ::WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS ? InProgress : error;
}

// select: a connection that failed shows in the exception set, not the write set.
bool WaitReady(Native socket, bool write, int ms)
{
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(socket, &ready);
    FD_SET(socket, &failed);
    // 2500 ms becomes 2 s and 500000 microseconds.
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    // Winsock ignores the first argument. True can also mean a failed connection, so
    // ConnectOutcome must still be asked; a timeout and an error of select both give false.
    return ::select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &limit) > 0;
}

int ConnectOutcome(Native socket)
{
    int error = 0;
    int size = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
        return ::WSAGetLastError();
    return error;
}

std::ptrdiff_t SendNow(Native socket, const std::uint8_t* data, std::size_t size, int& error)
{
    const int n = ::send(socket, reinterpret_cast<const char*>(data), static_cast<int>(size), 0);
    error = n >= 0 || ::WSAGetLastError() == WSAEWOULDBLOCK ? 0 : ::WSAGetLastError();
    // A full send buffer gives 0 with error 0, a real failure -1 with its code; n may be less than
    // size.
    return n >= 0 ? n : error == 0 ? 0 : -1;
}

std::ptrdiff_t ReceiveNow(Native socket, std::uint8_t* data, std::size_t size, int& error)
{
    const int n = ::recv(socket, reinterpret_cast<char*>(data), static_cast<int>(size), 0);
    error = n >= 0 || ::WSAGetLastError() == WSAEWOULDBLOCK ? 0 : ::WSAGetLastError();
    // Unlike SendNow, would-block stays -1 with error 0, because 0 from recv means the far end
    // closed its side.
    return n;
}

void Tune(Native socket)
{
    const BOOL on = TRUE;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    // Switched on, with the first probe after 10000 ms of silence and the next ones 5000 ms apart.
    tcp_keepalive alive{1, 10000, 5000};
    DWORD returned = 0;
    ::WSAIoctl(socket, SIO_KEEPALIVE_VALS, &alive, sizeof alive, nullptr, 0, &returned, nullptr, nullptr);
}

int OutputQueued(Native)
{
    return -1;
}

int InputQueued(Native socket)
{
    u_long queued = 0;
    return ::ioctlsocket(socket, FIONREAD, &queued) == 0 ? static_cast<int>(queued) : -1;
}

// Must agree with OutputQueued, whose -1 is no count.
const bool CountsOutput = false;
const int TimedOutCode = WSAETIMEDOUT;

}  // namespace norvell::line::net
