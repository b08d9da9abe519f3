/*
 * Queues text for stdout and stderr and lets one background thread write it in order, so callers
 * do not wait on a slow reader. Err and Out hand their text to a single Writer, whose Put starts
 * the thread when first needed and whose Run takes pieces off the front. One mutex guards the
 * queue and its counters, and is released during the write itself. Finish waits for the queue to
 * drain, then ends the thread.
 */
#include "Output.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "Terminal.h"

namespace norvell::load::output {

namespace {

constexpr std::size_t QueueLimit = 1 << 20;

class Writer {
public:
    void Put(std::FILE* stream, std::string text)
    {
        std::lock_guard<std::mutex> guard(Lock);
        // Queued still counts the piece being written, so that takes up room too; a single text
        // over 1048576 bytes is dropped even when nothing waits.
        if (Queued + text.size() > QueueLimit) {
            Dropped += text.size();
            return;
        }
        if (Dropped > 0) {
            Queue.emplace_back(stderr, "norvell-load: " + std::to_string(Dropped) + " bytes of output dropped: the reader fell behind\n");
            Queued += Queue.back().second.size();
            Dropped = 0;
        }
        Queued += text.size();
        Queue.emplace_back(stream, std::move(text));
        if (!Thread.joinable())
            Thread = std::thread([this] { Run(); });
        Wake.notify_one();
    }

    bool Finish(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> guard(Lock);
        for (;;) {
            if (Queue.empty() && !Writing)
                break;
            const std::size_t before = Written;
            // The limit starts anew after each piece written: with 2 s, three pieces of 1.5 s each
            // still drain and give true.
            Done.wait_for(guard, limit, [&] { return (Queue.empty() && !Writing) || Written != before; });
            if (Written == before && !(Queue.empty() && !Writing))
                return false;
        }
        Quit = true;
        Wake.notify_one();
        // Run needs the lock to see Quit, so joining while holding it would deadlock.
        guard.unlock();
        if (Thread.joinable())
            Thread.join();
        return true;
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> guard(Lock);
        for (;;) {
            Wake.wait(guard, [&] { return Quit || !Queue.empty(); });
            if (Queue.empty())
                return;
            auto [stream, text] = std::move(Queue.front());
            Queue.pop_front();
            // Tells Finish that a piece is still in flight though the queue may already be empty.
            Writing = true;
            guard.unlock();
            // A closed pipe fails the write, which is no concern of the boxes.
            WriteText(stream, text);
            guard.lock();
            Writing = false;
            Queued -= text.size();
            ++Written;
            Done.notify_all();
        }
    }

    std::mutex Lock;
    std::condition_variable Wake, Done;
    std::deque<std::pair<std::FILE*, std::string>> Queue;
    std::size_t Queued = 0, Dropped = 0;
    std::size_t Written = 0;  // pieces the reader has taken: its progress
    bool Writing = false, Quit = false;
    std::thread Thread;
};

Writer& TheWriter()
{
    // Never destroyed: at exit its thread may still be stuck on a reader that stalled.
    static Writer* writer = new Writer;
    return *writer;
}

}  // namespace

std::string OneLine(std::string text)
{
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        // CR LF becomes two spaces; bytes from 0x80 up pass, which keeps UTF-8 names whole.
        if (c == '\r' || c == '\n')
            c = ' ';
        else if (u < 0x20 || u == 0x7f)
            c = '?';
    }
    return text;
}

void Err(std::string text)
{
    TheWriter().Put(stderr, std::move(text));
}

void Out(std::string text)
{
    TheWriter().Put(stdout, std::move(text));
}

bool Finish(std::chrono::milliseconds limit)
{
    return TheWriter().Finish(limit);
}

}  // namespace norvell::load::output
