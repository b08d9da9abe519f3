#pragma once

#include <memory>
#include <string>

#include "present/Presenter.h"

namespace norvell::load {

// A plain run on a terminal: one line, redrawn in place five times a second, cut to
// the terminal's width (several boxes share it, a few columns each). While the box
// has said nothing, a line of its own under the status says what it needs.
class LiveLine : public Presenter {
public:
    LiveLine(Station& station, Clockwork& time);
    void Summary(const std::string& imageLine) override;

private:
    void Tick();
    void Redraw();
    std::string LiveText(const PortRun& run) const;
    std::string WaitingLine(const PortRun& run);

    std::unique_ptr<Alarm> Timer;
    bool Ticking = true;
    int LineWidth = 0;  // columns of the last redraw
    enum class WaitShown { No, Showing, Over } Wait = WaitShown::No;
};

}  // namespace norvell::load
