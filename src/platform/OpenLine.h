#pragma once

#include <asio/io_context.hpp>
#include <atomic>
#include <memory>
#include <string>

#include "platform/Line.h"

namespace norvell::line {

// Opens the line that deviceName leads to at baud: a network port for rfc2217://
// and socket:// names, else the serial device. Raises ECommError with the port's
// texts (and a detail line where the system says more); a network port that is
// still being reached gives up within a few milliseconds once abandon is set.
std::shared_ptr<Line> OpenLineFor(asio::io_context& context, const std::string& deviceName, int baud,
                                  const std::atomic<bool>& abandon);

}  // namespace norvell::line
