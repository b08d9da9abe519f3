#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "present/Presenter.h"

namespace norvell::load {

// Elsewhere than on a terminal that redraws (a pipe, a log, a dumb terminal): a line
// for each status a port shows for the first time and for each 10 %, so logs stay
// short, and at a station a line for every attempt.
class PlainLines : public Presenter {
public:
    // tellAdapters: a port that came back on another adapter gets a line (no row says it).
    PlainLines(Station& station, Clockwork& time, FrontEnd& front, bool tellAdapters);
    void PortChanged(const PortRun& run) override;
    void AttemptEnded(const PortRun& run, const AttemptTold& told) override;
    void AdapterChanged(const PortRun& run, const std::string& change) override;
    void Summary(const std::string& imageLine) override;

private:
    void Tick();
    void Report();
    void Report(const PortRun& run);

    FrontEnd& Front;
    std::unique_ptr<Alarm> Timer;
    bool Ticking = true;
    const bool TellAdapters;
    std::set<const PortRun*> Pending;  // changed since the log last looked
    struct Printed {
        std::set<std::string> seen;
        int decile = 0;
        int opens = 0;
        // The attempt's end was told: its last status is not news again.
        bool ended = false;
        std::string endedWith = {};
    };
    std::map<const PortRun*, Printed> Last;
    // Each port's last status line: a session's first status and the news of its open
    // may cross, and the same line twice says nothing new.
    std::map<const PortRun*, std::string> LastLine;
};

}  // namespace norvell::load
