// Drives the real parser and session with arbitrary box byte streams, split into
// arbitrary notifications, and compares everything they do with a small model of
// the box's side written here, after every notification.
//
// Input: 3 bytes of image size (up to 1 MiB), then notifications, each a length
// byte (0 restarts the session when it has ended) followed by that many bytes.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "protocol/ClockStamp.h"
#include "protocol/DownloadSession.h"

using namespace norvell;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The step of 31 is odd, so the values repeat only after 256 bytes: offset 8 gives 255 and offset
// 9 gives 30. A block read from a slightly wrong offset therefore differs from the model's.
std::uint8_t ImageByte(std::int64_t i) { return static_cast<std::uint8_t>(i * 31 + 7); }

class MemoryImage : public ImageFile {
public:
    void Open(const std::string&) override { IsOpen = true; }
    void Close() override { IsOpen = false; }
    std::int64_t Size() override { return FileSize; }
    // Reading past the end throws instead of filling part of the buffer; an empty read at the very
    // end passes.
    void ReadAt(std::int64_t offset, std::uint8_t* buffer, std::size_t count) override
    {
        CHECK(IsOpen);
        if (offset < 0 || offset + static_cast<std::int64_t>(count) > FileSize)
            throw EInOutError(ReadBeyondEndOfFile);
        for (std::size_t i = 0; i < count; ++i)
            buffer[i] = ImageByte(offset + static_cast<std::int64_t>(i));
    }
    std::int64_t FileSize = 0;
    bool IsOpen = false;
};

class MemoryPort : public PortWriter {
public:
    void Open() override { IsOpen = true; }
    void Close() override { IsOpen = false; }
    // Takes the whole buffer at once, so Written is the exact order of everything sent, across
    // restarts too.
    int Write(const std::uint8_t* buffer, int count) override
    {
        CHECK(IsOpen);  // nothing is written after the session has ended
        CHECK(count > 0);
        Written.insert(Written.end(), buffer, buffer + count);
        return count;
    }
    bool IsOpen = false;
    Bytes Written;
};

class CountingView : public SessionView {
public:
    void SetStatus(const std::string&) override {}
    void ShowProgress(int percent) override { CHECK(percent >= 0 && percent <= 100); }
    void SetControls(bool idle) override
    {
        if (idle)
            Stops++;
    }
    // Allows one end for each change to idle. The first end needs Stops 0 and sets StopsAtEnd to
    // 1; a second end before SetControls(true) finds 0 against 1 and aborts, as does an end that
    // comes after the idle call.
    void SessionEnded(const SessionOutcome& outcome) override
    {
        CHECK(Stops == StopsAtEnd);  // one end per session, and before it goes idle
        StopsAtEnd = Stops + 1;
        // The model has no operator's stop, so only ends with a text are compared.
        if (outcome.Kind != OutcomeKind::Stopped)
            Boxes.push_back(outcome.Text);
    }
    int StopsAtEnd = 0;
    int Stops = 0;
    std::vector<std::string> Boxes;
};

class FixedClock : public Clock {
public:
    // Must stay equal to the date and time written out in Model::Frame, or every stamp differs.
    LocalDateTime LocalNow() override { return {{2030, 6, 15}, {12, 34, 56}}; }
};

// What the session must do, derived from the box's side of the protocol.
class Model {
public:
    explicit Model(std::int64_t size) : Size(size) {}

    // Expected and Boxes are kept, because the port and the view also collect over all sessions of
    // a run.
    void Start()
    {
        Active = true;
        Started = false;
        State = 0;
    }

    void Feed(std::uint8_t b)
    {
        // Bytes after the one that ended the session are dropped, even within the same
        // notification.
        if (!Active)
            return;
        switch (State) {
        case 0:
            if (b == 0x02)
                State = 1;
            break;
        case 1:
            // Any other byte is skipped without an error and the wait for a code goes on.
            if (b >= 1 && b <= 3) {
                Code = b;
                Params = 0;
                // Only code 2 carries parameters; 1 and 3 go straight to the closing 0x03.
                State = b == 2 ? 2 : 3;
            }
            break;
        case 2:
            Param[Params++] = b;
            if (Params == 6)
                State = 3;
            break;
        case 3:
            if (b != 0x03) {
                End("Error: Receive Data is invalid");
                break;
            }
            State = 0;
            Frame();
            break;
        }
    }

    bool Active = false;
    Bytes Expected;
    std::vector<std::string> Boxes;

private:
    void Frame()
    {
        if (Code == 1) {
            Expected.insert(Expected.end(), {0x02, 0x01, 0x0A, 0x03});
            Started = true;
        } else if (Code == 2) {
            // A block request before the first start request is ignored, and the session stays
            // active.
            if (!Started)
                return;
            const std::int64_t len = Param[0] | (Param[1] << 8);
            // Little-endian; the top byte is widened before its shift, so 0x80 there gives
            // 2147483648 and not a negative offset.
            const std::int64_t off = static_cast<std::int64_t>(Param[2] | (Param[3] << 8) | (Param[4] << 16)) | (std::int64_t{Param[5]} << 24);
            // Tested before the length limit, and the order decides the text: with 40000 bytes,
            // length 32771 at offset 0 is "Can't send data", but at offset 10000 it is "File size
            // over".
            if (off + len > Size)
                return End("Error: File size over");
            if (len > 32770)
                return End("Error: Can't send data");
            for (std::int64_t i = 0; i < len; ++i)
                Expected.push_back(ImageByte(off + i));
        } else {
            // Needs no earlier start request: code 3 alone ends the session with success.
            const ClockStampBytes stamp = ClockStamp(CalendarDate{2030, 6, 15}, TimeOfDay{12, 34, 56});
            Expected.insert(Expected.end(), stamp.begin(), stamp.end());
            End("Success downloading!");
        }
    }

    void End(const char* box)
    {
        Boxes.push_back(box);
        Active = false;
    }

    std::int64_t Size;
    bool Started = false;
    int State = 0;
    int Code = 0;
    int Params = 0;
    std::uint8_t Param[6] = {};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    MemoryImage image;
    // Twenty bits, low byte first: 34 12 F5 gives 0x51234, which is 332340 bytes.
    image.FileSize = data[0] | (data[1] << 8) | ((data[2] & 0x0F) << 16);
    MemoryPort port;
    CountingView view;
    FixedClock clock;
    // Declared after the objects it is given, so it is destroyed before them.
    DownloadSession session(port, view, image, clock);
    Model model(image.FileSize);

    session.SetFileName("image");
    session.StartSession();
    model.Start();
    for (std::size_t i = 3; i < size;) {
        const std::size_t length = data[i++];
        // A length beyond the input is cut to what is left; as the last byte it counts as 0.
        const std::size_t n = std::min(length, size - i);
        if (n == 0) {
            if (!session.Active()) {
                session.StartSession();
                model.Start();
            }
            continue;
        }
        const int stopsBefore = view.Stops;
        const std::size_t boxesBefore = view.Boxes.size();
        // The model takes single bytes while the session gets the whole piece, so the result must
        // not depend on how the stream is cut.
        for (std::size_t k = 0; k < n; ++k)
            model.Feed(data[i + k]);
        if (session.Active())
            session.CommRxChar(std::span<const std::uint8_t>(data + i, n));
        i += n;

        CHECK(port.Written == model.Expected);
        CHECK(view.Boxes == model.Boxes);
        CHECK(session.Active() == model.Active);
        // Port and image are open exactly while the session is active, which also covers their
        // release after an error.
        CHECK(session.Active() == port.IsOpen && session.Active() == image.IsOpen);
        // Each box ends the session.
        CHECK(view.Boxes.size() - boxesBefore <= 1);
        if (view.Boxes.size() > boxesBefore)
            CHECK(view.Stops > stopsBefore);
        CHECK(session.Parser().RxState() <= WaitEtx);
        CHECK(session.Parser().ParamIndex() >= 0 && session.Parser().ParamIndex() <= 6);
    }
    return 0;
}
