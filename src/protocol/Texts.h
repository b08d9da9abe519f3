#pragma once

// The English texts of the protocol, the serial port and the window's checks, byte
// for byte as the operator and the scripts see them. The window's Arabic texts
// live with the window.

namespace norvell {

// Status line.
inline constexpr const char* StatusStartDownloading = "Start Downloading...";
inline constexpr const char* StatusStartRequest = "Receive Start Request...";
inline constexpr const char* StatusDataRequest = "Receive Data Request...";
inline constexpr const char* StatusEndRequest = "Receive End Request...";
inline constexpr const char* StatusSendData = "Send Data...";

// How a session ends.
inline constexpr const char* MsgSuccess = "Success downloading!";
inline constexpr const char* MsgFileSizeOver = "Error: File size over";
inline constexpr const char* MsgCantSendData = "Error: Can't send data";
inline constexpr const char* MsgInvalidData = "Error: Receive Data is invalid";
// Ours: the protocol would send the clock stamp and report a half-rewritten load a success.
inline constexpr const char* MsgImageChanged = "Error: File changed during downloading";

// The serial port's errors; ECommError appends " (Error: N) ".
inline constexpr const char* CommAlreadyOpen = "Port already assigned (open)";
inline constexpr const char* CommAccessError = "Error accessing Communication port..\rPlease check your Comm. port.";
inline constexpr const char* CommInvalidHandle = "Invalid device handle, access denied";
inline constexpr const char* CommDcbError = "Error updating DataControlBlock";
inline constexpr const char* CommWriteError = "Write error";
inline constexpr const char* CommReadError = "Read error";
// A line of its own after a read or write error whose device is gone, with its path.
inline constexpr const char* PortWentAway = "the port went away";

// The window's checks before a start, and Stop's question.
inline constexpr const char* MsgSelectFile = "Select a downloading file.";
inline constexpr const char* MsgFileMissing = "Can't find a this file!";
inline constexpr const char* MsgCancelDownloading = "Cancel downloading?";

}  // namespace norvell
