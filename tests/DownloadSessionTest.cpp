/*
 * Feeds scripted request frames to a DownloadSession and compares the bytes it writes, the
 * messages it shows and the resources it leaves open with what the script calls for. In the
 * fixture tests MakeImage writes the image and names it to the session, Start opens the session,
 * and Feed passes frames to CommRxChar, which answers through the recording port and view. The
 * order matters: the session opens the image and takes its size in StartSession, so a change made
 * to the file afterwards tests a running download. Two tables cover replies and outcomes, a third
 * covers changes of the image on disk, and the single tests cover stops, port errors, progress and
 * status. After each fixture test TearDown checks that an ended session has closed both port and
 * file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <thread>

#include "Recorders.h"
#include "TempDir.h"
#include "platform/DiskImageFile.h"
#include "protocol/DownloadSession.h"

using namespace norvell;
using namespace norvell::test;

namespace {

const Bytes kStamp = {0x02, 0x03, 0x54, 0x51, 0x09, 0x51, 0xCC, 0x03};  // 09:51:54, 31 Jan 2002
// These four bytes are the "4 +" in the byte counts further down: each start request that is
// answered puts them ahead of the image data in Port.Written.
const Bytes kStartReply = {0x02, 0x01, 0x0A, 0x03};

// A session over a recording port and view and a real image file on disk.
class SessionFixture : public testing::Test {
protected:
    void MakeImage(std::size_t size)
    {
        // The bytes stay in memory as well as on disk, so Slice can give the expected data even
        // after a test has changed or deleted the file.
        Image = RandomBytes(size, static_cast<unsigned>(size));
        WriteFile(Path, Image);
        Session.SetFileName(Path.string());
    }

    void Start()
    {
        // Clears only the log and the progress list, so what StartSession itself shows does not
        // count in later checks. Port.Written, View.Boxes and View.Outcomes keep growing over
        // several sessions of one test.
        Session.StartSession();
        View.Log.clear();
        View.Progress.clear();
    }

    // Delivers stream in notifications of at most split bytes (0: all in one).
    void Feed(const Bytes& stream, std::size_t split = 0)
    {
        // An empty stream leaves split at 0, which is harmless because the loop below then never
        // runs.
        if (split == 0)
            split = stream.size();
        // The last notification takes what is left: 7 bytes with a split of 3 arrive as 3, 3 and
        // 1. Delivery goes on even if the session ends on the way, so the rest of the stream also
        // shows that an ended session answers nothing.
        for (std::size_t i = 0; i < stream.size(); i += split) {
            const std::size_t n = std::min(split, stream.size() - i);
            Session.CommRxChar(std::span<const std::uint8_t>(stream.data() + i, n));
        }
    }

    Bytes Slice(std::size_t offset, std::size_t length) const
    {
        // There is no range check: offset + length must not pass the end of Image, or the
        // iterators are invalid.
        return Bytes(Image.begin() + offset, Image.begin() + offset + length);
    }

    void TearDown() override
    {
        // Runs after each fixture test. A test may leave its session active, and then port and
        // file may still be open; once the session has ended, both must be closed, whichever way
        // it ended.
        EXPECT_FALSE(Port.WrittenWhileClosed) << "bytes written after the port was closed";
        if (!Session.Active()) {
            EXPECT_FALSE(Port.IsOpen);
            EXPECT_FALSE(File.IsOpen());
        }
    }

    // The order of these members matters. Path is built from Dir, and Session refers to the four
    // objects above it, so it must be constructed after them and is destroyed before them. Dir
    // comes first so that it outlives the open image file.
    TempDir Dir;
    std::filesystem::path Path = Dir / "image.sdl";
    Bytes Image;
    RecordingPort Port;
    RecordingView View;
    DiskImageFile File;
    FixedClock Clock;
    DownloadSession Session{Port, View, File, Clock};
};

// One part of the expected output. Offset and length count only for a Slice; the start reply and
// the clock stamp are fixed byte strings.
struct Piece {
    enum Kind { Reply, Slice, Stamp } kind;
    std::size_t offset = 0, length = 0;
};

struct SessionCase {
    const char* name;
    std::size_t imageSize;
    Bytes stream;
    std::size_t split;  // bytes per notification, 0: one notification
    std::vector<Piece> written;
    std::vector<std::string> boxes;
    bool activeAfter;
    int lastProgress;  // -1: none shown after StartSession
    // GoogleTest finds this friend by argument-dependent lookup and prints the case's name instead
    // of dumping the whole structure.
    friend void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }
};

class SessionTable : public SessionFixture, public testing::WithParamInterface<SessionCase> {};

TEST_P(SessionTable, WritesExactRepliesAndEndsAsExpected)
{
    const SessionCase& c = GetParam();
    MakeImage(c.imageSize);
    Start();
    Feed(c.stream, c.split);

    // The pieces are joined before comparing, so the check covers content and order but not how
    // the session divided its writes. Two adjoining blocks may therefore be listed as one Img.
    Bytes expected;
    for (const Piece& p : c.written) {
        const Bytes part = p.kind == Piece::Reply ? kStartReply : p.kind == Piece::Stamp ? kStamp : Slice(p.offset, p.length);
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(Port.Written, expected);
    EXPECT_EQ(View.Boxes, c.boxes);
    EXPECT_EQ(Session.Active(), c.activeAfter);
    // When a session ends, it sets the progress back to 0, so cases that end expect 0 here, and
    // only those still active show how far the block got.
    EXPECT_EQ(View.Progress.empty() ? -1 : View.Progress.back(), c.lastProgress);
    // Each box is followed by the end of the session, never the other way round.
    if (!c.boxes.empty()) {
        const auto& log = View.Log;
        const auto box = std::find_if(log.begin(), log.end(), [](const std::string& e) { return e.rfind("box:", 0) == 0; });
        ASSERT_NE(box, log.end());
        // The search for "idle" begins at the box, so an "idle" logged only before the box would
        // fail the test.
        EXPECT_NE(std::find(box, log.end(), "idle"), log.end());
    }
}

constexpr Piece R{Piece::Reply};
constexpr Piece S{Piece::Stamp};
constexpr Piece Img(std::size_t offset, std::size_t length) { return Piece{Piece::Slice, offset, length}; }
const std::string kSuccess = "info:Success downloading!";
const std::string kSizeOver = "error:Error: File size over";
const std::string kCantSend = "error:Error: Can't send data";
const std::string kInvalid = "error:Error: Receive Data is invalid";

Bytes ManySmallBlocks()
{
    Bytes s = StartFrame();
    // Twenty blocks of 50 bytes at offsets 0, 50, up to 950 cover a 1000-byte image without gap or
    // overlap, which is why the case using them expects the single piece Img(0, 1000).
    for (std::uint32_t i = 0; i < 20; ++i)
        s = Cat({s, DataFrame(50, 50 * i)});
    return Cat({s, EndFrame()});
}

// The cases sit on both sides of each limit. In 1000 bytes, 990 + 10 just fits and 990 + 11 is
// refused. Offset 0xFFFFFFFF plus 1 would wrap to 0 in 32 bits and seem to fit, so the sum must be
// wider. A block of 32770 bytes is served and one of 32771 is refused, though the image has 40000.
// Progress is truncated: (100 + 32770) of 40000 is 82.175 %, shown as 82. A request of no data at
// the end of the image is valid and writes nothing.
INSTANTIATE_TEST_SUITE_P(
    Scripts, SessionTable,
    testing::Values(
        SessionCase{"FullDownload", 1000, Cat({StartFrame(), DataFrame(500, 0), DataFrame(500, 500), EndFrame()}), 0,
                    {R, Img(0, 500), Img(500, 500), S}, {kSuccess}, false, 0},
        SessionCase{"FullDownloadOneByteANotification", 1000, Cat({StartFrame(), DataFrame(600, 400), DataFrame(400, 0), EndFrame()}), 1,
                    {R, Img(400, 600), Img(0, 400), S}, {kSuccess}, false, 0},
        SessionCase{"NotificationOverBufferSize", 1000, ManySmallBlocks(), 0, {R, Img(0, 1000), S}, {kSuccess}, false, 0},
        SessionCase{"BlockEndingAtEof", 1000, Cat({StartFrame(), DataFrame(10, 990)}), 0, {R, Img(990, 10)}, {}, true, 100},
        SessionCase{"OneBytePastEof", 1000, Cat({StartFrame(), DataFrame(11, 990)}), 0, {R}, {kSizeOver}, false, 0},
        SessionCase{"LargestOffset", 1000, Cat({StartFrame(), DataFrame(1, 0xFFFFFFFFu)}), 0, {R}, {kSizeOver}, false, 0},
        SessionCase{"LongestBlockServed", 40000, Cat({StartFrame(), DataFrame(32770, 100)}), 0, {R, Img(100, 32770)}, {}, true, 82},
        SessionCase{"OneByteTooLong", 40000, Cat({StartFrame(), DataFrame(32771, 0)}), 0, {R}, {kCantSend}, false, 0},
        SessionCase{"DataBeforeStartIgnored", 1000, DataFrame(10, 0), 0, {}, {}, true, -1},
        SessionCase{"RepeatedStart", 1000, Cat({StartFrame(), DataFrame(500, 0), StartFrame()}), 0, {R, Img(0, 500), R}, {}, true, 50},
        SessionCase{"EndWithoutStart", 1000, EndFrame(), 0, {S}, {kSuccess}, false, 0},
        SessionCase{"BadFrameDropsRestOfBatch", 1000, Cat({StartFrame(), {0x02, 0x01, 0x04}, DataFrame(10, 0), EndFrame()}), 0,
                    {R}, {kInvalid}, false, 0},
        SessionCase{"ZeroLengthAtEnd", 1000, Cat({StartFrame(), DataFrame(0, 1000)}), 0, {R}, {}, true, 100},
        SessionCase{"EmptyImage", 0, Cat({StartFrame(), DataFrame(0, 0)}), 0, {R}, {}, true, 0},
        SessionCase{"EmptyImageEndsWithItsStamp", 0, Cat({StartFrame(), DataFrame(0, 0), EndFrame()}), 0, {R, S}, {kSuccess}, false, 0},
        SessionCase{"EmptyImageAnyByteIsPastEnd", 0, Cat({StartFrame(), DataFrame(1, 0)}), 0, {R}, {kSizeOver}, false, 0}),
    [](const testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

// The numbers show chunks of 256 bytes. The first block gives 0 and, after its 10 bytes, 1. The
// second starts at 690, so 69; after 256 bytes it is at 946, so 94; the last 54 bytes bring it to
// 100.
TEST_F(SessionFixture, ProgressFollowsTheBlockAndStatusEndsWithSendData)
{
    MakeImage(1000);
    Start();
    Feed(Cat({StartFrame(), DataFrame(10, 0), DataFrame(310, 690)}));
    // Percent of the first byte, then after each chunk; repeats are not sent.
    EXPECT_EQ(View.Progress, (std::vector<int>{0, 1, 69, 94, 100}));
    EXPECT_EQ(View.Entries("status:"), (std::vector<std::string>{"status:Receive Start Request...", "status:Receive Data Request...",
                                                                  "status:Send Data...", "status:Receive Data Request...",
                                                                  "status:Send Data..."}));
    // The offset moves on with the data sent, so after the last block it stands at the end of the
    // image and no longer at the 690 that was requested.
    EXPECT_EQ(Session.State().BlockOffset, 1000u);
}

// An empty image shows 0 % until its end request succeeds, then 100 %, as its box gets
// the clock stamp; a request of no data changes nothing on the way.
TEST_F(SessionFixture, AnEmptyImageShowsZeroUntilItsSuccess)
{
    MakeImage(0);
    Start();
    Feed(Cat({StartFrame(), DataFrame(0, 0), DataFrame(0, 0)}));
    EXPECT_EQ(std::count(View.Progress.begin(), View.Progress.end(), 100), 0) << View.Log.size();
    Feed(EndFrame());
    // Guards the index below: size() is unsigned, so subtracting 2 from a shorter list would wrap
    // to a huge number.
    ASSERT_GE(View.Progress.size(), 2u);
    // The entry before the last is the one to check, because the end of the session adds a final
    // 0.
    EXPECT_EQ(View.Progress[View.Progress.size() - 2], 100);
    EXPECT_EQ(View.Boxes, (std::vector<std::string>{kSuccess}));
    EXPECT_EQ(Port.Written, Cat({kStartReply, kStamp}));
}

TEST_F(SessionFixture, StartAndStopDriveControlsAndResources)
{
    MakeImage(100);
    // Calls StartSession directly because Start would clear the log entries that are checked next.
    Session.StartSession();
    EXPECT_EQ(View.Log, (std::vector<std::string>{"busy", "status:Start Downloading..."}));
    EXPECT_TRUE(Session.State().FileOpen && Session.State().PortOpen && Port.IsOpen && File.IsOpen());
    EXPECT_EQ(Session.State().FileSize, 100);

    View.Log.clear();
    Session.StopSession();
    // The outcome is reported before the controls go idle, and the progress is reset last.
    EXPECT_EQ(View.Log, (std::vector<std::string>{"ended:stopped", "idle", "progress:0"}));
    EXPECT_FALSE(Session.State().FileOpen || Session.State().PortOpen || Port.IsOpen || File.IsOpen());
    View.Log.clear();
    Session.StopSession();  // harmless when idle: idle again, and no second end
    EXPECT_EQ(View.Log, (std::vector<std::string>{"idle"}));
    EXPECT_FALSE(Session.Active());
}

TEST_F(SessionFixture, NewSessionStartsParserAfresh)
{
    MakeImage(100);
    Start();
    // If these bytes survived the stop, the next session would read its start frame as the
    // remaining fields of this data request and send no start reply.
    Feed({0x02, 0x02, 0x05});  // left in the middle of a frame
    Session.StopSession();
    Start();
    Feed(Cat({StartFrame(), DataFrame(5, 5)}));
    // The first session completed no frame and so wrote nothing; all of these bytes come from the
    // second one.
    EXPECT_EQ(Port.Written, Cat({kStartReply, Slice(5, 5)}));
}

TEST_F(SessionFixture, PortThatFailsToOpenLeavesNothingOpen)
{
    MakeImage(100);
    // The image is opened before the port, so when the port fails the session has to close the
    // file again. The view is told nothing, not even "busy"; the caller gets the exception.
    Port.OpenError = ECommError("Error accessing Communication port..\rPlease check your Comm. port.", 2);
    try {
        Session.StartSession();
        FAIL() << "no error raised";
    } catch (const ECommError& e) {
        // ECommError adds the error number to the text it is given, with a space after the closing
        // bracket.
        EXPECT_STREQ(e.what(), "Error accessing Communication port..\rPlease check your Comm. port. (Error: 2) ");
        EXPECT_EQ(e.Step, CommStep::Access);
    }
    EXPECT_FALSE(File.IsOpen());
    EXPECT_FALSE(Session.State().FileOpen || Session.State().PortOpen);
    EXPECT_TRUE(View.Log.empty());
}

TEST_F(SessionFixture, MissingImageRaisesFileNotFoundBeforeThePortOpens)
{
    Session.SetFileName((Dir / "gone.sdl").string());
    try {
        Session.StartSession();
        FAIL() << "no error raised";
    } catch (const EInOutError& e) {
        EXPECT_STREQ(e.what(), "File not found");
        EXPECT_EQ(e.ErrorCode, 2);
    }
    // A missing image is noticed first, so the port is not even tried.
    EXPECT_EQ(Port.Opens, 0);
}

// Errors raised while a request is handled are shown, then the session ends.
TEST_F(SessionFixture, WriteErrorMidBlockIsShownAndEndsTheSession)
{
    MakeImage(2000);
    Start();
    // The limit counts all bytes written, the start reply included. Chunks of 256 bring the total
    // to 260 and 516; a third would reach 772, past 604, so it fails and exactly 512 image bytes
    // have gone out.
    Port.WriteFailsAfter = 4 + 600;
    Feed(Cat({StartFrame(), DataFrame(1000, 0), EndFrame()}));
    EXPECT_EQ(View.Boxes, (std::vector<std::string>{"error:Write error (Error: 5) "}));
    EXPECT_EQ(Port.Written, Cat({kStartReply, Slice(0, 512)}));
    EXPECT_FALSE(Session.Active());
}

TEST_F(SessionFixture, ImageTruncatedUnderTheSessionIsShownAndEndsIt)
{
    MakeImage(2000);
    Start();
    // The session still goes by the 2000 bytes it found at the start, so a request for 1000 to
    // 2000 passes the range check and fails only when the file is read.
    std::filesystem::resize_file(Path, 1500);
    Feed(Cat({StartFrame(), DataFrame(1000, 1000)}));
    EXPECT_EQ(View.Boxes, (std::vector<std::string>{"error:Read beyond end of file"}));
    // Bytes 1000 to 1500 could still be read, yet none is sent: the whole block is read before its
    // first chunk is written.
    EXPECT_EQ(Port.Written, kStartReply);  // no partial block
    EXPECT_FALSE(Session.Active());
}

TEST_F(SessionFixture, PortFailureReportedOutsideANotificationEndsTheSessionOnce)
{
    MakeImage(100);
    Start();
    Session.CommFailed(ECommError("Read error", 5));
    // The second report finds the session already ended and must add neither a box nor an outcome.
    Session.CommFailed(ECommError("Read error", 5));
    EXPECT_EQ(View.Boxes, (std::vector<std::string>{"error:Read error (Error: 5) "}));
    ASSERT_EQ(View.Outcomes.size(), 1u);
    EXPECT_EQ(View.Outcomes[0].Kind, OutcomeKind::PortFault);
    EXPECT_EQ(View.Outcomes[0].Code, 5);
    EXPECT_EQ(View.Outcomes[0].Step, CommStep::Read) << "which operation failed travels with the outcome";
    EXPECT_FALSE(Session.Active());
}

// Each of the port's error texts names its operation, as a value, where it is raised.
TEST(PortErrors, NameTheirOperation)
{
    const std::pair<const char*, CommStep> cases[] = {
        {CommAlreadyOpen, CommStep::AlreadyOpen}, {CommAccessError, CommStep::Access}, {CommInvalidHandle, CommStep::InvalidHandle},
        {CommDcbError, CommStep::Settings},       {CommWriteError, CommStep::Write},   {CommReadError, CommStep::Read},
        {"Something else", CommStep::Other},
    };
    // The constructor derives Step from the text alone, so changing one of these messages without
    // the mapping would turn its step into Other.
    for (const auto& [text, step] : cases)
        EXPECT_EQ(ECommError(text, 5).Step, step) << text;
}

// A port whose write asks the session to stop, as the operator's Stop does from another thread.
class StoppingPort : public RecordingPort {
public:
    int Write(const std::uint8_t* buffer, int count) override
    {
        // The write is completed and recorded before the stop is requested, so the chunk that
        // reaches StopAfter still counts as sent.
        const int n = RecordingPort::Write(buffer, count);
        if (Written.size() >= StopAfter && Target)
            Target->RequestStop();
        return n;
    }
    std::size_t StopAfter = 0;
    // Not owned. It is set after construction because the session itself needs a reference to the
    // port first.
    DownloadSession* Target = nullptr;
};

TEST(SessionStop, RequestStopEndsABlockInProgressWithoutAMessage)
{
    TempDir dir;
    WriteFile(dir / "i.sdl", RandomBytes(40000));
    StoppingPort port;
    RecordingView view;
    DiskImageFile file;
    FixedClock clock;
    DownloadSession session(port, view, file, clock);
    port.Target = &session;
    // The start reply and four chunks of 256 bytes. The stop takes effect between chunks, so the
    // fifth is not written and the end request in the same notification gets no clock stamp.
    port.StopAfter = 4 + 1024;
    session.SetFileName((dir / "i.sdl").string());
    session.StartSession();
    session.CommRxChar(Cat({StartFrame(), DataFrame(32770, 0), EndFrame()}));

    EXPECT_EQ(port.Written.size(), 4u + 1024u);
    EXPECT_EQ(port.Purges, 1);  // the rest of the stopped block is dropped, not sent after the stop
    EXPECT_TRUE(view.Boxes.empty());
    ASSERT_EQ(view.Outcomes.size(), 1u);
    EXPECT_EQ(view.Outcomes[0].Kind, OutcomeKind::Stopped);
    EXPECT_FALSE(session.Active());
    EXPECT_FALSE(port.IsOpen || port.WrittenWhileClosed || file.IsOpen());

    session.StartSession();  // a new session is not stopped by the old request
    EXPECT_TRUE(session.Active());
    session.StopSession();
}

// Each way a session ends gives one outcome, of its kind and with the code that
// a front end maps without reading the text.
struct OutcomeCase {
    const char* name;
    std::size_t imageSize;
    Bytes stream;
    // Counts all bytes written, the start reply included, as in the write error test above.
    // Without a value, no write fails.
    std::optional<std::size_t> writeFailsAfter;
    std::optional<std::uintmax_t> truncateTo;
    OutcomeKind kind;
    int code;
    std::string text;
    friend void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }
};

class OutcomeTable : public SessionFixture, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(OutcomeTable, OneOutcomeOfItsKindAndCode)
{
    const OutcomeCase& c = GetParam();
    MakeImage(c.imageSize);
    Start();
    Port.WriteFailsAfter = c.writeFailsAfter;
    // Comes after Start on purpose: the session must already hold the old size, or the request
    // would be refused as past the end and not fail in reading.
    if (c.truncateTo)
        std::filesystem::resize_file(Path, *c.truncateTo);
    Feed(c.stream);
    ASSERT_EQ(View.Outcomes.size(), 1u);
    EXPECT_EQ(View.Outcomes[0].Kind, c.kind);
    EXPECT_EQ(View.Outcomes[0].Code, c.code);
    EXPECT_EQ(View.Outcomes[0].Text, c.text);
    EXPECT_FALSE(Session.Active());
    // The end comes before the session goes idle, and only once.
    const auto& log = View.Log;
    const auto ended = std::find_if(log.begin(), log.end(), [](const std::string& e) { return e.rfind("box:", 0) == 0 || e == "ended:stopped"; });
    // The search stops at the entry that marks the end and returns that position when it finds no
    // "idle" before it.
    EXPECT_EQ(std::find(log.begin(), ended, "idle"), ended);
    // Stopping a session that has ended must not report a second outcome.
    Session.StopSession();
    EXPECT_EQ(View.Outcomes.size(), 1u);
}

// Only port and file faults carry a code here; protocol faults have 0, as success does, and are
// told apart by kind and text. In WriteError the 4-byte start reply fits the limit of 10 and the
// 100-byte block does not.
INSTANTIATE_TEST_SUITE_P(
    Ends, OutcomeTable,
    testing::Values(
        OutcomeCase{"Success", 100, Cat({StartFrame(), DataFrame(100, 0), EndFrame()}), {}, {}, OutcomeKind::Success, 0, "Success downloading!"},
        OutcomeCase{"SizeOver", 100, Cat({StartFrame(), DataFrame(101, 0)}), {}, {}, OutcomeKind::ProtocolFault, 0, "Error: File size over"},
        OutcomeCase{"TooLong", 40000, Cat({StartFrame(), DataFrame(32771, 0)}), {}, {}, OutcomeKind::ProtocolFault, 0, "Error: Can't send data"},
        OutcomeCase{"BadFrame", 100, {0x02, 0x01, 0x04}, {}, {}, OutcomeKind::ProtocolFault, 0, "Error: Receive Data is invalid"},
        OutcomeCase{"WriteError", 100, Cat({StartFrame(), DataFrame(100, 0)}), 10, {}, OutcomeKind::PortFault, 5, "Write error (Error: 5) "},
        OutcomeCase{"ImageShrank", 100, Cat({StartFrame(), DataFrame(100, 0)}), {}, 50, OutcomeKind::FileFault, ReadBeyondEndOfFile,
                    "Read beyond end of file"}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

// An image that may be given to no box any more (the loader's, rewritten under it):
// the box that comes gets no reply to its start request, and is the one that failed.
TEST(SessionStart, AnImageGivenToNoBoxGetsNoStartReply)
{
    // An image without a file behind it: ten zero bytes, with Unservable giving whatever Why holds
    // at that moment, so the test can withdraw the image while the session runs.
    struct Refusing : ImageFile {
        void Open(const std::string&) override {}
        void Close() override {}
        std::int64_t Size() override { return 10; }
        void ReadAt(std::int64_t, std::uint8_t* buffer, std::size_t count) override { std::fill(buffer, buffer + count, 0); }
        std::string Unservable() override { return Why; }
        std::string Why;
    } image;
    RecordingPort port;
    RecordingView view;
    FixedClock clock;
    DownloadSession session(port, view, image, clock);
    session.SetFileName("image.sdl");
    session.StartSession();
    session.CommRxChar(Cat({StartFrame(), DataFrame(5, 0)}));
    EXPECT_EQ(port.Written.size(), 4u + 5u) << "served while it may be";
    image.Why = "given to no box";
    // The session is still the same one, so the refusal shows that Unservable is asked again at a
    // start request and not just when the session opens. The data request behind it is dropped
    // with the rest of the batch.
    session.CommRxChar(Cat({StartFrame(), DataFrame(5, 5)}));
    EXPECT_EQ(port.Written.size(), 4u + 5u) << "answered after all";
    ASSERT_EQ(view.Outcomes.size(), 1u);
    EXPECT_EQ(view.Outcomes[0].Kind, OutcomeKind::FileFault);
    EXPECT_EQ(view.Outcomes[0].Text, "given to no box");
    EXPECT_FALSE(session.Active());
    // The first start request was answered, and this stays on record after the session has ended.
    EXPECT_TRUE(session.BoxStarted());
}

TEST_F(SessionFixture, StatusIsSetAtTheCommandByte)
{
    MakeImage(100);
    Start();
    // The status changes as soon as the command is known; waiting for the whole frame would show
    // it late on a slow line. Nothing is sent yet and the session stays active.
    Feed({0x02, 0x02, 0x01});  // a data request's frame, not complete yet
    EXPECT_EQ(View.Entries("status:"), (std::vector<std::string>{"status:Receive Data Request..."}));
    EXPECT_TRUE(Session.Active());
}

TEST_F(SessionFixture, ClockStampReadsTheClockOnceAndIsNotPurged)
{
    MakeImage(10);
    Start();
    Feed(EndFrame());
    EXPECT_EQ(Clock.Reads, 1);
    // A purge drops output that the port has not sent yet. After a normal end that would be the
    // clock stamp, so only a stopped session purges.
    EXPECT_EQ(Port.Purges, 0);
}

// A view that stops the session as soon as it is idle, as a command line that is done
// with every box stops them all from its own thread.
class StopWhenIdleView : public RecordingView {
public:
    void SetControls(bool idle) override
    {
        // Records first, then asks for the stop, so the request arrives while the session is still
        // inside its own ending.
        RecordingView::SetControls(idle);
        if (idle && Target)
            Target->RequestStop();
    }
    DownloadSession* Target = nullptr;
};

TEST(SessionStop, AStopAfterTheEndKeepsTheClockStamp)
{
    TempDir dir;
    WriteFile(dir / "i.sdl", RandomBytes(100));
    RecordingPort port;
    StopWhenIdleView view;
    DiskImageFile file;
    FixedClock clock;
    DownloadSession session(port, view, file, clock);
    view.Target = &session;
    session.SetFileName((dir / "i.sdl").string());
    session.StartSession();
    session.CommRxChar(EndFrame());
    EXPECT_EQ(view.Boxes, (std::vector<std::string>{"info:Success downloading!"}));
    // The stop comes after the end request has been handled, so it must neither purge the stamp
    // nor turn the success into a stop.
    EXPECT_EQ(port.Purges, 0);
    EXPECT_FALSE(session.Active());
}

TEST_F(SessionFixture, PercentOfImagesBeyond4GiBIsComputedIn64Bits)
{
    // Sparse: costs no disk.
    { std::ofstream touch(Path); }
    // resize_file needs an existing file, which is why an empty one is created first. MakeImage is
    // not used because it would hold all 5 GB in memory.
    std::filesystem::resize_file(Path, 5'000'000'000LL);
    Session.SetFileName(Path.string());
    Start();
    EXPECT_EQ(Session.State().FileSize, 5'000'000'000LL);
    // The offset still fits the 32 bits of a request, but multiplying it by 100 for the percentage
    // does not: 400,000,000,000 needs 64 bits. The result is 80.
    Feed(Cat({StartFrame(), DataFrame(100, 4'000'000'000u)}));
    EXPECT_EQ(Port.Written.size(), 4u + 100u);
    EXPECT_EQ(View.Progress.back(), 80);
}

TEST(ProgressPercent, TruncatesAndNeverDividesByZero)
{
    // 700 / 9 is 77.7, cut to 77 and not rounded up. An image of size 0 gives 0 without dividing.
    EXPECT_EQ(ProgressPercent(7, 9), 77);
    EXPECT_EQ(ProgressPercent(0, 1000), 0);
    EXPECT_EQ(ProgressPercent(1000, 1000), 100);
    EXPECT_EQ(ProgressPercent(0, 0), 0);
    EXPECT_EQ(ProgressPercent(3'000'000'000LL, 4'000'000'000LL), 75);
}

}  // namespace

namespace {

// What happens to the image on disk between two blocks, and whether that must fail the download.
struct ImageChange {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture; what they need comes
    // in as the path, the original bytes and the folder.
    void (*change)(const std::filesystem::path& path, const Bytes& image, const std::filesystem::path& dir);
    bool fails;
    friend void PrintTo(const ImageChange& c, std::ostream* os) { *os << c.name; }
};

// In place, same size, as `cp new.sdl image.sdl` does; written again until the
// file system's clock has moved on, which a later copy does by itself.
void RewriteInPlace(const std::filesystem::path& path, const Bytes& image, const std::filesystem::path&)
{
    const auto before = std::filesystem::last_write_time(path);
    Bytes other = image;
    // XOR with a value other than zero changes each byte, while the size stays the same, so the
    // size cannot give the rewrite away.
    for (auto& b : other)
        b ^= 0x5A;
    // The first pass writes at once and later ones wait 5 ms, so it gives up after about two
    // seconds. If the time stamp never moved, the test would fail for want of the expected error.
    for (int i = 0; i < 400 && std::filesystem::last_write_time(path) == before; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        WriteFile(path, other);
    }
}

class ImageChangeTable : public SessionFixture, public testing::WithParamInterface<ImageChange> {};

TEST_P(ImageChangeTable, OnlyARewriteOfTheOpenFileFailsTheEnd)
{
    const ImageChange& c = GetParam();
    MakeImage(1000);
    Start();
    // Half of the image is sent before the change, so the box would end up with a mix of two
    // images if the session did not notice.
    Feed(Cat({StartFrame(), DataFrame(500, 0)}));
    c.change(Path, Image, Dir.Path);
    Feed(Cat({DataFrame(500, 500), EndFrame()}));
    EXPECT_FALSE(Session.Active());
    if (c.fails) {
        EXPECT_EQ(View.Boxes, (std::vector<std::string>{"error:Error: File changed during downloading"}));
        // The second block is still served after the change; the 1000 data bytes counted below
        // show that the failure comes with the end request. Only their number is checked, as a
        // rewrite may have altered the second half.
        EXPECT_EQ(View.Outcomes.back().Kind, OutcomeKind::FileFault);
        // No clock stamp: the box does not take the load as finished either.
        EXPECT_EQ(Port.Written.size(), 4u + 1000u);
    } else {
        EXPECT_EQ(View.Boxes, (std::vector<std::string>{kSuccess}));
        // The original bytes are expected even when the path now leads to another file or to none,
        // because the session goes on reading the file it opened.
        EXPECT_EQ(Port.Written, Cat({kStartReply, Slice(0, 1000), kStamp}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Disk, ImageChangeTable,
    testing::Values(ImageChange{"Untouched", [](const auto&, const auto&, const auto&) {}, false},
                    ImageChange{"RewrittenInPlace", RewriteInPlace, true},
                    ImageChange{"Grown", [](const auto& path, const auto&, const auto&) {
                                    // The temporary stream closes at the end of the statement, so
                                    // the extra byte is in the file before the next block is
                                    // requested. The blocks requested still lie within the old
                                    // size, so only a check for change can catch this.
                                    std::ofstream(path, std::ios::binary | std::ios::app) << 'x';
                                }, true}
#ifndef _WIN32  // Windows refuses to rename over or delete a file open without delete sharing
                    ,
                    ImageChange{"RenamedOver", [](const auto& path, const auto& image, const auto& dir) {
                                    Bytes other(image.size(), 0xEE);
                                    WriteFile(dir / "new.sdl", other);
                                    // Renaming puts a new file under the name and leaves the
                                    // opened one as it was, so the download is still whole and
                                    // must succeed. The new file is made in the same folder
                                    // because a rename cannot cross file systems.
                                    std::filesystem::rename(dir / "new.sdl", path);
                                }, false},
                    ImageChange{"Deleted", [](const auto& path, const auto&, const auto&) { std::filesystem::remove(path); }, false}
#endif
                    ),
    [](const testing::TestParamInfo<ImageChange>& info) { return std::string(info.param.name); });

}  // namespace
