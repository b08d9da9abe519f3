#include "records/RecordBook.h"

namespace norvell::load {

RecordBook::RecordBook(RunFacts facts, BoxLog* log, Clockwork& time) : Run(std::move(facts)), Log(log), Time(time) {}

void RecordBook::Write(const Json& record)
{
    if (Log)
        Log->Write(record);
}

// A run before this one on the log that ended without its run-stop is told first.
void RecordBook::RunStarted()
{
    if (Log && Log->LeftBefore())
        for (const UncleanRun& ended : RunsEndedUncleanly(*Log->LeftBefore()))
            Write(record::UncleanEnd(Run, ended, Time.Wall()));
    Write(record::RunStart(Run, Time.Wall()));
}

void RecordBook::AttemptEnded(const PortRun& run, const AttemptTold& told)
{
    // Made only for those who read it: a gang's thousand ends cost the station's thread little.
    if (!Log && !AfterBox)
        return;
    const Json record = record::Box(Run, run.Port, told);
    Write(record);
    // A port missing at the start is no box: no command runs for it.
    if (!told.Account.NoBox && AfterBox)
        AfterBox(run, told, record);
}

void RecordBook::PortStopped(const PortRun& run, const PortLimits::Reached& limit, const PortCounts& counts)
{
    Write(record::PortStop(Run, run.Port, limit, counts, Time.Wall()));
}

void RecordBook::HookEnded(const std::string& port, int seq, const HookEnd& end, const HookVerdict& verdict, double seconds)
{
    Write(record::Hook(Run, port, seq, end, verdict, seconds, Time.Wall()));
}

void RecordBook::ImageChanged(const std::string& message)
{
    Write(record::ImageChanged(Run, message, Time.Wall()));
}

void RecordBook::RunStopped(const Tally& tally)
{
    Write(record::RunStop(Run, tally.All(), tally.ExitStatus(), Time.Wall()));
}

}  // namespace norvell::load
