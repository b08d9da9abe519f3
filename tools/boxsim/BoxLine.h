#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace boxsim {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The box's end of the serial line: a device path, or a pseudo-terminal that it
// creates for the loader. With a line speed set it paces itself as a real line
// would: 10 bit times a byte in both directions.
class BoxLine {
public:
    ~BoxLine();

    // Creates a pseudo-terminal and returns the path the loader should open.
    std::string CreatePty();
    void OpenDevice(const std::string& path, int baud);
    // On a pseudo-terminal: waits until the loader has opened and configured its end.
    bool WaitForLoader(std::chrono::milliseconds limit);

    void SetPace(int baud) { Baud = baud; }
    void Send(const Bytes& bytes, bool oneByteAWrite = false);
    // Receives exactly n bytes into into, or fewer if the time-out between bytes
    // runs out; returns how many. Paced, it reads pieces of about 50 ms of line,
    // each once the wire would have delivered it.
    std::size_t ReceiveInto(std::uint8_t* into, std::size_t n, std::chrono::milliseconds idleLimit);
    Bytes Receive(std::size_t n, std::chrono::milliseconds idleLimit);
    // True if nothing arrives within the period; what did arrive is returned in got.
    bool Silent(std::chrono::milliseconds period, Bytes& got);
    void Close();

private:
    void PaceReceive(std::size_t received);
    // Waits until fd can be read (events POLLIN) or written (POLLOUT); false on time-out or hang-up.
    bool WaitFor(short events, int timeoutMs);
    int Fd = -1;
    bool AwaitingLoader = false;
    int OpenWatch = -1;  // inotify: someone opened the pseudo-terminal
    int Baud = 0;
    Clock::time_point LineFreeAt{};  // when the last byte sent has left the wire
    Clock::time_point ReceiveStart{};
};

}  // namespace boxsim
