// A port's end when a stop comes while its line is being opened: the stop never
// replaces a failure already known. The port's handlers run one at a time on the
// test's own io_context, so the stop lands exactly between an open and its outcome.

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include "PortRun.h"
#include "PtyPair.h"
#include "TempDir.h"

using namespace norvell;
using namespace norvell::load;
using namespace norvell::test;

namespace {

class ContextFront : public FrontEnd {
public:
    explicit ContextFront(asio::io_context& context) : Context(context) {}
    void Post(std::function<void()> work) override { asio::post(Context, std::move(work)); }

private:
    asio::io_context& Context;
};

// One port on a context of its own: what its session posts after the port is gone
// is dropped with the context, never run.
struct Bench {
    Bench(const std::string& port, bool station, const std::filesystem::path& image)
    {
        Run = std::make_unique<PortRun>(port, 1000, Front, Context);
        Run->Station = station;
        Run->OnAttemptEnded = [this](PortRun&, const Attempt& a) { Told.push_back(a); };
        Run->Start(image.string(), 115200, false);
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
    ContextFront Front{Context};
    std::vector<Attempt> Told;
    std::unique_ptr<PortRun> Run;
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
        PortRun* run = bench.Run.get();
        ASSERT_EQ(run->State(), Phase::Opening) << c.name;
        run->Stop(Interrupted);  // before the open's outcome has come back
        ASSERT_TRUE(bench.RunUntil([&] { return run->Finished(); })) << c.name;
        EXPECT_EQ(run->Result(), PortError) << c.name << ": " << run->Message();
        EXPECT_EQ(run->Message(), c.text) << c.name;
    }
}

// A station's port missing at the start is tried again every half second; a signal
// that lands while one of those tries is being opened leaves it failed as missing,
// just as one that lands between two tries.
TEST_F(PortRunStop, AStopDuringARetryOfAMissingPortKeepsItMissing)
{
    for (const bool duringTheOpen : {true, false}) {
        Bench bench((Dir / "ttyLater").string(), true, Image);
        PortRun* run = bench.Run.get();
        ASSERT_TRUE(bench.RunUntil([&] { return run->WaitingForPort(); }));
        if (duringTheOpen) {
            ASSERT_TRUE(bench.RunUntil([&] { return run->State() == Phase::Opening; }));
        }
        run->Stop(Interrupted);
        ASSERT_TRUE(bench.RunUntil([&] { return run->Finished(); }));
        EXPECT_EQ(run->Result(), PortError) << duringTheOpen << ": " << run->Message();
        EXPECT_EQ(run->Message(), Missing) << duringTheOpen;
        ASSERT_EQ(bench.Told.size(), 1u) << "one record for the missing port, none for the stop";
        EXPECT_TRUE(bench.Told[0].NoBox);
    }
}

// A port that served and then lost its device: a stop while it waits for the device to
// come back (or while a try is opened) ends it as stopped; the lost box was told before.
TEST_F(PortRunStop, AStopWhileALostPortIsWaitedForEndsItAsStopped)
{
    for (const bool duringTheOpen : {true, false}) {
        auto pty = std::make_unique<PtyPair>();
        pty->CloseSlave();
        const auto link = Dir / "ttyLine";
        std::filesystem::remove(link);
        std::filesystem::create_symlink(pty->Name, link);
        Bench bench(link.string(), true, Image);
        PortRun* run = bench.Run.get();
        ASSERT_TRUE(bench.RunUntil([&] { return run->State() == Phase::Serving; }));
        // The far end hangs up: the line is lost. Its name goes first, or a try could
        // open the next pseudo-terminal of that number, another test's.
        std::filesystem::remove(link);
        pty.reset();
        ASSERT_TRUE(bench.RunUntil([&] { return run->WaitingForPort(); }));
        if (duringTheOpen) {
            ASSERT_TRUE(bench.RunUntil([&] { return run->State() == Phase::Opening; }));
        }
        run->Stop(Interrupted);
        ASSERT_TRUE(bench.RunUntil([&] { return run->Finished(); }));
        EXPECT_EQ(run->Result(), Interrupted) << duringTheOpen << ": " << run->Message();
    }
}

}  // namespace
