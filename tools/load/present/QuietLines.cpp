/*
 * Tells the operator of failures alone, on stderr. At a station each failed attempt is written as
 * it ends; a plain run's attempts pass in silence, as Summary reports its failed ports at the end.
 */
#include "present/QuietLines.h"

#include "present/Output.h"
#include "present/Summary.h"
#include "present/Words.h"

namespace norvell::load {

void QuietLines::AttemptEnded(const PortRun& run, const AttemptTold& told)
{
    if (!Ports.BoxAfterBox())
        return;
    // A missing port comes first: its lines carry no counts.
    if (told.Account.NoBox)
        output::Err(NoBoxLines(run, told));
    else if (ExitCodeOf(told.Account.End.Kind) != Success)
        output::Err(AttemptLines(run, told, Ports.Counts().Of(run.Index)));
}

// A stop that followed a failure is still told.
void QuietLines::PortStopped(const PortRun& run, const PortLimits::Reached& limit, const PortCounts& counts)
{
    if (ExitCodeOf(run.LastEnd().Kind) != Success)
        Presenter::PortStopped(run, limit, counts);
}

void QuietLines::Summary(const std::string& imageLine)
{
    if (Ports.BoxAfterBox())
        StationSummary(Ports, true, imageLine);
    else
        PlainSummary(Ports, true);
}

}  // namespace norvell::load
