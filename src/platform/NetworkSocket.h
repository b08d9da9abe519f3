#pragma once

// What a network line needs of its system's sockets, one file per system
// (NetworkSocketLinux.cpp, NetworkSocketWin32.cpp): a name resolved, a connection
// waited for in slices, sends and receives that never block, and the queues' counts.

#include <asio/ip/tcp.hpp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace norvell::line::net {

using Native = asio::ip::tcp::socket::native_handle_type;

// The addresses of host and service, or the resolver's code (not 0) and its words.
struct Resolved {
    std::vector<asio::ip::tcp::endpoint> Addresses;
    int Code = 0;
    std::string Words;
};
// Blocks for as long as the system's resolver takes.
Resolved Resolve(const std::string& host, const std::string& service);
// The resolver's list (either system's addrinfo) as endpoints, in its order.
template <class Info>
void TakeAddresses(const Info* found, Resolved& resolved)
{
    for (const Info* a = found; a; a = a->ai_next) {
        asio::ip::tcp::endpoint endpoint;
        if (a->ai_addrlen > endpoint.capacity())
            continue;
        std::memcpy(endpoint.data(), a->ai_addr, a->ai_addrlen);
        endpoint.resize(a->ai_addrlen);
        resolved.Addresses.push_back(endpoint);
    }
}

// StartConnect's answer while the connection is under way.
inline constexpr int InProgress = -100000;
// Starts connecting the non-blocking socket: 0 once connected, InProgress, or the system's code.
int StartConnect(Native socket, const asio::ip::tcp::endpoint& to);
// Waits at most ms for the socket to become writable (write) or readable, or to fail.
bool WaitReady(Native socket, bool write, int ms);
// How a connection under way that became ready came out: 0, or the system's code.
int ConnectOutcome(Native socket);
// Sends what fits now; -1 with error set on a failure (error 0: it would block).
std::ptrdiff_t SendNow(Native socket, const std::uint8_t* data, std::size_t size, int& error);
// Receives what is there now: the count; 0 once the far end has closed; -1 with
// error set on a failure (error 0: nothing there yet).
std::ptrdiff_t ReceiveNow(Native socket, std::uint8_t* data, std::size_t size, int& error);
// Sends small writes at once, and checks an idle connection, so a server that went
// away without a word is found out while a station waits for its next box.
void Tune(Native socket);
// Bytes sent and not yet acknowledged by the far end; -1 where the system cannot tell.
int OutputQueued(Native socket);
// Bytes received and not read yet; -1 if it cannot tell.
int InputQueued(Native socket);
// Whether OutputQueued counts.
extern const bool CountsOutput;
// The system's code for a write or connection that timed out.
extern const int TimedOutCode;

}  // namespace norvell::line::net
