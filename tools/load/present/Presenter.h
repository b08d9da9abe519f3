#pragma once

#include <memory>
#include <string>

#include "platform/FrontEnd.h"
#include "station/Clockwork.h"
#include "station/Station.h"

namespace norvell::load {

// On a terminal, under "Start Downloading...", until the box speaks.
inline constexpr const char* MsgWaitingForBox = "waiting for the box: switch it on or reset it (Ctrl-C to stop)";

// What the operator sees of a station, on stderr (and its final table on stdout).
// One of four, picked once at the start (PickPresenter): the live line, a station's
// rows, plain lines, or only the failures. Each looks at the sessions at its own
// pace: a block costs the station nothing.
class Presenter : public StationListener {
public:
    explicit Presenter(Station& station) : Ports(station) {}

    // From the sessions' threads: a --trace line. On a terminal it may share a row with
    // the live line (a station's rows make room for it above).
    virtual void Trace(const std::string& port, const std::string& line);
    // A port stopped at its limit: said once on stderr.
    void PortStopped(const PortRun& run, const PortLimits::Reached& limit, const PortCounts& counts) override;
    // The final word on each port, and a table when there were several (or a station).
    // imageLine: the image's header line, which a station's summary repeats.
    virtual void Summary(const std::string& imageLine) = 0;

protected:
    Station& Ports;
};

struct PresenterChoice {
    bool Terminal = false;  // stderr is a terminal
    bool Quiet = false;     // --quiet
    bool Bell = true;       // a station's rows ring for each failed box
};

// The live line for a plain run on a terminal; a station's rows on a terminal that
// moves its cursor; plain lines elsewhere (a pipe, a log, a dumb terminal); only the
// failures with --quiet.
std::unique_ptr<Presenter> PickPresenter(Station& station, Clockwork& time, FrontEnd& front, const PresenterChoice& choice);

}  // namespace norvell::load
