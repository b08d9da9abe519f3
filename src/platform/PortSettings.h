#pragma once

// The serial port's fixed settings and texts, for the files beneath TComm and for
// the front ends, none of which needs the port class or Asio for them.

#include <cstdint>

#include "protocol/PortWriter.h"  // ECommError
#include "protocol/Texts.h"        // the port's error texts

namespace norvell {

// The operator's four fixed ports; "Com1".."Com4" name the system's first four serial ports.
inline constexpr const char* PortNames[] = {"Com1", "Com2", "Com3", "Com4"};
inline constexpr const char* DefaultPortName = "Com1";

// The line speeds the loader offers, fastest first: the settings dialog's list order.
inline constexpr std::int32_t BaudRates[] = {115200, 57600, 38400, 19200, 9600};
inline constexpr std::int32_t DefaultBaudRate = 115200;

// A write the line takes nothing of for this long gives up; no error.
inline constexpr int WriteTimeoutMs = 1000;
// Longest single wait, so an abort is seen promptly.
inline constexpr int WaitSliceMs = 20;
// Bytes allowed in the driver's output queue ahead of the wire on a real line.
inline constexpr int OutputQueueLimit = 512;
// The driver's read buffer: whatever has arrived, up to this, per notification.
inline constexpr int ReadBufSize = 4096;

}  // namespace norvell
