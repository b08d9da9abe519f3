/*
 * Finds the runs in a log's tail whose last record is not a run-stop: it parses the lines forward,
 * then walks the records from the newest back and judges each run once.
 */
#include "records/UncleanEnd.h"

#include <algorithm>
#include <set>

#include "records/Json.h"

namespace norvell::load {

std::vector<UncleanRun> RunsEndedUncleanly(const std::string& tail)
{
    std::vector<Json> records;
    for (std::size_t at = 0, end; at < tail.size(); at = end + 1) {
        end = tail.find('\n', at);
        if (end == std::string::npos)
            break;  // a torn last line is no record
        // Parsing is told not to throw: a broken line gives a discarded value, which is no object
        // and is skipped.
        Json record = Json::parse(tail.begin() + static_cast<std::ptrdiff_t>(at), tail.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
        if (record.is_object() && record.value("run", "") != "")
            records.push_back(std::move(record));
    }
    // From the newest back: each run's first record seen is its last.
    std::set<std::string> seen, told;
    std::vector<UncleanRun> unclean;
    for (auto r = records.rbegin(); r != records.rend(); ++r) {
        const std::string kind = r->value("record", "");
        if (kind == "run-unclean-end")
            told.insert(r->value("ended_run", ""));
        const std::string run = r->value("run", "");
        // The insert comes first, so it runs for each record. With A run-start, A box, B
        // run-start, B is listed with run-start and A with box; A's own start is then passed over.
        if (!seen.insert(run).second || kind == "run-stop" || told.count(run) != 0)
            continue;
        unclean.push_back({run, r->value("station", ""), r->value("time", ""), kind});
    }
    std::reverse(unclean.begin(), unclean.end());
    return unclean;
}

}  // namespace norvell::load
