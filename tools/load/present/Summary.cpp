/*
 * Writes the closing report, with lines per port on stderr and a table on stdout. StationSummary
 * tells counts gathered over many boxes, PlainSummary one result for each port. Both only read the
 * station, take the extra line after a failure from Detail, and leave the fitting of names to
 * Table.
 */
#include "present/Summary.h"

#include <vector>

#include "platform/Terminal.h"
#include "present/Output.h"
#include "present/StationScreen.h"
#include "present/Words.h"

namespace norvell::load {

namespace {

// The last result worth showing: the port's own fault, else its last counted box's.
std::string LastWords(const Station& station, const PortRun& run)
{
    const AttemptEnd* last = station.Counts().LastBox(run.Index);
    // A port with no counted box has only the run's own message to show.
    if (!EndedByFault(run) && last)
        return Words(last->Text);
    return Words(run.Message());
}

bool AnyFailed(const Station& station)
{
    // A port's own fault counts as well, so a quiet station still reports a port where no box
    // failed.
    for (std::size_t i = 0; i < station.Size(); ++i)
        if (ShownFailed(station.Counts().Of(i)) != 0 || EndedByFault(station.Port(i)))
            return true;
    return false;
}

}  // namespace

void StationSummary(const Station& station, bool quiet, const std::string& imageLine)
{
    // Quiet: a shift where nothing failed ends without a word.
    if (quiet && !AnyFailed(station))
        return;
    // The widths here match those of the rows below; change them together or the columns drift
    // apart.
    std::vector<TableRow> table{{"PORT", Format(" %6s %6s  %s", "PASSED", "FAILED", "LAST")}};
    for (std::size_t i = 0; i < station.Size(); ++i) {
        const PortRun& run = station.Port(i);
        const PortCounts counts = station.Counts().Of(i);
        output::Err("norvell-load: " + Prefix(run) + Format("%d passed, %d failed", counts.Passed, ShownFailed(counts)) + OtherCounts(counts)
                    + (run.StoppedBy() ? ", stopped: " + run.StoppedBy()->Reason : std::string())
                    + (EndedByFault(run) ? ": " + Words(run.Message()) : std::string()) + "\n");
        if (EndedByFault(run))
            if (const std::string detail = Detail(run, run.LastEnd()); !detail.empty())
                output::Err("norvell-load: " + Prefix(run) + detail + "\n");
        table.push_back({output::OneLine(run.Port), Format(" %6d %6d  ", counts.Passed, ShownFailed(counts)) + LastWords(station, run)});
    }
    // A shift's summary stands on its own, hours after the header.
    if (!quiet)
        output::Err(imageLine);
    // Only the table goes to stdout, so it can be piped without the lines above.
    output::Out(Table(table, OutputColumns()));
}

void PlainSummary(const Station& station, bool quiet)
{
    for (std::size_t i = 0; i < station.Size(); ++i) {
        const PortRun& run = station.Port(i);
        // Quiet leaves out a good port's line here, but with several ports the table below still
        // lists it.
        if (quiet && run.Result() == Success)
            continue;
        std::string line = output::OneLine(run.Message());
        if (run.Result() == Success)
            line += Format(" %lld bytes in %.2f s", static_cast<long long>(run.BytesSent()), run.Seconds());
        // A lone port that succeeded needs no name before its message.
        output::Err("norvell-load: " + (station.Size() > 1 || run.Result() != Success ? Prefix(run) : std::string()) + line + "\n");
        if (const std::string detail = Detail(run, run.LastEnd()); !detail.empty())
            output::Err("norvell-load: " + Prefix(run) + detail + "\n");
    }
    // With one port the line above has said everything.
    if (station.Size() <= 1)
        return;
    // As in the station's table, heading and rows share their widths: 6, 12 and 9.
    std::vector<TableRow> table{{"PORT", Format(" %-6s %12s %9s  %s", "RESULT", "BYTES", "SECONDS", "MESSAGE")}};
    for (std::size_t i = 0; i < station.Size(); ++i) {
        const PortRun& run = station.Port(i);
        table.push_back({output::OneLine(run.Port), Format(" %-6s %12lld %9.2f  ", run.Result() == Success ? "ok" : "FAILED",
                                                          static_cast<long long>(run.BytesSent()), run.Seconds())
                                                       + Words(run.Message())});
    }
    output::Out(Table(table, OutputColumns()));
}

}  // namespace norvell::load
