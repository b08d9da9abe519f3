// A port's end when a stop comes while its line is being opened: the stop never
// replaces a failure already known, and the exit code says so. A station on real
// sessions (ThreadSession) and a real line or path; its handlers run one at a time on
// the test's own io_context, so the stop lands exactly between an open and its outcome.

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include "PtyPair.h"
#include "TempDir.h"
#include "platform/AsioFront.h"
#include "station/Station.h"
#include "station/ThreadSession.h"

using namespace norvell;
using namespace norvell::load;
using namespace norvell::test;

namespace {

// One port on a context of its own: what its session posts after the port is gone
// is dropped with the context, never run.
struct Bench : StationListener {
    Bench(const std::string& port, bool station, const std::filesystem::path& image)
    {
        StationSetup setup;
        setup.Ports = {port};
        setup.ImageSize = 1000;
        setup.BoxAfterBox = station;
        Ports = std::make_unique<Station>(setup, Time, [this, image, station](const PortRun& run, SessionEvents& events) {
            return std::make_unique<ThreadSession>(events, Front, nullptr, ThreadSession::Line{image.string(), run.Port, 115200, station, {}});
        });
        Ports->Listen(*this);
        Ports->Start();
    }
    ~Bench() override { Ports->Close(); }

    void AttemptEnded(const PortRun&, const AttemptTold& told) override { Told.push_back(told); }

    const PortRun& Run() const { return Ports->Port(0); }

    // Once the port waits for its device, a signal between two tries, or while the next
    // try is being opened; then the station's end.
    bool StopWhileAway(bool duringTheOpen)
    {
        if (!RunUntil([&] { return Run().WaitingForPort(); }))
            return false;
        if (duringTheOpen && !RunUntil([&] { return Run().State() == Phase::Opening; }))
            return false;
        Ports->Stop();
        return RunUntil([&] { return Ports->Finished(); });
    }

    // Runs the port's handlers one by one until done holds, at most ten seconds.
    bool RunUntil(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            Context.restart();
            Context.run_one_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    asio::io_context Context;
    AsioFront Front{Context};
    AsioClockwork Time{Context};
    std::vector<AttemptTold> Told;
    std::unique_ptr<Station> Ports;
};

class PortRunStop : public testing::Test {
protected:
    void SetUp() override { WriteFile(Image, RandomBytes(1000)); }

    TempDir Dir;
    std::filesystem::path Image = Dir / "image.sdl";
};

const char* const Missing = "Error accessing Communication port..\rPlease check your Comm. port. (Error: 2) ";

// A plain run, and a station's first open, that a signal crosses: the port could not
// be had, and says why.
TEST_F(PortRunStop, AStopDuringAFailedFirstOpenKeepsTheFailure)
{
    WriteFile(Dir / "plain", {1});
    const struct {
        const char* name;
        std::string port;
        bool station;
        const char* text;
    } cases[] = {
        {"plain run, missing", (Dir / "ttyNone").string(), false, Missing},
        {"station, not a serial port", (Dir / "plain").string(), true, "Invalid device handle, access denied (Error: -1) "},
        {"station, missing", (Dir / "ttyNone").string(), true, Missing},
    };
    for (const auto& c : cases) {
        Bench bench(c.port, c.station, Image);
        ASSERT_EQ(bench.Run().State(), Phase::Opening) << c.name;
        bench.Ports->Stop();  // before the open's outcome has come back
        ASSERT_TRUE(bench.RunUntil([&] { return bench.Ports->Finished(); })) << c.name;
        EXPECT_EQ(bench.Run().Result(), PortError) << c.name << ": " << bench.Run().Message();
        EXPECT_EQ(bench.Run().Message(), c.text) << c.name;
        EXPECT_EQ(bench.Ports->Counts().ExitStatus(), PortError) << c.name;
    }
}

// A station's port missing at the start is tried again every half second; a signal
// that lands while one of those tries is being opened leaves it failed as missing,
// just as one that lands between two tries.
TEST_F(PortRunStop, AStopDuringARetryOfAMissingPortKeepsItMissing)
{
    for (const bool duringTheOpen : {true, false}) {
        Bench bench((Dir / "ttyLater").string(), true, Image);
        ASSERT_TRUE(bench.StopWhileAway(duringTheOpen));
        EXPECT_EQ(bench.Run().Result(), PortError) << duringTheOpen << ": " << bench.Run().Message();
        EXPECT_EQ(bench.Run().Message(), Missing) << duringTheOpen;
        EXPECT_EQ(bench.Ports->Counts().ExitStatus(), PortError) << duringTheOpen;
        ASSERT_EQ(bench.Told.size(), 1u) << "one record for the missing port, none for the stop";
        EXPECT_TRUE(bench.Told[0].Account.NoBox);
    }
}

// A port that served and then lost its device: a stop while it waits for the device to
// come back (or while a try is opened) ends it as stopped, and no box was cut short.
TEST_F(PortRunStop, AStopWhileALostPortIsWaitedForEndsItAsStopped)
{
    for (const bool duringTheOpen : {true, false}) {
        auto pty = std::make_unique<PtyPair>();
        pty->CloseSlave();
        const auto link = Dir / "ttyLine";
        std::filesystem::remove(link);
        std::filesystem::create_symlink(pty->Name, link);
        Bench bench(link.string(), true, Image);
        ASSERT_TRUE(bench.RunUntil([&] { return bench.Run().State() == Phase::Serving; }));
        // The far end hangs up: the line is lost. Its name goes first, or a try could
        // open the next pseudo-terminal of that number, another test's.
        std::filesystem::remove(link);
        pty.reset();
        ASSERT_TRUE(bench.StopWhileAway(duringTheOpen));
        EXPECT_EQ(bench.Run().Result(), Interrupted) << duringTheOpen << ": " << bench.Run().Message();
        EXPECT_EQ(bench.Ports->Counts().ExitStatus(), Success) << duringTheOpen;
    }
}

}  // namespace
