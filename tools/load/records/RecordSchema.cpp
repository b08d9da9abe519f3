/*
 * Builds the JSON object for each kind of record from typed values. Each builder starts with Head
 * and adds its own fields, with PutName and PutImage for parts that several kinds share. Json
 * keeps insertion order, so the order of the assignments is the order of the fields in the log
 * line.
 */
#include "records/RecordSchema.h"

#include <cmath>

namespace norvell::load::record {

namespace {

// The fields every record starts with, after its time and kind.
Json Head(const RunFacts& run, const char* kind, Time at)
{
    Json record;
    record["time"] = LocalTimeIso(at);
    record["record"] = kind;
    record["station"] = run.Station;
    record["operator"] = run.Operator;
    record["run"] = run.Run;
    record["loader"] = run.Loader;
    return record;
}

// A name as text, and where it is not UTF-8 its exact bytes beside it.
void PutName(Json& record, const std::string& key, const std::string& name)
{
    record[key] = name;
    // JsonLine replaces bad bytes when it writes the line, so the name can then be restored only
    // from the hex: port gets port_hex beside it.
    if (!IsUtf8(name))
        record[key + "_hex"] = HexBytes(name);
}

void PutImage(Json& record, const RunFacts& run)
{
    PutName(record, "image", run.Image);
    record["sha256"] = run.Sha256;
}

double Milliseconds(double seconds)
{
    // Still seconds, kept to three decimals: 1.23456 becomes 1235 / 1000 = 1.235.
    return std::round(seconds * 1000) / 1000;
}

}  // namespace

int CodeOf(const AttemptEnd& end)
{
    // A Code that comes with another ending is left out, so a nonzero code in a box's record
    // points to a port fault.
    return end.Kind == Ending::PortFault ? end.Code : 0;
}

Json RunStart(const RunFacts& run, Time at)
{
    Json record = Head(run, "run-start", at);
    PutImage(record, run);
    record["size"] = run.Size;
    record["baud"] = run.Baud;
    record["ports"] = run.Ports;
    return record;
}

Json Box(const RunFacts& run, const std::string& port, const AttemptTold& told)
{
    const Attempt& a = told.Account;
    // The record carries the time the attempt ended, not the time it is built.
    Json record = Head(run, "box", a.At);
    record["seq"] = told.Seq;
    PutName(record, "port", port);
    record["adapter"] = told.Adapter;
    record["baud"] = run.Baud;
    PutImage(record, run);
    record["bytes"] = a.Bytes;
    record["offset"] = a.Furthest;
    record["wait_seconds"] = Milliseconds(a.WaitSeconds);
    record["load_seconds"] = Milliseconds(a.LoadSeconds);
    // A time-out gives "timed-out" here with code 0 below, not the exit code 5.
    record["result"] = ResultName(a.End.Kind);
    record["code"] = CodeOf(a.End);
    record["message"] = a.End.Text;
    // A port that went away says so in a field of its own, after the message, and so
    // does a port that came back on another adapter.
    std::string detail = ExitCodeOf(a.End.Kind) != Success ? a.End.Detail : std::string();
    // An adapter's change is told whatever the result, so a box that passed can carry it. With a
    // fault's detail it comes first: "adapter changed: ...; the port went away: PATH".
    if (!told.AdapterChange.empty())
        detail = detail.empty() ? told.AdapterChange : told.AdapterChange + "; " + detail;
    if (!detail.empty())
        record["detail"] = detail;
    return record;
}

Json PortStop(const RunFacts& run, const std::string& port, const PortLimits::Reached& limit, const PortCounts& counts, Time at)
{
    Json record = Head(run, "port-stop", at);
    PutName(record, "port", port);
    record["limit"] = limit.Option;
    record["stopped_by"] = limit.Reason;
    record["passed"] = counts.Passed;
    record["failed"] = counts.Failed;
    record["abandoned"] = counts.Abandoned;
    record["end_only"] = counts.EndOnly;
    return record;
}

Json Hook(const RunFacts& run, const std::string& port, int seq, const HookEnd& end, const HookVerdict& verdict, double seconds, Time at)
{
    Json record = Head(run, "hook", at);
    record["seq"] = seq;
    PutName(record, "port", port);
    record["result"] = verdict.Result;
    // At most one of the two fields is set; for an end of another kind both are left out, and
    // result and message tell it.
    if (end.What == HookEnd::Kind::Exited)
        record["exit_status"] = end.Code;
    else if (end.What == HookEnd::Kind::Signalled)
        record["signal"] = end.Code;
    record["seconds"] = Milliseconds(seconds);
    record["message"] = verdict.Words;
    return record;
}

Json ImageChanged(const RunFacts& run, const std::string& message, Time at)
{
    Json record = Head(run, "image-changed", at);
    PutImage(record, run);
    record["message"] = message;
    return record;
}

Json RunStop(const RunFacts& run, const PortCounts& counts, int code, Time at)
{
    Json record = Head(run, "run-stop", at);
    record["passed"] = counts.Passed;
    record["failed"] = counts.Failed;
    record["abandoned"] = counts.Abandoned;
    record["end_only"] = counts.EndOnly;
    // The status passed in for the whole run, unlike a box's code, which is a port fault's system
    // error.
    record["code"] = code;
    return record;
}

}  // namespace norvell::load::record
