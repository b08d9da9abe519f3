#pragma once

#include <string>

#include "present/Presenter.h"

namespace norvell::load {

// --quiet: only errors. At a station each failed box's line, and the summary only
// when a box failed.
class QuietLines : public Presenter {
public:
    explicit QuietLines(Station& station) : Presenter(station) {}
    void AttemptEnded(const PortRun& run, const AttemptTold& told) override;
    void PortStopped(const PortRun& run, const PortLimits::Reached& limit, const PortCounts& counts) override;
    void Summary(const std::string& imageLine) override;
};

}  // namespace norvell::load
