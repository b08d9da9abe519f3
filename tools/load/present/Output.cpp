#include "present/Output.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "present/StationScreen.h"
#include "platform/Terminal.h"

namespace norvell::load::output {

namespace {

constexpr std::size_t QueueLimit = 1 << 20;

struct Item {
    std::FILE* Stream = stderr;
    std::string Text;
    enum class Kind { Text, Block, EndBlock } Is = Kind::Text;
    std::vector<std::string> Lines = {};
};

class Writer {
public:
    void Put(Item item)
    {
        std::lock_guard<std::mutex> guard(Lock);
        std::size_t size = item.Text.size();
        for (const std::string& line : item.Lines)
            size += line.size();
        // A drawing that does not fit is dropped whole: the next replaces it anyway.
        if (Queued + size > QueueLimit) {
            if (item.Is == Item::Kind::Text)
                Dropped += size;
            return;
        }
        if (Dropped > 0) {
            Queue.push_back({stderr, "norvell-load: " + std::to_string(Dropped) + " bytes of output dropped: the reader fell behind\n"});
            Queued += Queue.back().Text.size();
            Dropped = 0;
        }
        Queued += size;
        Queue.push_back(std::move(item));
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
            Done.wait_for(guard, limit, [&] { return (Queue.empty() && !Writing) || Written != before; });
            if (Written == before && !(Queue.empty() && !Writing))
                return false;
        }
        Quit = true;
        Wake.notify_one();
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
            Item item = std::move(Queue.front());
            Queue.pop_front();
            Writing = true;
            guard.unlock();
            // A closed pipe fails the write, which is no concern of the boxes.
            const std::size_t size = Write(item);
            guard.lock();
            Writing = false;
            Queued -= size;
            ++Written;
            Done.notify_all();
        }
    }

    // Writes the item; the bytes it stood for in the queue.
    std::size_t Write(Item& item)
    {
        std::size_t size = item.Text.size();
        for (const std::string& line : item.Lines)
            size += line.size();
        switch (item.Is) {
        case Item::Kind::Text:
            if (Shown.empty() || item.Stream != stderr) {
                WriteText(item.Stream, item.Text);
            } else {
                if (!item.Text.empty() && item.Text.back() != '\n')
                    item.Text += '\n';
                WriteText(stderr, BlockTop() + "\x1b[J" + item.Text + Drawn(Shown));
            }
            break;
        case Item::Kind::Block:
            WriteText(stderr, item.Text + BlockTop() + Drawn(item.Lines));
            Shown = std::move(item.Lines);
            break;
        case Item::Kind::EndBlock: Shown.clear(); break;
        }
        return size;
    }

    // From the line under the block to its first line. Lines drawn on a wider
    // terminal than there is now may have been wrapped onto more rows.
    std::string BlockTop() const
    {
        if (Shown.empty())
            return "\r";
        const int columns = std::max(1, TerminalColumns());
        int rows = 0;
        for (const std::string& line : Shown)
            rows += std::max(1, (Columns(line) + columns - 1) / columns);
        return "\r\x1b[" + std::to_string(rows) + "A";
    }

    // Each line over the old one, its row blanked first (which also tells a terminal
    // that it no longer holds a wrapped line's end); below, what the last drawing
    // left (it may have had more lines).
    static std::string Drawn(const std::vector<std::string>& lines)
    {
        std::string text;
        for (const std::string& line : lines)
            text += "\x1b[2K" + line + "\n";
        return text + "\x1b[J";
    }

    std::mutex Lock;
    std::condition_variable Wake, Done;
    std::deque<Item> Queue;
    std::vector<std::string> Shown;  // the block as last drawn, only on the writer's thread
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
        if (c == '\r' || c == '\n')
            c = ' ';
        else if (u < 0x20 || u == 0x7f)
            c = '?';
    }
    return text;
}

void Err(std::string text)
{
    TheWriter().Put({stderr, std::move(text)});
}

void Out(std::string text)
{
    TheWriter().Put({stdout, std::move(text)});
}

void Block(std::vector<std::string> lines, int bells)
{
    TheWriter().Put({stderr, std::string(static_cast<std::size_t>(std::max(0, bells)), '\a'), Item::Kind::Block, std::move(lines)});
}

void EndBlock()
{
    TheWriter().Put({stderr, {}, Item::Kind::EndBlock});
}

bool Finish(std::chrono::milliseconds limit)
{
    return TheWriter().Finish(limit);
}

}  // namespace norvell::load::output
