#pragma once

// The loader's words for what the station tells: shared by every presenter.

#include <string>

#include "station/Station.h"

namespace norvell::load {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A message on one line without the blank a port error's text ends in.
std::string Words(const std::string& text);
// "[PORT] ", the port's name on one line.
std::string Prefix(const PortRun& run);
// The line after a failure's text: the session's own (a port that went away), else
// for a port error where, in the system's words, and what to do.
std::string Detail(const PortRun& run, const AttemptEnd& end);
// The failures a line counts: stopped boxes among them, as before the stop had a count of its own.
inline int ShownFailed(const PortCounts& counts) { return counts.Failed + counts.Stopped; }
// The counts beyond passed and failed, where there are any: ", 2 abandoned, 1 end-only".
std::string OtherCounts(const PortCounts& counts);
// A port's own fault, as opposed to a signal: a port or an image that could not be had.
bool EndedByFault(const PortRun& run);
// A station's attempt, in its line, the detail line after it, and for a failed box the
// operator's next step.
std::string AttemptLines(const PortRun& run, const AttemptTold& told, const PortCounts& counts);
// A station's port missing at the start: its error once, and the detail line.
std::string NoBoxLines(const PortRun& run, const AttemptTold& told);

}  // namespace norvell::load
