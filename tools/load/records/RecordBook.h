#pragma once

#include <functional>
#include <string>

#include "records/BoxLog.h"
#include "records/RecordSchema.h"
#include "station/Station.h"

namespace norvell::load {

// The records listener: every record of the run, from the station's typed events,
// written to the log when there is one. A box's record is made even without a log:
// the --on-box command takes its fields.
class RecordBook : public StationListener {
public:
    // log: where the records go, or null.
    RecordBook(RunFacts facts, BoxLog* log, Clockwork& time);

    // After each box's record: the box (no port missing at the start) and the record.
    std::function<void(const PortRun&, const AttemptTold&, const Json&)> AfterBox;

    const RunFacts& Facts() const { return Run; }
    void RunStarted();
    void AttemptEnded(const PortRun& run, const AttemptTold& told) override;
    void PortStopped(const PortRun& run, const PortLimits::Reached& limit, const PortCounts& counts) override;
    void HookEnded(const std::string& port, int seq, const HookEnd& end, const HookVerdict& verdict, double seconds);
    void ImageChanged(const std::string& message);
    // The run's last record: its counts and its boxes' exit code.
    void RunStopped(const Tally& tally);

private:
    void Write(const Json& record);

    const RunFacts Run;
    BoxLog* const Log;
    Clockwork& Time;
};

}  // namespace norvell::load
