#include "protocol/DownloadSession.h"

#include <algorithm>
#include <cstdio>

#include "Unit1.h"

namespace norvell {

int ProgressPercent(std::int64_t pos, std::int64_t size)
{
    if (size <= 0 || pos >= size)
        return 100;
    return static_cast<int>(pos * 100 / size);
}

DownloadSession::DownloadSession(PortWriter& port, SessionView& view, ImageFile& image, Clock& clock)
    : Parser(view, [this] { StopSession(); }),
      Port(port),
      View(view),
      Image(image),
      LocalClock(clock),
      Block(new std::uint8_t[MaxBlockLength])
{
}

void DownloadSession::StartSession()
{
    // Read-only and shared: a loader never holds an image open for writing.
    Image.Open(FileName);
    try {
        FileSize = Image.Size();
        Parser.Reset();
        Started = false;
        StopRequested.store(false, std::memory_order_relaxed);
        Port.Open();
        Chunk = std::max(1, Port.WriteChunk());
    } catch (...) {
        Image.Close();
        throw;
    }
    View.SetControls(false);
    View.SetStatus(StatusStartDownloading);
    FileOpen = true;
    PortOpen = true;
}

// A session stopped from outside drops what the port still holds for the box: the
// rest of a block, which on a pseudo-terminal sits whole in the driver. One that
// ends by itself keeps its last reply (the clock stamp) on its way.
void DownloadSession::StopSession()
{
    // Decided before the view hears that the session is idle: a front end that then
    // stops everything must not drop the clock stamp still on its way.
    const bool stopped = StopPending();
    View.SetControls(true);
    Progress(0);
    if (PortOpen && stopped)
        Port.Purge();
    if (PortOpen)
        Port.Close();
    if (FileOpen)
        Image.Close();
    FileOpen = false;
    PortOpen = false;
}

void DownloadSession::CommRxChar(int count)
{
    std::uint8_t buffer[RxBufferSize];
    try {
        // More than the buffer holds is read in further rounds: every byte
        // reaches the parser once, in order.
        while (count > 0 && Active()) {
            const int got = Port.Read(buffer, std::min(count, RxBufferSize));
            if (got <= 0)
                break;
            count -= got;
            // A byte whose handling ended the session drops the rest of the batch.
            for (int i = 0; i < got && Active(); ++i) {
                if (StopPending()) {
                    StopSession();
                    return;
                }
                const std::uint16_t code = Parser.ParseByte(buffer[i]);
                if (code == 0)
                    continue;
                if (OnRequest)
                    OnRequest();
                HandleRequest(code);
            }
        }
    } catch (const std::exception& e) {
        Fail(e.what());
    }
}

void DownloadSession::CommFailed(const std::string& text)
{
    if (Active())
        Fail(text);
}

void DownloadSession::Fail(const std::string& text)
{
    View.MessageDlg(text, MsgKind::Error, MsgButtons::Yes);
    StopSession();
}

void DownloadSession::HandleRequest(std::uint16_t code)
{
    if (OnTrace)
        TraceRequest(code);
    switch (code) {
    case StartRequest:
        Port.Write(StartReply.data(), static_cast<int>(StartReply.size()));
        TraceReply(StartReply.size());
        if (!Started)
            Progress(0);
        Started = true;
        break;
    case DataRequest: {
        if (!Started)
            return;  // the box must start again; no reply, no message
        const std::int64_t end = std::int64_t{Parser.BlockOffset} + Parser.BlockLength;
        if (end > FileSize) {
            Fail(MsgFileSizeOver);
            return;
        }
        const std::int32_t result = SendBlock();
        if (result == BlockCancelled)
            StopSession();
        else if (result != BlockSent)
            Fail(MsgCantSendData);
        break;
    }
    case EndRequest:
        // Rewritten in place, the image may have reached the box half old, half new.
        // Found before the clock stamp, so the box does not take the load as done either.
        if (FileOpen && Image.Changed()) {
            Fail(MsgImageChanged);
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
        View.MessageDlg(MsgSuccess, MsgKind::Information, MsgButtons::Yes);
        StopSession();
        break;
    default:
        break;
    }
}

std::int32_t DownloadSession::SendBlock()
{
    if (Parser.BlockLength > MaxBlockLength)
        return BlockTooLong;
    const std::size_t length = Parser.BlockLength;
    // Positions kept in 64 bits: the 32-bit offset may wrap past a 4 GiB file's 2^32.
    std::int64_t pos = Parser.BlockOffset;
    Image.ReadAt(pos, Block.get(), length);
    Progress(ProgressPercent(pos, FileSize));
    for (std::size_t done = 0; done < length;) {
        if (StopPending())
            return BlockCancelled;
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(Chunk), length - done));
        Port.Write(Block.get() + done, n);
        done += n;
        pos += n;
        Parser.BlockOffset += static_cast<std::uint32_t>(n);
        Progress(ProgressPercent(pos, FileSize));
    }
    TraceReply(length);
    View.SetStatus(StatusSendData);
    return BlockSent;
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
        const std::uint16_t len = Parser.BlockLength;
        const std::uint32_t off = Parser.BlockOffset;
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
        line += " data length " + std::to_string(Parser.BlockLength) + " offset " + std::to_string(Parser.BlockOffset);
    OnTrace(line);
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
