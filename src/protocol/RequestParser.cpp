#include "protocol/RequestParser.h"

namespace norvell {

void RequestParser::Reset()
{
    State = WaitStx;
    Index = 0;
}

ParsedByte RequestParser::ParseByte(std::uint8_t b)
{
    switch (State) {
    case WaitStx:
        if (b == Stx)
            State = WaitCommand;
        break;
    case WaitCommand:
        // Told at the command byte so the operator sees what the box is asking
        // for even before its frame is complete.
        if (b == StartRequest || b == EndRequest) {
            Pending = b;
            State = WaitEtx;
            return {ParsedByte::Command, Pending};
        }
        if (b == DataRequest) {
            Pending = DataRequest;
            Index = 0;
            State = ReadParams;
            return {ParsedByte::Command, Pending};
        }
        break;
    case ReadParams:
        switch (Index) {
        case 0: Length = b; break;
        case 1: Length = static_cast<std::uint16_t>(Length | (b << 8)); break;
        case 2: Offset = b; break;
        case 3: Offset |= static_cast<std::uint32_t>(b) << 8; break;
        case 4: Offset |= static_cast<std::uint32_t>(b) << 16; break;
        case 5:
            Offset |= static_cast<std::uint32_t>(b) << 24;
            State = WaitEtx;
            break;
        default: break;
        }
        ++Index;
        break;
    case WaitEtx:
        if (b == Etx) {
            State = WaitStx;
            if (Pending == DataRequest)
                return {ParsedByte::Request, Pending, Length, Offset};
            return {ParsedByte::Request, Pending};
        }
        // The state stays WaitEtx; the next session resets it.
        return {ParsedByte::Invalid, Pending};
    default:
        break;
    }
    return {};
}

}  // namespace norvell
