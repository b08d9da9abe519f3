// The real serial adapter and session on their own thread, against the box
// simulator over pseudo-terminals.

#include <gtest/gtest.h>

#include <set>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "BoxSimProcess.h"
#include "PtyPair.h"
#include "FdProbe.h"
#include "Recorders.h"
#include "TempDir.h"
#include "TestFront.h"
#include "platform/PortLocation.h"
#include "platform/SessionThread.h"

using namespace norvell;
using namespace norvell::test;

namespace {

class SerialSession : public testing::Test {
protected:
    void SetUp() override
    {
        Front.OnTurn = [this] { Thread.Refresh(); };
        Thread.StopAndWait();  // the thread is up and running its event loop
        FdsBefore = OpenFdCount();
    }

    void MakeImage(std::size_t size)
    {
        Image = RandomBytes(size, 7);
        WriteFile(Path, Image);
    }

    bool Idle() const { return !View.Log.empty() && View.Log.back() != "busy" && Contains(View.Log, "idle"); }
    static bool Contains(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

    // Runs one download against the simulator and waits for both ends to finish.
    void RunDownload(const Args& simArgs, int timeoutMs = 30000)
    {
        ASSERT_TRUE(Sim.Start(Path.string(), simArgs)) << Sim.Output;
        Thread.Start(Path.string(), Sim.Pty, 115200);
        EXPECT_TRUE(Sim.Finish(timeoutMs)) << "simulator did not finish";
        EXPECT_TRUE(WaitFor([this] { return Contains(View.Log, "idle"); }, 5000)) << "session did not end";
        // What the session showed after its idle is on its way too: take it.
        Thread.StopAndWait();
        Pump();
    }

    void TearDown() override
    {
        Thread.StopAndWait();
        EXPECT_EQ(OpenFdCount(), FdsBefore) << "port or image left open";
    }

    TempDir Dir;
    std::filesystem::path Path = Dir / "image.sdl";
    Bytes Image;
    RecordingView View;
    BoxSimProcess Sim;
    TestFront Front;
    SessionThread Thread{View, Front};
    int FdsBefore = 0;
};

struct EndToEndCase {
    const char* name;
    std::size_t imageSize;
    Args simArgs;
    std::string verdict;  // start of the simulator's line
    std::string box;
    friend void PrintTo(const EndToEndCase& c, std::ostream* os) { *os << c.name; }
};

class EndToEnd : public SerialSession, public testing::WithParamInterface<EndToEndCase> {};

TEST_P(EndToEnd, SimulatorAndSessionAgree)
{
    const EndToEndCase& c = GetParam();
    MakeImage(c.imageSize);
    RunDownload(c.simArgs);
    EXPECT_EQ(Sim.ExitCode(), 0) << Sim.Output;
    EXPECT_TRUE(Sim.Said(c.verdict)) << Sim.Output;
    ASSERT_EQ(View.Boxes.size(), 1u) << (View.Boxes.empty() ? "no box" : View.Boxes.back());
    EXPECT_EQ(View.Boxes[0].rfind(c.box, 0), 0u) << View.Boxes[0];
    EXPECT_EQ(View.Log.back(), "progress:0");
}

INSTANTIATE_TEST_SUITE_P(
    Pty, EndToEnd,
    testing::Values(
        EndToEndCase{"Sequential", 100000, {"--block", "4096"}, "boxsim: OK 100000 bytes", "info:Success downloading!"},
        EndToEndCase{"ShuffledRandomSizes1MiB", 1 << 20, {"--plan", "shuffled", "--random-sizes", "--block", "32770", "--seed", "3"},
                     "boxsim: OK 1048576 bytes", "info:Success downloading!"},
        EndToEndCase{"NoiseAndSplitFrames", 20000, {"--noise", "--split", "--block", "1000"}, "boxsim: OK 20000 bytes", "info:Success downloading!"},
        EndToEndCase{"DataBeforeStartIgnored", 5000, {"--fault", "data-before-start"}, "boxsim: OK 5000 bytes", "info:Success downloading!"},
        EndToEndCase{"EmptyImage", 0, {}, "boxsim: OK 0 bytes", "info:Success downloading!"},
        EndToEndCase{"SlowLine", 100, {"--baud", "9600"}, "boxsim: OK 100 bytes", "info:Success downloading!"},
        EndToEndCase{"BadFrame", 10000, {"--fault", "bad-frame"}, "boxsim: OK loader stopped", "error:Error: Receive Data is invalid"},
        EndToEndCase{"PastEnd", 10000, {"--fault", "past-end"}, "boxsim: OK loader refused", "error:Error: File size over"},
        EndToEndCase{"TooLong", 40000, {"--fault", "too-long"}, "boxsim: OK loader refused", "error:Error: Can't send data"}),
    [](const testing::TestParamInfo<EndToEndCase>& info) { return std::string(info.param.name); });

// The driver pushes back for seconds while a paced box reads a long block: every
// byte must still arrive, in order.
TEST_F(SerialSession, PacedLineTakesLongBlocksWhole)
{
    MakeImage(40000);
    ASSERT_TRUE(Sim.Start(Path.string(), {"--baud", "115200", "--block", "32770"}));
    Thread.Start(Path.string(), Sim.Pty, 115200);
    EXPECT_TRUE(Sim.Finish(30000));
    EXPECT_EQ(Sim.ExitCode(), 0) << Sim.Output;
    EXPECT_TRUE(WaitFor([this] { return Contains(View.Log, "idle"); }, 5000));
    EXPECT_EQ(View.Boxes, (std::vector<std::string>{"info:Success downloading!"}));
}

// Every way the far end or the image can fail, one row each. A row drives the
// fault and returns what the operator was shown (the session's box, or the text an
// open raised for the front end to show); the test then checks that text, that at
// most one box came, that the session is idle and that port and image are closed.
struct FaultOutcome {
    std::string message;  // empty: nothing shown
    std::string device;
};

class Faults;
struct FaultCase {
    const char* name;
    FaultOutcome (Faults::*act)();
    std::set<std::string> messages;  // any one of these; empty: nothing shown
    friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class Faults : public SerialSession, public testing::WithParamInterface<FaultCase> {
public:
    std::string Shown() const { return View.Boxes.empty() ? std::string() : View.Boxes.back(); }

    FaultOutcome VanishMidBlock()
    {
        MakeImage(200000);
        RunDownload({"--fault", "vanish", "--vanish-after", "70000", "--block", "32770"});
        return {Shown(), Sim.Pty};
    }

    // Stop, or the window's close, while a 9600 bit/s box reads a block that takes 34 s.
    FaultOutcome EndMidBlock(bool close)
    {
        MakeImage(65540);
        EXPECT_TRUE(Sim.Start(Path.string(), {"--baud", "9600", "--block", "32770", "--reply-timeout-ms", "3000"}));
        Thread.Start(Path.string(), Sim.Pty, 9600);
        EXPECT_TRUE(WaitFor([&] { return !View.Progress.empty() && View.Progress.back() > 0; }, 10000));
        if (close) {
            const auto t = std::chrono::steady_clock::now();
            Thread.StopAndWait();
            EXPECT_LT(MillisSince(t), 1000);
        } else {
            ExpectStopWithin(1000);
        }
        ExpectNothingMoreWritten();
        EXPECT_LT(Thread.BytesSent(), 65540);
        Sim.Process.Kill(SIGKILL);  // it would go on reading the first block for half a minute
        Sim.Finish(5000);
        return {Shown(), Sim.Pty};
    }
    FaultOutcome StopMidBlock() { return EndMidBlock(false); }
    FaultOutcome CloseMidBlock() { return EndMidBlock(true); }

    FaultOutcome SilentBoxStop()
    {
        MakeImage(1000);
        OpenPty();
        Thread.Start(Path.string(), Pty->Name, 115200);
        EXPECT_TRUE(WaitFor([&] { return Contains(View.Log, "busy"); }, 10000));
        ExpectStopWithin(500);
        return {Shown(), Pty->Name};
    }

    // The box answered, then falls silent: the session waits for its next request in
    // the read itself, and Stop, or the window's close, must still end that wait at once.
    FaultOutcome SilentAfterAnAnswer(bool close)
    {
        MakeImage(1000);
        OpenPty();
        Thread.Start(Path.string(), Pty->Name, 115200);
        EXPECT_TRUE(WaitFor([&] { return Contains(View.Log, "busy"); }, 10000));
        const Bytes asks = Cat({StartFrame(), DataFrame(100, 0)});
        EXPECT_EQ(write(Pty->Master, asks.data(), asks.size()), static_cast<ssize_t>(asks.size()));
        EXPECT_TRUE(WaitFor([&] { return Thread.BytesSent() >= 104; }, 5000));
        Pause(50);
        if (close) {
            const auto t = std::chrono::steady_clock::now();
            Thread.StopAndWait();
            EXPECT_LT(MillisSince(t), 500);
            EXPECT_TRUE(WaitFor([&] { return Idle(); }, 10000));
        } else {
            ExpectStopWithin(500);
        }
        return {Shown(), Pty->Name};
    }
    FaultOutcome SilentAfterAnAnswerStop() { return SilentAfterAnAnswer(false); }
    FaultOutcome SilentAfterAnAnswerClose() { return SilentAfterAnAnswer(true); }

    // The image changes while blocks are served: truncated, the next block fails with
    // the runtime's text; deleted, it is still served from the open file.
    FaultOutcome ChangeImageMidDownload(bool truncate)
    {
        MakeImage(40000);
        EXPECT_TRUE(Sim.Start(Path.string(), {"--baud", "115200", "--block", "8192", "--reply-timeout-ms", "1000"}));
        Thread.Start(Path.string(), Sim.Pty, 115200);
        EXPECT_TRUE(WaitFor([&] { return Contains(View.Log, "status:Send Data..."); }, 10000));
        if (truncate)
            std::filesystem::resize_file(Path, 10000);
        else
            std::filesystem::remove(Path);
        Sim.Finish(30000);
        EXPECT_TRUE(WaitFor([&] { return Idle(); }, 5000));
        EXPECT_EQ(Sim.ExitCode() == 0, !truncate) << Sim.Output;
        ExpectNothingMoreWritten();
        return {Shown(), Sim.Pty};
    }
    FaultOutcome ImageTruncated() { return ChangeImageMidDownload(true); }
    FaultOutcome ImageDeleted() { return ChangeImageMidDownload(false); }

    // Start's own error, which the front end shows.
    FaultOutcome OpenError(const std::string& device)
    {
        MakeImage(10);
        try {
            Thread.Start(Path.string(), device, 115200);
        } catch (const ECommError& e) {
            Pump();
            EXPECT_TRUE(View.Log.empty());
            return {e.what(), device};
        }
        ADD_FAILURE() << "no error raised";
        return {{}, device};
    }
    FaultOutcome DeviceMissing() { return OpenError((Dir / "no-such-tty").string()); }
    FaultOutcome DeviceIsARegularFile()
    {
        WriteFile(Dir / "regular", {1});
        return OpenError((Dir / "regular").string());
    }
    FaultOutcome DeviceIsADirectory() { return OpenError(Dir.Path.string()); }

    // Another program holds the port with an exclusive lock.
    FaultOutcome PortBusyElsewhere()
    {
        OpenPty();
        ChildProcess holder;
        EXPECT_TRUE(holder.Start("/usr/bin/flock", {"-x", Pty->Name, "-c", "echo locked; exec sleep 30"}));
        std::string line;
        EXPECT_TRUE(holder.ReadLine(line, 5000) && line == "locked") << holder.StdErr();
        FaultOutcome out = OpenError(Pty->Name);
        holder.Kill(SIGKILL);
        holder.Wait(2000);
        return out;
    }

    // Megabytes of random bytes with no frame in them: no reply, no box, bounded
    // memory; the start frame after them is still answered at once.
    FaultOutcome GarbageFlood()
    {
        MakeImage(1000);
        OpenPty();
        const int master = Pty->Master;
        Thread.Start(Path.string(), Pty->Name, 115200);
        Bytes garbage = RandomBytes(4 << 20, 9);
        for (auto& b : garbage)
            if (b == 0x02)
                b = 0x55;
        const long rssBefore = StatusKb("VmRSS:");
        std::size_t sent = 0;
        EXPECT_TRUE(WaitFor([&] {
            const ssize_t w = write(master, garbage.data() + sent, std::min<std::size_t>(65536, garbage.size() - sent));
            if (w > 0)
                sent += static_cast<std::size_t>(w);
            return sent == garbage.size();
        }, 30000));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // their allocators keep freed memory
        EXPECT_LT(StatusKb("VmRSS:") - rssBefore, 2048) << "the flood was kept";
#else
        static_cast<void>(rssBefore);
#endif
        EXPECT_EQ(Thread.BytesSent(), 0);
        const Bytes start = StartFrame();
        EXPECT_EQ(write(master, start.data(), start.size()), 3);
        Bytes reply(4);
        std::size_t got = 0;
        EXPECT_TRUE(WaitFor([&] {
            const ssize_t r = read(master, reply.data() + got, reply.size() - got);
            if (r > 0)
                got += static_cast<std::size_t>(r);
            return got == reply.size();
        }, 10000));
        EXPECT_EQ(reply, (Bytes{0x02, 0x01, 0x0A, 0x03}));
        Thread.Stop();
        EXPECT_TRUE(WaitFor([&] { return Idle(); }, 10000));
        return {Shown(), Pty->Name};
    }

    FaultOutcome RequestStorm()
    {
        MakeImage(10000);
        RunDownload({"--block", "1", "--plan", "shuffled"});
        EXPECT_EQ(Sim.ExitCode(), 0) << Sim.Output;
        return {Shown(), Sim.Pty};
    }

protected:
    void OpenPty()
    {
        Pty = std::make_unique<PtyPair>();
        ASSERT_FALSE(Pty->Name.empty());
        Pty->CloseSlave();
    }

    // Stop reaches idle within ms.
    void ExpectStopWithin(int ms)
    {
        const auto t = std::chrono::steady_clock::now();
        Thread.Stop();
        EXPECT_TRUE(WaitFor([&] { return Idle(); }, 2 * ms));
        EXPECT_LT(MillisSince(t), ms);
    }

    // Nothing reaches the line once the session is idle.
    void ExpectNothingMoreWritten()
    {
        const std::int64_t sent = Thread.BytesSent();
        Pause(300);
        EXPECT_EQ(Thread.BytesSent(), sent);
    }

    void TearDown() override
    {
        Pty.reset();
        SerialSession::TearDown();
    }

    std::unique_ptr<PtyPair> Pty;
};

TEST_P(Faults, ShowTheRightMessageAndCloseEverything)
{
    const FaultCase& c = GetParam();
    const FaultOutcome out = (this->*c.act)();
    if (c.messages.empty())
        EXPECT_EQ(out.message, "");
    else
        EXPECT_EQ(c.messages.count(out.message), 1u) << out.message;
    EXPECT_LE(View.Boxes.size(), 1u);
    EXPECT_TRUE(!Contains(View.Log, "busy") || Idle()) << "session not idle";
    const std::string image = Path.string();
    EXPECT_TRUE(WaitFor([&] { return !HeldOpen(image) && !HeldOpen(image + " (deleted)"); }, 10000)) << "image left open";
    EXPECT_TRUE(WaitFor([&] { return !HeldOpen(out.device); }, 10000)) << "port left open";
}

const std::string PortLost[] = {"error:Write error (Error: 5) ", "error:Read error (Error: 5) ", "error:Read error (Error: -1) "};

INSTANTIATE_TEST_SUITE_P(
    Pty, Faults,
    testing::Values(
        // A hang-up reads as end of file (no system code) or as EIO, whichever the kernel reports first.
        FaultCase{"VanishMidBlock", &Faults::VanishMidBlock, {std::begin(PortLost), std::end(PortLost)}},
        FaultCase{"SilentBoxStop", &Faults::SilentBoxStop, {}},
        FaultCase{"SilentAfterAnAnswerStop", &Faults::SilentAfterAnAnswerStop, {}},
        FaultCase{"SilentAfterAnAnswerClose", &Faults::SilentAfterAnAnswerClose, {}},
        FaultCase{"ImageTruncated", &Faults::ImageTruncated, {"error:Read beyond end of file"}},
        FaultCase{"ImageDeleted", &Faults::ImageDeleted, {"info:Success downloading!"}},
        FaultCase{"PortBusyElsewhere", &Faults::PortBusyElsewhere,
                  {"Error accessing Communication port..\rPlease check your Comm. port. (Error: 16) "}},
        FaultCase{"DeviceMissing", &Faults::DeviceMissing,
                  {"Error accessing Communication port..\rPlease check your Comm. port. (Error: 2) "}},
        FaultCase{"DeviceIsARegularFile", &Faults::DeviceIsARegularFile, {"Invalid device handle, access denied (Error: -1) "}},
        FaultCase{"DeviceIsADirectory", &Faults::DeviceIsADirectory, {"Invalid device handle, access denied (Error: -1) "}},
        FaultCase{"GarbageFlood", &Faults::GarbageFlood, {}},
        FaultCase{"RequestStormOf10000TinyBlocks", &Faults::RequestStorm, {"info:Success downloading!"}},
        FaultCase{"StopMidBlock", &Faults::StopMidBlock, {}},
        FaultCase{"CloseMidBlock", &Faults::CloseMidBlock, {}}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(TCommOpen, PortHeldElsewhereOrAlreadyOpenIsRefused)
{
    PtyPair pty;
    ASSERT_FALSE(pty.Name.empty());
    pty.CloseSlave();
    asio::io_context context;
    TComm first(context), second(context);
    first.DeviceName = second.DeviceName = pty.Name;
    first.Open();
    try {
        second.Open();
        FAIL() << "second open succeeded";
    } catch (const ECommError& e) {
        EXPECT_EQ(std::string(e.what()), "Error accessing Communication port..\rPlease check your Comm. port. (Error: 16) ");
    }
    try {
        first.Open();
        FAIL() << "reopen succeeded";
    } catch (const ECommError& e) {
        EXPECT_EQ(std::string(e.what()), "Port already assigned (open) (Error: -1) ");
    }
    first.Close();
    second.Open();  // free again once closed
    second.Close();
}

// A session that ends by itself (the clock stamp just written) must not cut off
// what is still on its way to the box.
// The adapter alone on a pseudo-terminal, the test playing the box on its master end.
class TCommOnPty : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(pty.Name.empty());
        pty.CloseSlave();
        comm.DeviceName = pty.Name;
        comm.Open();
    }
    PtyPair pty;
    asio::io_context context;
    TComm comm{context};
};

TEST_F(TCommOnPty, DeliversWhatWasWrittenBeforeACleanEnd)
{
    const Bytes stamp = {0x02, 0x03, 0x54, 0x51, 0x09, 0x51, 0xCC, 0x03};
    comm.Write(stamp.data(), static_cast<int>(stamp.size()));
    comm.Close();
    Bytes got(16);
    const ssize_t n = read(pty.Master, got.data(), got.size());
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(got, stamp);
}

// A box that stops reading for longer than the write time-out: the write gives up
// waiting (no error), and what the driver had no room for still goes out, in order,
// once the box reads again, without any further write from the session.
TEST_F(TCommOnPty, BytesLeftByATimeOutStillGoOutInOrder)
{
    fcntl(pty.Master, F_SETFL, O_NONBLOCK);
    const Bytes block = RandomBytes(1 << 20, 4);
    EXPECT_EQ(comm.Write(block.data(), static_cast<int>(block.size())), -1);
    Bytes got;
    std::uint8_t buf[65536];
    EXPECT_TRUE(WaitFor([&] {
        context.run_for(std::chrono::milliseconds(5));  // the adapter's own drain
        const ssize_t n = read(pty.Master, buf, sizeof buf);
        if (n > 0)
            got.insert(got.end(), buf, buf + n);
        return got.size() >= block.size();
    }, 20000));
    EXPECT_TRUE(got == block) << got.size() << " bytes";
    comm.Close();
}

// A station's line: kept from one session to the next.
class TCommKept : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(pty.Name.empty());
        KeptOn(pty, comm);
    }
    static void KeptOn(PtyPair& line, TComm& port)
    {
        line.CloseSlave();
        port.DeviceName = line.Name;
        port.KeepOpen = true;
    }
    PtyPair pty;
    asio::io_context context;
    TComm comm{context};
};

// Held against another opener all the while (root is stopped by the lock, not by
// exclusive mode); what the last session left unread is dropped, what comes after
// it is the next session's; let go by Release.
TEST_F(TCommKept, HeldBetweenSessionsAndWhatTheLastLeftUnreadIsDropped)
{
    TComm other(context);
    other.DeviceName = pty.Name;
    Bytes got;
    comm.OnRxChar = [&](std::span<const std::uint8_t> bytes) { got.insert(got.end(), bytes.begin(), bytes.end()); };
    comm.Open();
    // The start of a request the last box never finished, still in the driver as its
    // session ends: the context is not run, so nothing reads it.
    const Bytes late{2, 2, 0x10};
    ASSERT_EQ(write(pty.Master, late.data(), late.size()), 3);
    Pause(100);
    comm.Close();
    EXPECT_TRUE(comm.IsOpen());
    try {
        other.Open();
        FAIL() << "another opener took a kept line";
    } catch (const ECommError& e) {
        EXPECT_EQ(e.Code, EBUSY) << e.what();
    }
    const Bytes next{2, 1, 3};
    ASSERT_EQ(write(pty.Master, next.data(), next.size()), 3);
    comm.Open();
    EXPECT_TRUE(WaitFor([&] {
        context.run_for(std::chrono::milliseconds(5));
        return got.size() >= next.size();
    }, 5000));
    Pause(50);
    context.run_for(std::chrono::milliseconds(5));
    EXPECT_EQ(got, next);
    EXPECT_EQ(comm.LineOpens(), 1);
    comm.Close();
    comm.Release();
    EXPECT_FALSE(comm.IsOpen());
    other.Open();  // free once let go
    other.Close();
}

// A session stopped on a kept line ends its blocking calls; the next session's wait
// again: a block larger than the driver holds goes out whole as the box reads it.
TEST_F(TCommKept, TheSessionAfterAStoppedOneWritesAsAnyOther)
{
    comm.Open();
    comm.Abort();
    comm.Close();
    comm.Open();
    const Bytes block = RandomBytes(1 << 20, 5);
    Bytes got;
    std::thread box([&] {
        std::uint8_t buf[65536];
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (got.size() < block.size() && std::chrono::steady_clock::now() < end) {
            pollfd fd{pty.Master, POLLIN, 0};
            if (poll(&fd, 1, 50) > 0)
                if (const ssize_t n = read(pty.Master, buf, sizeof buf); n > 0)
                    got.insert(got.end(), buf, buf + n);
        }
    });
    EXPECT_EQ(comm.Write(block.data(), static_cast<int>(block.size())), static_cast<int>(block.size()));
    box.join();
    EXPECT_TRUE(got == block) << got.size() << " bytes";
    comm.Release();
}

// A kept line that failed is closed all the same: a write refused, or a hang-up read.
TEST_F(TCommKept, AFailedLineIsClosedNotKept)
{
    for (const bool byWrite : {true, false}) {
        PtyPair line;
        TComm port(context);
        KeptOn(line, port);
        bool failed = false;
        port.OnFailure = [&](const ECommError&) { failed = true; };
        port.Open();
        close(line.Master);
        line.Master = -1;
        const std::uint8_t byte = 0x55;
        if (byWrite)
            EXPECT_THROW(port.Write(&byte, 1), ECommError);
        else
            EXPECT_TRUE(WaitFor([&] {
                context.run_for(std::chrono::milliseconds(5));
                return failed;
            }, 5000));
        port.Close();
        EXPECT_FALSE(port.IsOpen()) << (byWrite ? "after a write" : "after a read");
    }
}

TEST(TCommNames, ComNamesMapToTheFirstFourSerialPorts)
{
    EXPECT_EQ(line::SystemLocation("Com1"), "/dev/ttyS0");
    EXPECT_EQ(line::SystemLocation("COM4"), "/dev/ttyS3");
    EXPECT_EQ(line::SystemLocation("Com5"), "Com5");
    EXPECT_EQ(line::SystemLocation("/dev/ttyUSB0"), "/dev/ttyUSB0");
}

}  // namespace
