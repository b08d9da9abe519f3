// norvell-load: the loader without a window, for scripts and factory lines.
// One session per --port, all on the same image, in parallel.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <unistd.h>

#include "BoxLog.h"
#include "LoaderMain.h"
#include "Output.h"
#include "PortRun.h"
#include "Reporter.h"
#include "Sha256.h"
#include "StopSignals.h"
#include "Terminal.h"
#include "ThreadStacks.h"
#include "platform/PortList.h"
#include "platform/PortLocation.h"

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

constexpr double LongestTimeout = 86400;

// Each check returns what is wrong with a value, or nothing: CLI11's own texts
// would quote a number to 309 digits or not say what is allowed.
std::string CheckTimeout(const std::string& text)
{
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > LongestTimeout)
        return "give seconds above 0 and up to 86400, not '" + text + "'";
    return {};
}

std::string BaudList()
{
    std::string list;
    for (const std::int32_t rate : BaudRates)
        list.append(list.empty() ? "" : ", ").append(std::to_string(rate));
    return list;
}

std::string CheckBaud(const std::string& text)
{
    for (const std::int32_t rate : BaudRates)
        if (text == std::to_string(rate))
            return {};
    return "'" + text + "' is not one of " + BaudList();
}

std::string CheckPort(const std::string& text)
{
    return text.empty() ? "the port's name is empty" : std::string();
}

// Writes the whole text to stdout now: false, with the reason on stderr, when it
// cannot be written (a full disk, a closed pipe), as a script must know.
bool PrintNow(const std::string& text)
{
    if (WriteText(stdout, text))
        return true;
    const int error = errno != 0 ? errno : EIO;
    std::clearerr(stdout);
    WriteText(stderr, std::string("norvell-load: write error: ") + std::strerror(error) + "\n");
    return false;
}

int ListPorts()
{
    const std::vector<SerialPortInfo> found = ListSerialPorts();
    if (found.empty()) {
        WriteText(stderr, "norvell-load: no serial ports were found\n");
        return PortError;
    }
    std::string list;
    for (const SerialPortInfo& port : found) {
        std::string description = port.Description;
        if (!port.StableName.empty())
            description += (description.empty() ? "" : " ") + ("[" + port.StableName + "]");
        list += port.Location + "\t" + description + "\t" + port.Manufacturer + "\t" + port.SerialNumber + "\n";
    }
    return PrintNow(list) ? Success : WriteError;
}

// Every tenth of a second each box in progress is asked whether its line gave up.
void Watch(asio::steady_timer& timer, std::vector<std::unique_ptr<PortRun>>& runs, double timeout)
{
    timer.expires_after(std::chrono::milliseconds(100));
    timer.async_wait([&timer, &runs, timeout](const asio::error_code& ec) {
        if (ec)
            return;
        for (auto& run : runs)
            run->Watch(timeout);
        Watch(timer, runs, timeout);
    });
}

// Another program that has a port open may read the box's requests before the loader does.
void WarnOtherOpeners(const std::vector<std::string>& ports)
{
    std::vector<std::string> devices;
    for (const std::string& p : ports)
        devices.push_back(line::SystemLocation(p));
    const auto users = OtherPortUsers(devices);
    for (std::size_t i = 0; i < ports.size(); ++i)
        for (const std::string& user : users[i])
            output::Err("norvell-load: [" + output::OneLine(ports[i]) + "] warning: also open in process " + output::OneLine(user)
                        + ", which may take the box's requests\n");
}

int PrintHelp(const CLI::App& app, const CLI::ParseError& e)
{
    std::ostringstream text, errors;
    const int code = app.exit(e, text, errors);
    WriteText(stderr, errors.str());
    return PrintNow(text.str()) ? code : WriteError;
}

struct Options {
    std::vector<std::string> ports;
    std::string image;
    std::int64_t size = 0;
    std::string sha256;  // empty when the image could not be read
    int baud = 115200;
    double timeout = 0;
    bool quiet = false, trace = false, station = false;
    BoxLog* log = nullptr;
};

int Load(const Options& options);

}  // namespace

// The arguments come as UTF-8 whatever the system's code page: see ArgumentsWin32.cpp.
int norvell::load::LoaderMain(const std::vector<std::string>& arguments)
{
    // Before anything else: from here to the summary's last byte no signal ends the loader.
    StopSignals::Install();
    UseSmallThreadStacks();
    std::vector<std::string> ports;
    std::string baudText = "115200", timeoutText;
    std::string image;
    bool quiet = false, trace = false, listPorts = false, station = false;
    std::string logPath;

    CLI::App app{"norvell-load: loads an image into Norvell TK-ORB VI boxes over serial lines"};
    app.set_version_flag("--version", std::string("norvell-load ") + NORVELL_VERSION);
    app.footer("Exit codes: 0 every box loaded, 1 protocol error or output that cannot be written, 2 bad\n"
               "arguments, 3 file error, 4 port error (--list-ports: no serial ports were found), 5 time-out,\n"
               "130 interrupted (SIGINT, SIGTERM, SIGHUP, SIGQUIT cut a box short). With several ports, the first\n"
               "failing port's code. A signal that comes once every box has ended leaves the boxes' code.\n"
               "With --station: 0 every box that ended passed, 130 a signal cut a box short, else the first failed\n"
               "box's code. A --log that cannot be written: 2.");
    app.add_option("image", image, "the image file to serve");
    app.add_option("--port", ports, "Com1..Com4 or a device path; give it several times to load several boxes at once (default Com1)")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(CheckPort, "", "PORT");
    app.add_option("--baud", baudText, "line speed: one of " + BaudList())->check(CheckBaud, "", "BAUD");
    app.add_option("--timeout", timeoutText,
                   "give up on a box after this many seconds in which it asked for nothing and the line took nothing "
                   "(up to 86400; default: wait for ever)")
        ->check(CheckTimeout, "", "SECONDS");
    app.add_flag("--quiet", quiet, "print only errors");
    app.add_flag("--trace", trace, "print each request frame and the size of each reply");
    app.add_flag("--station", station,
                 "serve box after box on every port until stopped by a signal; a failed box does not stop its port");
    app.add_option("--log", logPath, "append one JSON line per box to this file, written through as each box ends")
        ->check([](const std::string& text) { return text.empty() ? std::string("the log's name is empty") : std::string(); }, "", "FILE");
    app.add_flag("--list-ports", listPorts, "list the serial ports the system reports, and exit");
    try {
        // CLI11 reads "--port=" as a --port still waiting for its value, which would take the image's.
        for (std::size_t i = 1; i < arguments.size(); ++i)
            if (arguments[i] == "--port=")
                throw CLI::ValidationError("--port", "the port's name is empty");
        std::vector<const char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        app.parse(static_cast<int>(argv.size()), argv.data());
        if (!listPorts && image.empty())
            throw CLI::RequiredError("image");
    } catch (const CLI::CallForHelp& e) {
        return PrintHelp(app, e);
    } catch (const CLI::CallForVersion& e) {
        return PrintHelp(app, e);
    } catch (const CLI::ParseError& e) {
        WriteText(stderr, "norvell-load: " + output::OneLine(e.what()) + " (see --help)\n");
        return UsageError;
    }
    const int baud = std::stoi(baudText);
    const double timeout = timeoutText.empty() ? 0 : std::strtod(timeoutText.c_str(), nullptr);

    if (listPorts)
        return ListPorts();
    if (ports.empty())
        ports.push_back(DefaultPortName);

    // Before any port is opened: a log that cannot be written stops nothing half way.
    BoxLog log;
    if (!logPath.empty()) {
        if (const std::string error = log.Open(logPath); !error.empty()) {
            output::Err("norvell-load: cannot write the log " + output::OneLine(logPath) + ": " + error + "\n");
            output::Finish(std::chrono::seconds(3));
            return UsageError;
        }
    }

    Options options;
    options.ports = ports;
    options.image = image;
    options.baud = baud;
    options.timeout = timeout;
    options.quiet = quiet;
    options.trace = trace;
    options.station = station;
    options.log = log.IsOpen() ? &log : nullptr;
    // Once, for every record: an image that cannot be read fails each box with its own error.
    try {
        options.sha256 = FileSha256(image, &options.size);
    } catch (const std::exception&) {
    }

    int code = PortError;
    try {
        code = Load(options);
    } catch (const std::exception& e) {  // out of descriptors or threads before any box was reached
        output::Err("norvell-load: " + output::OneLine(e.what()) + "\n");
    }
    // Ports and image are closed by now. A reader that stalls gets a few seconds for
    // the last words, then the loader leaves without them.
    if (!output::Finish(std::chrono::seconds(3)))
        std::_Exit(code);
    return code;
}

namespace {

int Load(const Options& o)
{
    const std::vector<std::string>& ports = o.ports;
    const std::string& image = o.image;
    const bool trace = o.trace;
    const std::string imageLine = o.sha256.empty() ? std::string()
                                                   : "norvell-load: " + output::OneLine(image) + " " + std::to_string(o.size)
                                                         + " bytes sha256 " + o.sha256 + "\n";
    if (!o.quiet && !imageLine.empty())
        output::Err(imageLine);
    asio::io_context context(1);
    // Runs until every box has finished, whatever else waits on it meanwhile.
    auto busy = asio::make_work_guard(context);
    AsioFront front(context);
    std::vector<std::unique_ptr<PortRun>> runs;
    // What the loader itself needs comes first: when descriptors run out, only
    // the ports that could not be had fail, each on its own row.
    // Stopped sessions end by themselves: port and image closed, then the summary.
    StopSignals signals(context, [&] {
        for (auto& run : runs)
            run->Stop(Interrupted);
    });
    asio::steady_timer watchdog(context);
    std::vector<PortRun*> view;
    for (const std::string& p : ports) {
        runs.push_back(std::make_unique<PortRun>(p, o.size, front, context));
        runs.back()->Station = o.station;
        view.push_back(runs.back().get());
    }
    Reporter reporter(context, view, isatty(fileno(stderr)) != 0, o.quiet, o.station);
    ExitCode firstFailure = Success;
    bool cutShort = false;

    const auto allFinished = [&] { return std::all_of(runs.begin(), runs.end(), [](const auto& r) { return r->Finished; }); };
    for (auto& run : runs) {
        run->OnChange = [&](PortRun& r) {
            reporter.Changed(r);
            if (allFinished())
                context.stop();
        };
        run->OnBoxEnded = [&](PortRun& r) {
            if (r.Result == Interrupted)
                cutShort = true;
            else if (r.Result != Success && firstFailure == Success)
                firstFailure = r.Result;
            if (o.station)
                reporter.BoxEnded(r);
            if (o.log) {
                const BoxRecord record{r.Port, image, o.sha256, r.BytesSent(), r.Seconds(), r.ResultName(), r.Outcome.Code, r.Message,
                                       r.Result == Success ? std::string() : r.Outcome.Detail};
                if (const std::string error = o.log->Write(record); !error.empty())
                    output::Err("norvell-load: [" + output::OneLine(r.Port) + "] the log could not be written: " + error + "\n");
            }
        };
        if (trace)
            run->OnTrace = [&reporter, port = run->Port](const std::string& line) { reporter.Trace(port, line); };
    }

    if (o.timeout > 0)
        Watch(watchdog, runs, o.timeout);

    // All boxes start at once: each session opens its own port on its own thread.
    for (auto& run : runs)
        run->Start(image, o.baud, trace);
    // Looked for once every box is on its way: no box waits for this.
    WarnOtherOpeners(ports);
    context.run();
    for (auto& run : runs)
        run->StopAndWait();
    signals.Finished();

    reporter.Summary(imageLine);
    if (o.station) {
        if (cutShort)
            return Interrupted;
        if (firstFailure != Success)
            return firstFailure;
        // A port that could not be had at all.
        for (auto& run : runs)
            if (run->Result != Success && run->Result != Interrupted)
                return run->Result;
        return Success;
    }
    for (auto& run : runs)
        if (run->Result != Success)
            return run->Result;
    return Success;
}

}  // namespace
