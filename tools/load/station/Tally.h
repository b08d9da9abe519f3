#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "station/Attempt.h"

namespace norvell::load {

// How many attempts of each kind a port (or the whole run) had.
struct PortCounts {
    int Passed = 0, Failed = 0, Abandoned = 0, EndOnly = 0, Stopped = 0;
    // Every attempt counted: the last one's seq.
    int Attempts() const { return Passed + Failed + Abandoned + EndOnly + Stopped; }
};

// One fold of what the ports told, in the order they told it: each attempt and each
// port's last word. The counts, each attempt's seq, the last box of each port and
// the run's exit code are all derived from it; none is kept anywhere else.
class Tally {
public:
    // station: box after box, where a signal cut short and the first failure in time
    // decide; else one box per port, where the first port that failed in order does.
    Tally(std::size_t ports, bool station);

    // Folds in an attempt; its seq on its port (from 1), or 0 for no box.
    int Add(std::size_t port, const Attempt& attempt);
    // The port has finished, for this reason (its last attempt's end, or why it never served one).
    void Finished(std::size_t port, const AttemptEnd& end);

    PortCounts Of(std::size_t port) const;
    PortCounts All() const;
    // The end of the last attempt counted on the port, or null: a signal between
    // boxes does not hide it.
    const AttemptEnd* LastBox(std::size_t port) const;
    // The run's exit code; unlogged: records that never reached the log, a failure
    // of their own unless a box's is told.
    int ExitStatus(std::size_t unlogged = 0) const;

private:
    struct Port {
        std::array<int, EndingKinds> ByKind{};
        std::optional<AttemptEnd> LastBox, LastWord;
    };
    static PortCounts CountsOf(const Port& port);

    std::vector<Port> Ports;
    const bool Station;
    bool CutShort = false;  // a signal cut a box short
    ExitCode FirstFailure = Success;
};

}  // namespace norvell::load
