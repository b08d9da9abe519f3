#include "protocol/RequestParser.h"

#include <utility>

namespace norvell {

RequestParser::RequestParser(SessionView& view, std::function<void()> stopSession)
    : View(view), StopSession(std::move(stopSession))
{
}

void RequestParser::Reset()
{
    RxState = WaitStx;
    ParamIndex = 0;
}

std::uint16_t RequestParser::ParseByte(std::uint8_t b)
{
    switch (RxState) {
    case WaitStx:
        if (b == Stx)
            RxState = WaitCommand;
        break;
    case WaitCommand:
        // Status is set at the command byte so the operator sees what the box
        // is asking for even before its frame is complete.
        if (b == StartRequest) {
            PendingRequest = StartRequest;
            View.SetStatus(StatusStartRequest);
            RxState = WaitEtx;
        } else if (b == DataRequest) {
            PendingRequest = DataRequest;
            ParamIndex = 0;
            View.SetStatus(StatusDataRequest);
            RxState = ReadParams;
        } else if (b == EndRequest) {
            PendingRequest = EndRequest;
            View.SetStatus(StatusEndRequest);
            RxState = WaitEtx;
        }
        break;
    case ReadParams:
        switch (ParamIndex) {
        case 0: BlockLength = b; break;
        case 1: BlockLength = static_cast<std::uint16_t>(BlockLength | (b << 8)); break;
        case 2: BlockOffset = b; break;
        case 3: BlockOffset |= static_cast<std::uint32_t>(b) << 8; break;
        case 4: BlockOffset |= static_cast<std::uint32_t>(b) << 16; break;
        case 5:
            BlockOffset |= static_cast<std::uint32_t>(b) << 24;
            RxState = WaitEtx;
            break;
        default: break;
        }
        ++ParamIndex;
        break;
    case WaitEtx:
        if (b == Etx) {
            RxState = WaitStx;
            return PendingRequest;
        }
        // The state stays WaitEtx; the next session resets it.
        View.MessageDlg(MsgInvalidData, MsgKind::Error, MsgButtons::Yes);
        StopSession();
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace norvell
