// The main window's behaviour with a running session: a recording face, the real
// session thread and serial engine, the test playing the box on a pseudo-terminal.

#include <gtest/gtest.h>

#include <cstdint>
#include <poll.h>
#include <unistd.h>

#include "PtyPair.h"
#include "RecordingFace.h"
#include "TempDir.h"
#include "TestFront.h"
#include "window/MainWindowBehaviour.h"

using namespace norvell;
using namespace norvell::test;

namespace {

using Bytes = std::vector<std::uint8_t>;

class WindowSession : public testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(Image, RandomBytes(1000, 3));
        ASSERT_FALSE(Pty.Name.empty());
        Frm.FileName = Image.string();
        Frm.ResolvePort = [this](int) { return Pty.Name; };
    }

    void Send(const Bytes& bytes) { ASSERT_EQ(write(Pty.Master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

    // What the loader writes back, up to count bytes, serving the front end meanwhile.
    Bytes Receive(std::size_t count, int timeoutMs = 5000)
    {
        Bytes got;
        WaitFor(
            [&] {
                pollfd p{Pty.Master, POLLIN, 0};
                while (got.size() < count && poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
                    std::uint8_t b[256];
                    const ssize_t n = read(Pty.Master, b, std::min(sizeof b, count - got.size()));
                    if (n <= 0)
                        break;
                    got.insert(got.end(), b, b + n);
                }
                return got.size() >= count;
            },
            timeoutMs);
        return got;
    }

    void StartBusy()
    {
        Frm.BtnStartClick();
        ASSERT_TRUE(Face.Boxes.empty()) << Face.Boxes[0].Text;
        ASSERT_TRUE(WaitFor([&] { return Face.Busy(); }, 5000));
    }

    const Bytes StartReply{0x02, 0x01, 0x0A, 0x03};
    TempDir Dir;
    std::filesystem::path Image = Dir / "image.sdl";
    PtyPair Pty;
    RecordingFace Face;
    TestFront Front;
    MainWindowBehaviour Frm{Face, Front};
};

// While the question is open the box is still served; No lets the download go on,
// Yes ends it.
TEST_F(WindowSession, StopAsksWhileRequestsGoOnBeingServed)
{
    StartBusy();
    EXPECT_EQ(Face.Focus, Control::BtnStop);
    Bytes servedWhileOpen;
    Face.WhileOpen = [&](const MessageBoxSpec&) {
        Send({0x02, 0x01, 0x03});
        servedWhileOpen = Receive(StartReply.size());
    };
    Face.Answers = {MessageBoxAnswer::No};
    Frm.BtnStopClick();
    EXPECT_EQ(servedWhileOpen, StartReply);
    Face.WhileOpen = nullptr;
    Send({0x02, 0x02, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03});  // ten bytes from offset 0
    EXPECT_EQ(Receive(10).size(), 10u) << "the download did not go on";
    EXPECT_TRUE(Face.Busy());

    Face.Answers = {MessageBoxAnswer::Yes};
    Frm.BtnStopClick();
    // Idle, then the bar back at 0: the session's last two calls.
    EXPECT_TRUE(WaitFor([&] { return Face.Idle() && Face.Progress == 0; }, 5000));
    EXPECT_EQ(Face.Boxes.size(), 2u);
    EXPECT_EQ(Face.Texts[Control::Status], "");
    EXPECT_EQ(Face.TimerMs, 0);
    EXPECT_EQ(Face.Focus, Control::BtnStart);
}

// While busy, status and percent reach the face at the timer's pace, not per request.
TEST_F(WindowSession, StatusAndPercentAreDrawnAtTheTimersPace)
{
    StartBusy();
    EXPECT_EQ(Face.TimerMs, MainWindowBehaviour::RefreshMs);
    Send({0x02, 0x01, 0x03});
    ASSERT_EQ(Receive(4), StartReply);
    Send({0x02, 0x02, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03});  // a hundred bytes from offset 0
    ASSERT_EQ(Receive(100).size(), 100u);
    Pause(50);
    EXPECT_NE(Face.Texts[Control::LblPercent], "10 %") << "drawn without a tick";
    Frm.RefreshTick();
    EXPECT_EQ(Face.Texts[Control::LblPercent], "10 %");
    EXPECT_EQ(Face.Progress, 10);
    EXPECT_EQ(Face.Texts[Control::Status], "Send Data...");
}

struct EndCase {
    const char* name;
    Bytes request;  // lengths and offsets low byte first
    std::size_t reply;  // bytes written back
    std::string caption;
    std::string text;
    friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
};

class SessionEnds : public WindowSession, public testing::WithParamInterface<EndCase> {};

// However a session ends on its own, one box of its kind says so and the window is idle.
TEST_P(SessionEnds, WithOneBoxThenIdle)
{
    const EndCase& c = GetParam();
    StartBusy();
    Send({0x02, 0x01, 0x03});
    ASSERT_EQ(Receive(4), StartReply);
    Send(c.request);
    EXPECT_EQ(Receive(c.reply, c.reply ? 5000 : 200).size(), c.reply);
    ASSERT_TRUE(WaitFor([&] { return Face.Idle() && Face.Progress == 0; }, 5000));
    ASSERT_EQ(Face.Boxes.size(), 1u);
    EXPECT_EQ(Face.Boxes[0].Caption, c.caption);
    EXPECT_EQ(Face.Boxes[0].Text, c.text);
    EXPECT_EQ(Face.Boxes[0].Buttons, MessageBoxButtons::Yes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionEnds,
    testing::Values(EndCase{"Success", {0x02, 0x03, 0x03}, 8, "معلومات", "Success downloading!"},
                    EndCase{"PastTheEnd", {0x02, 0x02, 0x0B, 0x00, 0xDE, 0x03, 0x00, 0x00, 0x03}, 0, "خطاء", "Error: File size over"},
                    EndCase{"BadFrame", {0x02, 0x01, 0x04}, 0, "خطاء", "Error: Receive Data is invalid"}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// Closing during a download asks nothing and lets go of the port: the box's next
// request goes unanswered.
TEST_F(WindowSession, CloseDuringADownloadAsksNothing)
{
    StartBusy();
    Send({0x02, 0x01, 0x03});
    ASSERT_EQ(Receive(4), StartReply);
    Frm.FormClose();
    EXPECT_TRUE(Face.Boxes.empty());
    Send({0x02, 0x01, 0x03});
    EXPECT_TRUE(Receive(4, 200).empty());
}

}  // namespace
