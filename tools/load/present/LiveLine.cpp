#include "present/LiveLine.h"

#include <algorithm>
#include <cstdio>

#include "platform/Terminal.h"
#include "present/Output.h"
#include "present/StationScreen.h"
#include "present/Summary.h"
#include "present/Words.h"
#include "protocol/Texts.h"

namespace norvell::load {

LiveLine::LiveLine(Station& station, Clockwork& time) : Presenter(station), Timer(time.NewAlarm())
{
    Tick();
}

void LiveLine::Tick()
{
    Timer->Set(std::chrono::milliseconds(200), [this] {
        if (!Ticking)
            return;
        Ports.Refresh();
        Redraw();
        Tick();
    });
}

std::string LiveLine::LiveText(const PortRun& run) const
{
    const int width = 20;
    const int filled = run.Percent() * width / 100;
    const double secs = run.Seconds();
    const double sent = static_cast<double>(run.BytesSent());
    const double rate = secs > 0 ? sent / secs : 0;
    std::string line = run.Status().empty() ? std::string("Waiting for the box...") : run.Status();
    line += " [" + std::string(static_cast<std::size_t>(filled), '#') + std::string(static_cast<std::size_t>(width - filled), '-') + "] ";
    line += std::to_string(run.Percent()) + " % " + ByteSize(sent) + " " + ByteSize(rate) + "/s";
    if (rate > 0 && run.ImageSize > sent) {
        const int left = static_cast<int>((static_cast<double>(run.ImageSize) - sent) / rate);
        char buf[32];
        std::snprintf(buf, sizeof buf, " %d:%02d left", left / 60, left % 60);
        line += buf;
    }
    return line;
}

// While the port is open and the box has said nothing, a line of its own under the
// status tells what the box needs and how long it has been waited for.
std::string LiveLine::WaitingLine(const PortRun& run)
{
    const bool waiting = !run.Finished() && run.Status() == StatusStartDownloading;
    if (waiting && Wait == WaitShown::No) {
        output::Err("\r" + Cut(run.Status(), TerminalColumns() - 1) + std::string(static_cast<std::size_t>(LineWidth), ' ') + "\n");
        LineWidth = 0;
        Wait = WaitShown::Showing;
    }
    if (Wait != WaitShown::Showing)
        return LiveText(run);
    const int waited = static_cast<int>(run.Seconds());
    const std::string line = std::string(MsgWaitingForBox) + Format(" %d:%02d", waited / 60, waited % 60);
    if (waiting)
        return line;
    // A port that ended before the box spoke: its last words follow the waiting line.
    if (run.Finished()) {
        Wait = WaitShown::Over;
        return line;
    }
    // The box spoke: the waiting line stays as it was last drawn.
    output::Err("\n");
    LineWidth = 0;
    Wait = WaitShown::Over;
    return LiveText(run);
}

void LiveLine::Redraw()
{
    std::string line;
    if (Ports.Size() == 1) {
        line = WaitingLine(Ports.Port(0));
    } else {
        double rate = 0;
        for (std::size_t i = 0; i < Ports.Size(); ++i) {
            const PortRun& run = Ports.Port(i);
            line += Prefix(run) + (run.Finished() ? (run.Result() == Success ? std::string("ok") : std::string("FAILED"))
                                                  : std::to_string(run.Percent()) + "%") + " ";
            const double secs = run.Seconds();
            rate += secs > 0 ? static_cast<double>(run.BytesSent()) / secs : 0;
        }
        line = ByteSize(rate) + "/s " + line;
    }
    // The width is asked on every redraw: a terminal made narrower wraps the first one after.
    const int columns = TerminalColumns() - 1;
    line = Cut(line, columns);
    const int width = Columns(line);
    // Blanks what the last redraw left beyond this one, but never past the width there is now.
    const int pad = std::max(0, std::min(LineWidth, columns) - width);
    output::Err("\r" + line + std::string(static_cast<std::size_t>(pad), ' '));
    LineWidth = width;
}

void LiveLine::Summary(const std::string&)
{
    Ticking = false;
    Timer->Cancel();
    Redraw();
    output::Err("\n");
    PlainSummary(Ports, false);
}

}  // namespace norvell::load
