/*
 * Add bumps one counter per attempt, and sums are worked out from those counters when asked.
 * Counters lose the order in time, so Add also keeps the first failing code and whether a signal
 * cut in, while Finished keeps each port's closing reason. ExitStatus reads these, not the counts.
 */
#include "station/Tally.h"

namespace norvell::load {

Tally::Tally(std::size_t ports, bool station) : Ports(ports), Station(station) {}

int Tally::Add(std::size_t port, const Attempt& attempt)
{
    // Leaves the first failure unset too, so a station's port that appears late and then passes
    // does not fail the run.
    if (attempt.NoBox)
        return 0;
    Port& p = Ports.at(port);
    ++p.ByKind[static_cast<std::size_t>(attempt.End.Kind)];
    p.LastBox = attempt.End;
    const ExitCode code = ExitCodeOf(attempt.End.Kind);
    if (code == Interrupted)
        CutShort = true;
    else if (code != Success && FirstFailure == Success)
        FirstFailure = code;
    // The sum already includes this attempt: after 2 passed and 1 failed, an abandoned one gets 4.
    // A kind missing from CountsOf would repeat a seq.
    return CountsOf(p).Attempts();
}

void Tally::Finished(std::size_t port, const AttemptEnd& end)
{
    Ports.at(port).LastWord = end;
}

PortCounts Tally::CountsOf(const Port& port)
{
    const auto n = [&](Ending kind) { return port.ByKind[static_cast<std::size_t>(kind)]; };
    PortCounts counts;
    counts.Passed = n(Ending::Ok);
    counts.Abandoned = n(Ending::Abandoned);
    counts.EndOnly = n(Ending::EndOnly);
    counts.Stopped = n(Ending::Stopped);
    for (const Ending kind : {Ending::TimedOut, Ending::ProtocolFault, Ending::FileFault, Ending::PortFault})
        counts.Failed += n(kind);
    return counts;
}

PortCounts Tally::Of(std::size_t port) const
{
    return CountsOf(Ports.at(port));
}

PortCounts Tally::All() const
{
    PortCounts all;
    for (const Port& port : Ports) {
        const PortCounts p = CountsOf(port);
        all.Passed += p.Passed;
        all.Failed += p.Failed;
        all.Abandoned += p.Abandoned;
        all.EndOnly += p.EndOnly;
        all.Stopped += p.Stopped;
    }
    return all;
}

const AttemptEnd* Tally::LastBox(std::size_t port) const
{
    const Port& p = Ports.at(port);
    return p.LastBox ? &*p.LastBox : nullptr;
}

int Tally::ExitStatus(std::size_t unlogged) const
{
    norvell::load::ExitCode code = Success;
    if (Station && CutShort)
        code = Interrupted;
    else if (Station && FirstFailure != Success)
        code = FirstFailure;
    else
        // At a station, a port that could not be had at all; else the first port, in
        // order, whose box did not load.
        for (const Port& port : Ports) {
            const norvell::load::ExitCode last = port.LastWord ? ExitCodeOf(port.LastWord->Kind) : Success;
            // A station's port stopped between boxes ends as Interrupted with no box cut short, so
            // it is passed over.
            if (last != Success && !(Station && last == Interrupted)) {
                code = last;
                break;
            }
        }
    // Unlogged records replace only Success, never a box's own code.
    return code == Success && unlogged != 0 ? UsageError : code;
}

}  // namespace norvell::load
