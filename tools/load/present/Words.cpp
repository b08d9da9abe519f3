/*
 * Turns a run's port name, endings and counts into the texts that presenters print. Nothing is
 * written here: AttemptLines and NoBoxLines return whole lines with their line ends, built from
 * the smaller helpers, which return pieces without one. Names and messages go through
 * output::OneLine on the way, so that each stays on its line.
 */
#include "present/Words.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "platform/PortLocation.h"
#include "present/NextStep.h"
#include "present/Output.h"
#include "present/PortWords.h"

namespace norvell::load {

std::string Format(const char* format, ...)
{
    char buf[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, not what it stored: for 600 only the 511 characters
    // in buf are taken, and a negative result, its sign of an error, gives an empty string.
    return std::string(buf, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buf) - 1)));
}

std::string Words(const std::string& text)
{
    std::string line = output::OneLine(text);
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

std::string Prefix(const PortRun& run)
{
    return "[" + output::OneLine(run.Port) + "] ";
}

std::string Detail(const PortRun& run, const AttemptEnd& end)
{
    if (ExitCodeOf(end.Kind) == Success)
        return {};
    if (!end.Detail.empty())
        return output::OneLine(end.Detail);
    // Without a detail of its own, only a port error has more to tell.
    if (end.Kind != Ending::PortFault)
        return {};
    return output::OneLine(PortFaultDetail(line::SystemLocation(run.Port), end.Text, end.Code));
}

std::string OtherCounts(const PortCounts& counts)
{
    std::string text;
    if (counts.Abandoned != 0)
        text += Format(", %d abandoned", counts.Abandoned);
    if (counts.EndOnly != 0)
        text += Format(", %d end-only", counts.EndOnly);
    return text;
}

bool EndedByFault(const PortRun& run)
{
    return run.Result() != Success && run.Result() != Interrupted;
}

std::string AttemptLines(const PortRun& run, const AttemptTold& told, const PortCounts& counts)
{
    const Attempt& a = told.Account;
    const Ending kind = a.End.Kind;
    const std::string word = kind == Ending::Ok ? "ok " : kind == Ending::Abandoned || kind == Ending::EndOnly ? ResultName(kind) + " " : "FAILED ";
    // The time is the wait and the load together: 2 s and 1 s give "[ttyUSB0] ok done 4096 bytes
    // in 3.00 s (5 ok, 1 failed)" for a text of "done".
    std::string lines = Prefix(run) + word + Words(a.End.Text)
                        + Format(" %lld bytes in %.2f s (%d ok, %d failed", static_cast<long long>(a.Bytes), a.WaitSeconds + a.LoadSeconds,
                                 counts.Passed, ShownFailed(counts))
                        + OtherCounts(counts) + ")\n";
    if (const std::string detail = Detail(run, a.End); !detail.empty())
        lines += Prefix(run) + detail + "\n";
    if (const std::string step = NextStep(kind); !step.empty())
        lines += Prefix(run) + "next step: " + step + "\n";
    return lines;
}

std::string NoBoxLines(const PortRun& run, const AttemptTold& told)
{
    // No result word, counts or next step here, unlike a box's lines.
    std::string lines = Prefix(run) + Words(told.Account.End.Text) + "\n";
    if (const std::string detail = Detail(run, told.Account.End); !detail.empty())
        lines += Prefix(run) + detail + "\n";
    return lines;
}

}  // namespace norvell::load
