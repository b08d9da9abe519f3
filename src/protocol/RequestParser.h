#pragma once

#include <cstdint>
#include <functional>

#include "protocol/SessionView.h"

namespace norvell {

inline constexpr std::uint8_t Stx = 0x02;
inline constexpr std::uint8_t Etx = 0x03;

// Request codes, as the box sends them after STX.
inline constexpr std::uint16_t StartRequest = 1;  // 02 01 03
inline constexpr std::uint16_t DataRequest = 2;   // 02 02 L0 L1 O0 O1 O2 O3 03
inline constexpr std::uint16_t EndRequest = 3;    // 02 03 03

enum RxStates : std::uint16_t { WaitStx = 0, WaitCommand = 1, ReadParams = 2, WaitEtx = 3 };

inline constexpr const char* StatusStartRequest = "Receive Start Request...";
inline constexpr const char* StatusDataRequest = "Receive Data Request...";
inline constexpr const char* StatusEndRequest = "Receive End Request...";
inline constexpr const char* MsgInvalidData = "Error: Receive Data is invalid";

// Recognises the box's request frames one byte at a time. There is no checksum
// and no escaping: the six parameter bytes of a data request are taken whatever
// their values, 02 and 03 included.
class RequestParser {
public:
    RequestParser(SessionView& view, std::function<void()> stopSession);

    // 0 while no frame is complete, else the code of the frame this byte closed.
    std::uint16_t ParseByte(std::uint8_t b);
    // Back to waiting for STX; only a new session does this.
    void Reset();

    std::uint16_t RxState = WaitStx;
    std::uint16_t PendingRequest = 0;
    std::int32_t ParamIndex = 0;
    std::uint16_t BlockLength = 0;
    std::uint32_t BlockOffset = 0;

private:
    SessionView& View;
    std::function<void()> StopSession;
};

}  // namespace norvell
