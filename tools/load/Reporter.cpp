#include "Reporter.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace norvell::load {

namespace {

std::mutex OutputLock;

std::string Bytes(double n)
{
    char buf[32];
    if (n >= 1024 * 1024)
        std::snprintf(buf, sizeof buf, "%.1f MiB", n / (1024 * 1024));
    else if (n >= 1024)
        std::snprintf(buf, sizeof buf, "%.1f KiB", n / 1024);
    else
        std::snprintf(buf, sizeof buf, "%.0f B", n);
    return buf;
}

// The port's open error holds a carriage return, which a terminal would act on.
std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

}  // namespace

Reporter::Reporter(asio::io_context& context, std::vector<PortRun*> runs, bool terminal, bool quiet)
    : Runs(std::move(runs)), Terminal(terminal), Quiet(quiet), Timer(context)
{
    if (!Quiet) {
        Ticking = true;
        Tick();
    }
}

// A live line is redrawn five times a second; a log looks ten times a second for news.
void Reporter::Tick()
{
    Timer.expires_after(std::chrono::milliseconds(Terminal ? 200 : 100));
    Timer.async_wait([this](const asio::error_code& ec) {
        if (ec || !Ticking)
            return;
        for (PortRun* run : Runs)
            run->Refresh();
        if (Terminal)
            Redraw();
        Tick();
    });
}

std::string Reporter::Prefix(const PortRun& run) const
{
    std::string prefix = "[";
    prefix += run.Port;
    prefix += "] ";
    return prefix;
}

std::string Reporter::LiveText(const PortRun& run) const
{
    const int width = 20;
    const int filled = run.Percent * width / 100;
    const double secs = run.Seconds();
    const double sent = static_cast<double>(run.BytesSent());
    const double rate = secs > 0 ? sent / secs : 0;
    std::string line = run.Status.empty() ? std::string("Waiting for the box...") : run.Status;
    line += " [" + std::string(static_cast<std::size_t>(filled), '#') + std::string(static_cast<std::size_t>(width - filled), '-') + "] ";
    line += std::to_string(run.Percent) + " % " + Bytes(sent) + " " + Bytes(rate) + "/s";
    if (rate > 0 && run.ImageSize > sent) {
        const int left = static_cast<int>((static_cast<double>(run.ImageSize) - sent) / rate);
        char buf[32];
        std::snprintf(buf, sizeof buf, " %d:%02d left", left / 60, left % 60);
        line += buf;
    }
    return line;
}

void Reporter::Redraw()
{
    std::string line;
    for (const PortRun* run : Runs)
        line += (line.empty() ? "" : " | ") + (Runs.size() > 1 ? Prefix(*run) : std::string()) + LiveText(*run);
    std::lock_guard<std::mutex> lock(OutputLock);
    const std::size_t pad = LineLength > line.size() ? LineLength - line.size() : 0;
    std::fprintf(stderr, "\r%s%s", line.c_str(), std::string(pad, ' ').c_str());
    std::fflush(stderr);
    LineLength = line.size();
}

// A line for each status the run shows for the first time and for each 10 %:
// the alternation of request and reply on every block is not news.
void Reporter::Changed(PortRun& run)
{
    if (Quiet || Terminal || run.Status.empty())
        return;
    Printed& last = Last[&run];
    const int decile = run.Percent / 10;
    const bool newStatus = last.seen.insert(run.Status).second;
    if (newStatus || decile > last.decile) {
        std::lock_guard<std::mutex> lock(OutputLock);
        std::fprintf(stderr, "%s%s %d %% %s\n", Prefix(run).c_str(), run.Status.c_str(), run.Percent,
                     Bytes(static_cast<double>(run.BytesSent())).c_str());
    }
    last.decile = std::max(last.decile, decile);
}

void Reporter::Trace(const std::string& port, const std::string& line)
{
    std::lock_guard<std::mutex> lock(OutputLock);
    std::fprintf(stderr, "%s[%s] %s\n", Terminal && LineLength ? "\n" : "", port.c_str(), line.c_str());
    LineLength = 0;
}

void Reporter::Summary()
{
    Ticking = false;
    Timer.cancel();
    if (Terminal && !Quiet) {
        Redraw();
        std::fprintf(stderr, "\n");
    }
    for (const PortRun* run : Runs) {
        if (Quiet && run->Result == Success)
            continue;
        std::string line = OneLine(run->Message);
        if (run->Result == Success) {
            char stats[96];
            std::snprintf(stats, sizeof stats, " %lld bytes in %.2f s", static_cast<long long>(run->BytesSent()), run->Seconds());
            line += stats;
        }
        std::fprintf(stderr, "norvell-load: %s%s\n", Runs.size() > 1 || run->Result != Success ? Prefix(*run).c_str() : "", line.c_str());
    }
    if (Runs.size() > 1) {
        std::printf("%-24s %-6s %12s %9s  %s\n", "PORT", "RESULT", "BYTES", "SECONDS", "MESSAGE");
        for (const PortRun* run : Runs)
            std::printf("%-24s %-6s %12lld %9.2f  %s\n", run->Port.c_str(), run->Result == Success ? "ok" : "FAILED",
                        static_cast<long long>(run->BytesSent()), run->Seconds(), OneLine(run->Message).c_str());
    }
    std::fflush(stdout);
    std::fflush(stderr);
}

}  // namespace norvell::load
