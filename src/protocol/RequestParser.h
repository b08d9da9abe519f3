#pragma once

#include <cstdint>

namespace norvell {

inline constexpr std::uint8_t Stx = 0x02;
inline constexpr std::uint8_t Etx = 0x03;

// Request codes, as the box sends them after STX.
inline constexpr std::uint16_t StartRequest = 1;  // 02 01 03
inline constexpr std::uint16_t DataRequest = 2;   // 02 02 L0 L1 O0 O1 O2 O3 03
inline constexpr std::uint16_t EndRequest = 3;    // 02 03 03

enum RxStates : std::uint16_t { WaitStx = 0, WaitCommand = 1, ReadParams = 2, WaitEtx = 3 };

// What one byte told the parser.
struct ParsedByte {
    enum Kind {
        Nothing,  // no frame complete yet
        Command,  // a request's code byte: Code names the request being read
        Request,  // a whole frame: Code, and for a data request BlockLength and BlockOffset
        Invalid,  // a frame not closed by ETX: the parser stays in WaitEtx until Reset
    };
    Kind What = Nothing;
    std::uint16_t Code = 0;
    std::uint16_t BlockLength = 0;
    std::uint32_t BlockOffset = 0;
};

// Recognises the box's request frames one byte at a time. There is no checksum
// and no escaping: the six parameter bytes of a data request are taken whatever
// their values, 02 and 03 included. It shows nothing and stops nothing: its caller
// acts on what each byte made of the frame.
class RequestParser {
public:
    ParsedByte ParseByte(std::uint8_t b);
    // Back to waiting for STX; only a new session does this.
    void Reset();

    std::uint16_t RxState() const { return State; }
    std::uint16_t PendingRequest() const { return Pending; }
    std::int32_t ParamIndex() const { return Index; }

private:
    std::uint16_t State = WaitStx;
    std::uint16_t Pending = 0;
    std::int32_t Index = 0;
    std::uint16_t Length = 0;
    std::uint32_t Offset = 0;
};

}  // namespace norvell
