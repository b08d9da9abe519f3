#pragma once

#include <memory>
#include <string>

#include "present/Presenter.h"
#include "present/StationScreen.h"

namespace norvell::load {

// A station on a terminal: a row per port, redrawn in place five times a second at
// the terminal's size of the moment; each failed box's line goes above the rows,
// with one bell.
class StationRows : public Presenter {
public:
    StationRows(Station& station, Clockwork& time, bool colour, bool bell);
    void AttemptEnded(const PortRun& run, const AttemptTold& told) override;
    void Summary(const std::string& imageLine) override;

private:
    void Tick();
    void Draw();
    PortRow RowOf(const PortRun& run) const;

    std::unique_ptr<Alarm> Timer;
    bool Ticking = true;
    const bool Colour, Bell;
    int Bells = 0;  // failed boxes not yet rung for
};

}  // namespace norvell::load
