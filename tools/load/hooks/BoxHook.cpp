/*
 * Runs the operator's command for finished records, one lane per port, and puts records and
 * results into variables and words. After starts a job or queues it; Begin runs it on a new
 * thread, which cuts the output into lines and posts its end to the context. There the thread is
 * joined, and Ended reports the run and starts the next job. Lane bookkeeping needs no lock
 * because it stays on the context's thread.
 */
#include "hooks/BoxHook.h"

#include <algorithm>
#include <asio/post.hpp>
#include <cctype>
#include <cstdio>
#include <system_error>

namespace norvell::load {

HookVerdict VerdictOf(const HookEnd& end, double limitSeconds)
{
    switch (end.What) {
    case HookEnd::Kind::Exited:
        if (end.Code == 0)
            return {"ok", "ended with exit status 0"};
        return {"failed", "failed with exit status " + std::to_string(end.Code)};
    case HookEnd::Kind::Signalled: return {"failed", "was ended by signal " + std::to_string(end.Code)};
    case HookEnd::Kind::TimedOut: {
        char seconds[32];
        // %g leaves out needless zeros: 30 gives "30", 2.5 gives "2.5".
        std::snprintf(seconds, sizeof seconds, "%g", limitSeconds);
        return {"timed-out", std::string("timed out after ") + seconds + " s and was killed with all it started"};
    }
    case HookEnd::Kind::Ended: return {"killed", "was killed with all it started: the loader was told to end at once"};
    case HookEnd::Kind::CannotStart: return {"not-started", "could not be started: " + end.Why};
    case HookEnd::Kind::NotRun: return {"not-run", "was not run: " + end.Why};
    }
    return {"failed", "failed"};
}

HookVariables HookEnvironment(const nlohmann::ordered_json& record)
{
    HookVariables variables;
    for (const auto& item : record.items()) {
        std::string name = "NORVELL_" + item.key();
        // The cast to unsigned char matters: toupper is undefined for a negative char.
        std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
        const nlohmann::ordered_json& value = item.value();
        // dump() would put a string in quotes and escape it, so strings are taken as they are.
        variables.emplace_back(std::move(name), value.is_string() ? value.get<std::string>() : value.dump());
    }
    return variables;
}

void HookLines::Add(const char* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] == '\n') {
            // The \r may have come in an earlier Add; Partial keeps it until its \n arrives.
            if (!Partial.empty() && Partial.back() == '\r')
                Partial.pop_back();
            Line(Partial);
            Partial.clear();
            continue;
        }
        Partial += bytes[i];
        // Bounds the memory that output without line ends can take: at 4096, a line of 5000 bytes
        // goes on as 4096 and 904.
        if (Partial.size() >= Limit) {
            Line(Partial);
            Partial.clear();
        }
    }
}

void HookLines::End()
{
    if (!Partial.empty())
        Line(Partial);
    Partial.clear();
}

BoxHook::BoxHook(asio::io_context& context, std::string command, std::chrono::milliseconds limit, std::size_t ports)
    : Context(context), Command(std::move(command)), Limit(limit), Lanes(ports)
{
}

// Only on the way out of a failure: the normal end has waited for every run.
BoxHook::~BoxHook()
{
    // Every run is hurried before the first join, so that they end side by side and not one after
    // another. The joins are needed, as destroying a joinable std::thread terminates the program.
    for (Lane& lane : Lanes)
        lane.Process->Hurry();
    for (Lane& lane : Lanes)
        if (lane.Runner.joinable())
            lane.Runner.join();
}

void BoxHook::After(std::size_t port, const nlohmann::ordered_json& record)
{
    Job job{record.value("seq", 0), HookEnvironment(record)};
    Lane& lane = Lanes.at(port);
    if (Ending) {
        Ended(port, job.Seq, {HookEnd::Kind::NotRun, 0, "the loader was told to end at once"}, 0);
        return;
    }
    if (!lane.Running) {
        Begin(port, std::move(job));
        return;
    }
    // The running job is not counted: with a limit of 4, one runs, four wait, and a sixth is
    // reported as not run.
    if (lane.Waiting.size() >= WaitingLimit) {
        Ended(port, job.Seq, {HookEnd::Kind::NotRun, 0, std::to_string(WaitingLimit) + " of this port's hooks were waiting already"}, 0);
        return;
    }
    lane.Waiting.push_back(std::move(job));
}

void BoxHook::Begin(std::size_t port, Job job)
{
    Lane& lane = Lanes[port];
    const auto from = std::chrono::steady_clock::now();
    // Kept in the lane as well, for WhenIdle to work out how long the run may still take.
    lane.Limit = from + Limit;
    try {
        lane.Runner = std::thread([this, port, seq = job.Seq, variables = std::move(job.Variables), from, limit = lane.Limit,
                                   process = lane.Process.get()] {
            HookLines lines([this, port](const std::string& line) {
                if (OnLine)
                    OnLine(port, line);
            });
            const HookEnd end = process->Run(Command, variables, limit, [&lines](const char* bytes, std::size_t size) { lines.Add(bytes, size); });
            lines.End();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
            // A thread cannot join itself, so the context's thread does it. The join comes before
            // Ended, which takes a Runner that is no longer joinable as the sign that the lane is
            // free.
            asio::post(Context, [this, port, seq, end, seconds] {
                Lanes[port].Runner.join();
                Ended(port, seq, end, seconds);
            });
        });
        // Not too late: the posted end is handled on this same thread, so it cannot come in
        // between.
        lane.Running = true;
    } catch (const std::system_error& e) {  // out of threads: this box's hook only
        Ended(port, job.Seq, {HookEnd::Kind::CannotStart, e.code().value(), e.what()}, 0);
    }
}

void BoxHook::Ended(std::size_t port, int seq, const HookEnd& end, double seconds)
{
    Lane& lane = Lanes[port];
    // Ended is also called for jobs that never ran, while another of the same port may be running.
    // Its Runner is then still joinable, and Running must stay true or a second command would
    // start beside it.
    if (!lane.Runner.joinable())
        lane.Running = false;
    if (OnEnded)
        OnEnded(port, seq, end, seconds);
    if (!lane.Running && !lane.Waiting.empty()) {
        Job next = std::move(lane.Waiting.front());
        lane.Waiting.pop_front();
        Begin(port, std::move(next));
    }
    // Checked after the next job has had its chance to start. The exchange empties WhenDone, so it
    // is posted once even when Begin fails and calls Ended again from within.
    if (WhenDone && Idle())
        asio::post(Context, std::exchange(WhenDone, nullptr));
}

bool BoxHook::Idle() const
{
    return std::all_of(Lanes.begin(), Lanes.end(), [](const Lane& lane) { return !lane.Running && lane.Waiting.empty(); });
}

BoxHook::Left BoxHook::WhenIdle(std::function<void()> done)
{
    Left left;
    const auto now = std::chrono::steady_clock::now();
    for (const Lane& lane : Lanes) {
        // The longest it can take: each waiting job is counted at the full limit. With a limit of
        // 30 s, two waiting and 12 s left to the running one, that is 72 s.
        double seconds = static_cast<double>(lane.Waiting.size()) * std::chrono::duration<double>(Limit).count();
        if (lane.Running) {
            ++left.Running;
            seconds += std::max(0.0, std::chrono::duration<double>(lane.Limit - now).count());
        }
        left.Waiting += lane.Waiting.size();
        // Ports run in parallel, so the slowest one decides, not the sum.
        left.Seconds = std::max(left.Seconds, seconds);
    }
    if (Idle())
        asio::post(Context, std::move(done));
    else
        WhenDone = std::move(done);
    return left;
}

void BoxHook::EndNow()
{
    // Set first, so that a record arriving from here on is reported as not run and not queued.
    Ending = true;
    for (std::size_t port = 0; port < Lanes.size(); ++port) {
        Lane& lane = Lanes[port];
        lane.Process->Hurry();
        // The queue is emptied before the first Ended, which would otherwise start the next job
        // from it.
        for (const Job& job : std::exchange(lane.Waiting, {}))
            Ended(port, job.Seq, {HookEnd::Kind::NotRun, 0, "the loader was told to end at once"}, 0);
    }
}

}  // namespace norvell::load
