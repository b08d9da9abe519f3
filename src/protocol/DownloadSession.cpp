#include "protocol/DownloadSession.h"

#include <algorithm>
#include <cstdio>

#include "protocol/ClockStamp.h"

namespace norvell {

int ProgressPercent(std::int64_t pos, std::int64_t size)
{
    if (size <= 0)
        return 0;
    if (pos >= size)
        return 100;
    return static_cast<int>(pos * 100 / size);
}

DownloadSession::DownloadSession(PortWriter& port, SessionView& view, ImageFile& image, Clock& clock)
    : Port(port),
      View(view),
      Image(image),
      LocalClock(clock),
      Block(new std::uint8_t[MaxBlockLength])
{
}

void DownloadSession::StartSession()
{
    // Read-only and shared: a loader never holds an image open for writing.
    Image.Open(Current.FileName);
    try {
        Current.FileSize = Image.Size();
        Frames.Reset();
        Current.Started = false;
        Served = false;
        StartSeen.store(false, std::memory_order_relaxed);
        Furthest.store(0, std::memory_order_relaxed);
        StopRequested.store(false, std::memory_order_relaxed);
        Port.Open();
        Chunk = std::max(1, Port.WriteChunk());
    } catch (...) {
        Image.Close();
        throw;
    }
    View.SetControls(false);
    View.SetStatus(StatusStartDownloading);
    Current.FileOpen = true;
    Current.PortOpen = true;
}

void DownloadSession::StopSession()
{
    if (Active())
        End({OutcomeKind::Stopped, 0, {}});
    else
        Close();
}

void DownloadSession::End(const SessionOutcome& outcome)
{
    View.SessionEnded(outcome);
    Close();
}

// A session stopped from outside drops what the port still holds for the box: the
// rest of a block, which on a pseudo-terminal sits whole in the driver. One that
// ends by itself keeps its last reply (the clock stamp) on its way.
void DownloadSession::Close()
{
    // Decided before the view hears that the session is idle: a front end that then
    // stops everything must not drop the clock stamp still on its way.
    const bool stopped = StopPending();
    View.SetControls(true);
    Progress(0);
    if (Current.PortOpen && stopped)
        Port.Purge();
    if (Current.PortOpen)
        Port.Close();
    if (Current.FileOpen)
        Image.Close();
    Current.FileOpen = false;
    Current.PortOpen = false;
}

void DownloadSession::CommRxChar(std::span<const std::uint8_t> bytes)
{
    if (OnTrace)
        TraceRead(bytes);
    try {
        // A byte whose handling ended the session drops the rest of the batch.
        for (std::size_t i = 0; i < bytes.size() && Active(); ++i) {
            if (StopPending()) {
                StopSession();
                return;
            }
            const ParsedByte seen = Frames.ParseByte(bytes[i]);
            switch (seen.What) {
            case ParsedByte::Nothing:
                break;
            case ParsedByte::Command:
                View.SetStatus(seen.Code == StartRequest ? StatusStartRequest
                               : seen.Code == DataRequest ? StatusDataRequest
                                                          : StatusEndRequest);
                break;
            case ParsedByte::Request:
                if (seen.Code == DataRequest) {
                    Current.BlockLength = seen.BlockLength;
                    Current.BlockOffset = seen.BlockOffset;
                }
                if (OnRequest)
                    OnRequest();
                HandleRequest(seen.Code);
                break;
            case ParsedByte::Invalid:
                End({OutcomeKind::ProtocolFault, 0, MsgInvalidData});
                break;
            }
        }
    } catch (const ECommError& e) {
        End({OutcomeKind::PortFault, e.Code, e.what(), e.Detail, e.Step});
    } catch (const EInOutError& e) {
        End({OutcomeKind::FileFault, e.ErrorCode, e.what()});
    } catch (const std::exception& e) {
        // Nothing but the image's reading raises anything else here.
        End({OutcomeKind::FileFault, 0, e.what()});
    }
}

void DownloadSession::CommFailed(const ECommError& failure)
{
    if (Active())
        End({OutcomeKind::PortFault, failure.Code, failure.what(), failure.Detail, failure.Step});
}

void DownloadSession::HandleRequest(std::uint16_t code)
{
    if (OnTrace)
        TraceRequest(code);
    switch (code) {
    case StartRequest:
        if (OnAttempt && (!Current.Started || Served)) {
            OnAttempt(Current.Started, Furthest.load(std::memory_order_relaxed));
            Furthest.store(0, std::memory_order_relaxed);
        }
        // The box came, and is told as one that failed: it gets no reply, so it takes
        // nothing of an image that may be given to none.
        if (const std::string why = Image.Unservable(); !why.empty()) {
            Current.Started = true;
            StartSeen.store(true, std::memory_order_relaxed);
            End({OutcomeKind::FileFault, 0, why});
            return;
        }
        Served = false;
        Port.Write(StartReply.data(), static_cast<int>(StartReply.size()));
        TraceReply(StartReply.size());
        if (!Current.Started)
            Progress(0);
        Current.Started = true;
        StartSeen.store(true, std::memory_order_relaxed);
        break;
    case DataRequest: {
        if (!Current.Started)
            return;  // the box must start again; no reply, no message
        const std::int64_t end = std::int64_t{Current.BlockOffset} + Current.BlockLength;
        if (end > Current.FileSize) {
            End({OutcomeKind::ProtocolFault, 0, MsgFileSizeOver});
            return;
        }
        switch (SendBlock()) {
        case BlockResult::Sent: break;
        case BlockResult::Cancelled: StopSession(); break;
        case BlockResult::TooLong: End({OutcomeKind::ProtocolFault, 0, MsgCantSendData}); break;
        }
        break;
    }
    case EndRequest:
        // Rewritten in place, the image may have reached the box half old, half new.
        // Found before the clock stamp, so the box does not take the load as done either.
        if (Current.FileOpen && Image.Changed()) {
            End({OutcomeKind::FileFault, 0, MsgImageChanged});
            return;
        }
        SendClockStamp();
        // A box that stopped reading has not got its image: no success before the line took all.
        Port.Flush();
        if (StopPending()) {
            StopSession();
            return;
        }
        Progress(100);
        End({OutcomeKind::Success, 0, MsgSuccess});
        break;
    default:
        break;
    }
}

BlockResult DownloadSession::SendBlock()
{
    if (Current.BlockLength > MaxBlockLength)
        return BlockResult::TooLong;
    const std::size_t length = Current.BlockLength;
    // Positions kept in 64 bits: the 32-bit offset may wrap past a 4 GiB file's 2^32.
    std::int64_t pos = Current.BlockOffset;
    Image.ReadAt(pos, Block.get(), length);
    Progress(ProgressPercent(pos, Current.FileSize));
    for (std::size_t done = 0; done < length;) {
        if (StopPending())
            return BlockResult::Cancelled;
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(Chunk), length - done));
        Port.Write(Block.get() + done, n);
        done += n;
        pos += n;
        Current.BlockOffset += static_cast<std::uint32_t>(n);
        Progress(ProgressPercent(pos, Current.FileSize));
    }
    TraceReply(length);
    Served = true;
    Furthest.store(std::max(Furthest.load(std::memory_order_relaxed), pos), std::memory_order_relaxed);
    View.SetStatus(StatusSendData);
    return BlockResult::Sent;
}

void DownloadSession::SendClockStamp()
{
    const ClockStampBytes stamp = ClockStamp(LocalClock);
    Port.Write(stamp.data(), static_cast<int>(stamp.size()));
    TraceReply(stamp.size());
}

void DownloadSession::TraceRequest(std::uint16_t code) const
{
    static const char* digits = "0123456789ABCDEF";
    std::uint8_t frame[9];
    std::size_t size = 0;
    frame[size++] = Stx;
    frame[size++] = static_cast<std::uint8_t>(code);
    if (code == DataRequest) {
        const std::uint16_t len = Current.BlockLength;
        const std::uint32_t off = Current.BlockOffset;
        for (std::uint8_t b : {static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(off),
                               static_cast<std::uint8_t>(off >> 8), static_cast<std::uint8_t>(off >> 16), static_cast<std::uint8_t>(off >> 24)})
            frame[size++] = b;
    }
    frame[size++] = Etx;
    std::string line = "-> ";
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = frame[i];
        line += digits[b >> 4];
        line += digits[b & 15];
        line += ' ';
    }
    if (code == StartRequest)
        line += " start";
    else if (code == EndRequest)
        line += " end";
    else
        line += " data length " + std::to_string(Current.BlockLength) + " offset " + std::to_string(Current.BlockOffset);
    OnTrace(line);
}

// One read as it came, and what the parser makes of it, told before it is acted on:
// a copy of the parser looks ahead.
void DownloadSession::TraceRead(std::span<const std::uint8_t> bytes) const
{
    static const char* digits = "0123456789ABCDEF";
    constexpr std::size_t shown = 48;
    RequestParser ahead = Frames;
    int frames = 0, noise = 0;
    bool invalid = false;
    for (const std::uint8_t b : bytes) {
        const bool between = ahead.RxState() == WaitStx;
        const ParsedByte seen = ahead.ParseByte(b);
        if (seen.What == ParsedByte::Invalid) {
            invalid = true;
            break;
        }
        if (seen.What == ParsedByte::Request)
            ++frames;
        else if (between && ahead.RxState() == WaitStx)
            ++noise;
    }
    std::string line = "rx " + std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte:" : " bytes:");
    for (std::size_t i = 0; i < bytes.size() && i < shown; ++i) {
        line += ' ';
        line += digits[bytes[i] >> 4];
        line += digits[bytes[i] & 15];
    }
    if (bytes.size() > shown)
        line += " ...";
    std::string verdict;
    const auto add = [&verdict](const std::string& word) { verdict += (verdict.empty() ? "" : ", ") + word; };
    if (frames > 0)
        add(frames == 1 ? "frame" : std::to_string(frames) + " frames");
    if (noise > 0)
        add("noise");
    if (invalid)
        add("invalid");
    else if (ahead.RxState() != WaitStx)
        add("frame incomplete");
    OnTrace(line + "  " + verdict);
}

void DownloadSession::TraceReply(std::size_t bytes) const
{
    if (!OnTrace)
        return;
    char line[64];
    std::snprintf(line, sizeof line, "<- %zu bytes (0x%zX)", bytes, bytes);
    OnTrace(line);
}

// Repaints cost the window far more than the comparison; only changes go out.
void DownloadSession::Progress(int percent)
{
    if (percent == ShownPercent)
        return;
    ShownPercent = percent;
    View.ShowProgress(percent);
}

}  // namespace norvell
