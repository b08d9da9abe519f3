#pragma once

#include <asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/HookProcess.h"

namespace norvell::load {

// What the log and the operator are told of a run: the record's result ("ok",
// "failed", "timed-out", "killed", "not-started", "not-run") and the words that
// follow "hook for box N " ("failed with exit status 2").
struct HookVerdict {
    std::string Result, Words;
};
HookVerdict VerdictOf(const HookEnd& end, double limitSeconds);

// The record's fields as the command's environment: NORVELL_ and the key in upper
// case, each value as the record has it (text as it is, a number as JSON writes it).
HookVariables HookEnvironment(const nlohmann::ordered_json& record);

// The command's output cut into lines, each handed on whole without its line end;
// a line longer than the limit is handed on in pieces, and a last one without a
// line end at the end.
class HookLines {
public:
    explicit HookLines(std::function<void(const std::string&)> line, std::size_t limit = 4096)
        : Line(std::move(line)), Limit(limit) {}
    void Add(const char* bytes, std::size_t size);
    void End();

private:
    std::function<void(const std::string&)> Line;
    std::size_t Limit;
    std::string Partial;
};

// --on-box: the operator's command after each record of a box, on a thread of its
// own, so the port goes straight on to its next box. Each port runs one at a time;
// records that come meanwhile wait their turn, up to WaitingLimit of them, beyond
// which a record's command is not run, and OnEnded says so. Everything here but the
// runs themselves is on the context's thread.
class BoxHook {
public:
    static constexpr std::size_t WaitingLimit = 4;

    BoxHook(asio::io_context& context, std::string command, std::chrono::milliseconds limit, std::size_t ports);
    ~BoxHook();
    BoxHook(const BoxHook&) = delete;
    BoxHook& operator=(const BoxHook&) = delete;

    // As each run has ended, or a record's was never run: the port's number, the
    // record's seq, how it ended and its seconds.
    std::function<void(std::size_t port, int seq, const HookEnd& end, double seconds)> OnEnded;
    // Each line of a command's output, with the number of its port (any thread).
    std::function<void(std::size_t port, const std::string& line)> OnLine;

    // A port's record has been written: its command runs now, or when the port's last one has ended.
    void After(std::size_t port, const nlohmann::ordered_json& record);
    // No more records come: done is called once every command started or waiting has
    // ended. What is left (running, waiting, the longest wait) is returned for the operator.
    struct Left {
        std::size_t Running = 0, Waiting = 0;
        double Seconds = 0;
    };
    Left WhenIdle(std::function<void()> done);
    // Kills what runs and never starts what waits.
    void EndNow();

private:
    struct Job {
        int Seq = 0;
        HookVariables Variables;
    };
    struct Lane {
        std::deque<Job> Waiting;
        std::thread Runner;
        bool Running = false;
        std::chrono::steady_clock::time_point Limit{};
        std::unique_ptr<HookProcess> Process = std::make_unique<HookProcess>();
    };
    void Begin(std::size_t port, Job job);
    void Ended(std::size_t port, int seq, const HookEnd& end, double seconds);
    bool Idle() const;

    asio::io_context& Context;
    const std::string Command;
    const std::chrono::milliseconds Limit;
    std::vector<Lane> Lanes;
    std::function<void()> WhenDone;
    bool Ending = false;
};

}  // namespace norvell::load
