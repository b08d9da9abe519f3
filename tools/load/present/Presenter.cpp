#include "present/Presenter.h"

#include <cstdlib>

#include "platform/Terminal.h"
#include "present/LiveLine.h"
#include "present/Output.h"
#include "present/PlainLines.h"
#include "present/QuietLines.h"
#include "present/StationRows.h"
#include "present/Words.h"

namespace norvell::load {

void Presenter::Trace(const std::string& port, const std::string& line)
{
    output::Err("[" + output::OneLine(port) + "] " + line + "\n");
}

void Presenter::PortStopped(const PortRun& run, const PortLimits::Reached& limit, const PortCounts&)
{
    output::Err("norvell-load: " + Prefix(run) + "stopped: " + limit.Reason + " (" + limit.Option + ")\n");
}

std::unique_ptr<Presenter> PickPresenter(Station& station, Clockwork& time, FrontEnd& front, const PresenterChoice& choice)
{
    if (choice.Quiet)
        return std::make_unique<QuietLines>(station);
    if (choice.Terminal && !station.BoxAfterBox())
        return std::make_unique<LiveLine>(station, time);
    // Rows redrawn in place need a terminal that moves its cursor; a dumb one gets a log's lines.
    if (choice.Terminal && TerminalTakesControls()) {
        // Any NO_COLOR, even an empty one, turns colours off.
        const bool colour = TerminalNamesColours() && !std::getenv("NO_COLOR");
        return std::make_unique<StationRows>(station, time, colour, choice.Bell);
    }
    return std::make_unique<PlainLines>(station, time, front, !choice.Terminal);
}

}  // namespace norvell::load
