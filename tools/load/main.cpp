// norvell-load: the loader without a window, for scripts and factory lines.
// One session per --port, all on the same image, in parallel.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "PortRun.h"
#include "Reporter.h"
#include "StopSignals.h"
#include "platform/PortList.h"

using namespace norvell;
using namespace norvell::load;

namespace {

// The main thread as the sessions' front end: their events run in its io_context.
class AsioFront : public FrontEnd {
public:
    explicit AsioFront(asio::io_context& context) : Context(context) {}
    void Post(std::function<void()> work) override { asio::post(Context, std::move(work)); }

private:
    asio::io_context& Context;
};

int ListPorts()
{
    for (const SerialPortInfo& port : ListSerialPorts()) {
        std::string description = port.Description;
        if (!port.StableName.empty())
            description += (description.empty() ? "" : " ") + ("[" + port.StableName + "]");
        std::printf("%s\t%s\t%s\t%s\n", port.Location.c_str(), description.c_str(), port.Manufacturer.c_str(), port.SerialNumber.c_str());
    }
    return Success;
}

// Every tenth of a second: a box that has been silent longer than the limit is stopped.
void Watch(asio::steady_timer& timer, std::vector<std::unique_ptr<PortRun>>& runs, double timeout)
{
    timer.expires_after(std::chrono::milliseconds(100));
    timer.async_wait([&timer, &runs, timeout](const asio::error_code& ec) {
        if (ec)
            return;
        for (auto& run : runs)
            if (!run->Finished && run->IdleMs() > static_cast<std::int64_t>(timeout * 1000))
                run->TimeOut(timeout);
        Watch(timer, runs, timeout);
    });
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> ports;
    int baud = 115200;
    std::string image;
    double timeout = 0;
    bool quiet = false, trace = false, listPorts = false;

    CLI::App app{"norvell-load: loads an image into Norvell TK-ORB VI boxes over serial lines"};
    app.set_version_flag("--version", std::string("norvell-load ") + NORVELL_VERSION);
    app.add_option("image", image, "the image file to serve");
    app.add_option("--port", ports, "Com1..Com4 or a device path; give it several times to load several boxes at once (default Com1)")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--baud", baud, "line speed")->check(CLI::IsMember({115200, 57600, 38400, 19200, 9600}));
    app.add_option("--timeout", timeout, "give up after this many seconds without a word from the box (default: wait for ever)")
        ->check(CLI::PositiveNumber);
    app.add_flag("--quiet", quiet, "print only errors");
    app.add_flag("--trace", trace, "print each request frame and the size of each reply");
    app.add_flag("--list-ports", listPorts, "list the serial ports the system reports, and exit");
    try {
        app.parse(argc, argv);
        if (!listPorts && image.empty())
            throw CLI::RequiredError("image");
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "norvell-load: %s (see --help)\n", e.what());
        return UsageError;
    }

    if (listPorts)
        return ListPorts();
    if (ports.empty())
        ports.push_back("Com1");

    std::error_code sizeError;
    const auto fileSize = std::filesystem::file_size(image, sizeError);
    const std::int64_t size = sizeError ? 0 : static_cast<std::int64_t>(fileSize);

    asio::io_context context(1);
    // Runs until every box has finished, whatever else waits on it meanwhile.
    auto busy = asio::make_work_guard(context);
    AsioFront front(context);
    std::vector<std::unique_ptr<PortRun>> runs;
    std::vector<PortRun*> view;
    try {
        for (const std::string& p : ports) {
            runs.push_back(std::make_unique<PortRun>(p, size, front));
            view.push_back(runs.back().get());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "norvell-load: cannot start a session for %s: %s\n", ports[runs.size()].c_str(), e.what());
        return PortError;
    }
    Reporter reporter(context, view, isatty(fileno(stderr)) != 0, quiet);

    const auto allFinished = [&] { return std::all_of(runs.begin(), runs.end(), [](const auto& r) { return r->Finished; }); };
    for (auto& run : runs) {
        run->OnChange = [&](PortRun& r) {
            reporter.Changed(r);
            if (allFinished())
                context.stop();
        };
        if (trace)
            run->OnTrace = [&reporter, port = run->Port](const std::string& line) { reporter.Trace(port, line); };
    }

    // Stopped sessions end by themselves: port and image closed, then the summary.
    StopSignals signals(context, [&] {
        for (auto& run : runs)
            run->Stop(Interrupted);
    });
    asio::steady_timer watchdog(context);
    if (timeout > 0)
        Watch(watchdog, runs, timeout);

    // All boxes start at once: each session opens its own port on its own thread.
    for (auto& run : runs)
        run->Start(image, baud, trace);
    context.run();
    for (auto& run : runs)
        run->StopAndWait();
    signals.Finished();

    reporter.Summary();
    for (auto& run : runs)
        if (run->Result != Success)
            return run->Result;
    return Success;
}
