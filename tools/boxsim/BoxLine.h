#pragma once

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <string>
#include <vector>

#include "Task.h"

namespace boxsim {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

class LineLoop;

// The box's end of the serial line: a device path, or a pseudo-terminal that it
// creates for the loader. With a line speed set it paces itself as a real line
// would: 10 bit times a byte in both directions. Its waits are awaited, so that
// one LineLoop drives many lines on one thread.
class BoxLine {
public:
    explicit BoxLine(LineLoop& loop) : Loop(loop) {}
    ~BoxLine();
    BoxLine(const BoxLine&) = delete;
    BoxLine& operator=(const BoxLine&) = delete;

    // Creates a pseudo-terminal and returns the path the loader should open.
    std::string CreatePty();
    void OpenDevice(const std::string& path, int baud);
    // On a pseudo-terminal: waits until the loader has opened and configured its end.
    Task<bool> WaitForLoader(std::chrono::milliseconds limit);
    // Before the next box: a loader that still holds the line (a station) is there;
    // one that let it go must open and configure it again.
    Task<bool> WaitForNextLoader(std::chrono::milliseconds limit);
    // At a box's end, before its verdict is out: a loader that has let the line go
    // is told from the next one, which may open it as soon as it reads the verdict.
    void NoteLetGo();

    void SetPace(int baud) { Baud = baud; }
    // The line's settings as its far end left them ("19200 bit/s 8N1, no flow
    // control"): on a pseudo-terminal, what the loader, or a serial server between, set.
    std::string Settings() const;
    Task<bool> Send(const Bytes& bytes, bool oneByteAWrite = false);
    // Receives exactly n bytes into into, or fewer if the time-out between bytes
    // runs out; returns how many. Paced, it reads pieces of about 50 ms of line,
    // each once the wire would have delivered it.
    Task<std::size_t> ReceiveInto(std::uint8_t* into, std::size_t n, std::chrono::milliseconds idleLimit);
    Task<Bytes> Receive(std::size_t n, std::chrono::milliseconds idleLimit);
    // True if nothing arrives within the period, even across the loader letting the
    // line go and opening it again; what did arrive is returned in got.
    Task<bool> Silent(std::chrono::milliseconds period, Bytes& got);
    Task<bool> SleepUntil(Clock::time_point t);
    void Close();

private:
    friend class LineLoop;

    // What the line's task is suspended on: the descriptor's events, someone opening
    // the pseudo-terminal, or only the deadline (no events).
    struct Wait {
        std::coroutine_handle<> Handle;
        short Events = 0;
        bool ForOpen = false;
        Clock::time_point Deadline = Clock::time_point::max();
        bool Ready = false;
    };
    struct Awaiter {
        BoxLine& Line;
        Wait W;
        bool Suspended = false;
        // A deadline already past needs no trip through the loop.
        bool await_ready() const { return !W.Events && !W.ForOpen && Clock::now() >= W.Deadline; }
        void await_suspend(std::coroutine_handle<> h)
        {
            Suspended = true;
            Line.Pending = W;
            Line.Pending.Handle = h;
        }
        bool await_resume() const { return Suspended ? Line.Pending.Ready : true; }
    };
    // Waits until fd can be read (events POLLIN) or written (POLLOUT); false on time-out or hang-up.
    Awaiter WaitFor(short events, std::chrono::milliseconds limit) { return {*this, {{}, events, false, Clock::now() + limit, false}}; }
    Awaiter Until(Clock::time_point t) { return {*this, {{}, 0, false, t, true}}; }
    Awaiter OpenedBy(Clock::time_point deadline) { return {*this, {{}, 0, true, deadline, false}}; }
    void SetSpeed(unsigned speed);
    // Nobody holds the pseudo-terminal's other end.
    bool HungUp() const;

    LineLoop& Loop;
    std::string Path;
    Wait Pending;
    int Fd = -1;
    bool AwaitingLoader = false;
    int Watch = -1;  // the loop's inotify watch on the pseudo-terminal; -1: none
    bool OpenSeen = false;
    int Baud = 0;
    Clock::time_point LineFreeAt{};  // when the last byte sent has left the wire
    Clock::time_point ReceiveStart{};
};

// One thread, one ppoll over every line: each line's task runs until it waits,
// and is resumed when its descriptor is ready or its deadline has come.
class LineLoop {
public:
    LineLoop();
    ~LineLoop();
    LineLoop(const LineLoop&) = delete;
    LineLoop& operator=(const LineLoop&) = delete;

    // Runs every task to its end; each belongs to the line at the same index.
    void Run(std::vector<BoxLine*> lines, std::vector<Task<int>>& tasks);

private:
    friend class BoxLine;
    int Watch(const std::string& path);
    void ReadOpenEvents(const std::vector<BoxLine*>& lines);
    int Inotify = -1;  // one for all lines: a user may hold only 128 instances
};

}  // namespace boxsim
