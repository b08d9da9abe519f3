#pragma once

#include <string>

#include "station/Station.h"

namespace norvell::load {

// A station's last words: a line per port with its counts (and why it stopped, or
// what ended it), the image's line again, and the table on stdout. quiet: only when
// a box failed or a port could not be had.
void StationSummary(const Station& station, bool quiet, const std::string& imageLine);
// A plain run's: each port's message (quiet: only a failed one's), and a table
// when there were several ports.
void PlainSummary(const Station& station, bool quiet);

}  // namespace norvell::load
