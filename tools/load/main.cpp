// norvell-load: the loader without a window, for scripts and factory lines.
// One session per --port, all on the same image, in parallel.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "BoxHook.h"
#include "Adapter.h"
#include "BoxLog.h"
#include "HostName.h"
#include "LoaderMain.h"
#include "Output.h"
#include "PinnedImage.h"
#include "OptionMistakes.h"
#include "PortAdvice.h"
#include "PortDuplicates.h"
#include "PortLimits.h"
#include "PortRun.h"
#include "Reporter.h"
#include "Sha256.h"
#include "StopSignals.h"
#include "Terminal.h"
#include "ThreadStacks.h"
#include "platform/FileWatch.h"
#include "platform/PortList.h"
#include "platform/PortLocation.h"
#include "platform/PortRoom.h"
#include "platform/StandardDescriptors.h"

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

constexpr long long MostBoxes = 1000000000;

std::string CheckCount(const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || *end != '\0' || errno == ERANGE || n < 1 || n > MostBoxes)
        return "give a whole number from 1 to " + std::to_string(MostBoxes) + ", not '" + text + "'";
    return {};
}

std::string CheckCommand(const std::string& text)
{
    return text.empty() ? "the command is empty" : NotAnOption(text);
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
    return text.empty() ? "the port's name is empty" : NotAnOption(text);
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
    return PrintNow(PortTable(found)) ? Success : WriteError;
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

// Another program that has a port open may read the box's requests before the loader
// does: a warning per port, or empty, told once the port has opened (one refused as busy
// says who has it already).
std::vector<std::string> OtherOpenerWarnings(const std::vector<std::string>& ports)
{
    std::vector<std::string> devices;
    for (const std::string& p : ports)
        devices.push_back(line::SystemLocation(p));
    const auto users = OtherPortUsers(devices);
    std::vector<std::string> warnings(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i)
        if (!users[i].empty())
            warnings[i] = "norvell-load: [" + output::OneLine(ports[i]) + "] warning: also open in process "
                          + output::OneLine(FirstOfOthers(users[i])) + ", which may take the box's requests\n";
    return warnings;
}

int PrintHelp(const CLI::App& app, const CLI::ParseError& e)
{
    std::ostringstream text, errors;
    const int code = app.exit(e, text, errors);
    WriteText(stderr, errors.str());
    return PrintNow(text.str()) ? code : WriteError;
}

std::string CheckSha256(const std::string& text)
{
    const bool hex = text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    return hex ? std::string() : "give the image's SHA-256 as 64 hex digits, not '" + text + "'";
}

// One id per process, so that the records of one run can be told from another's.
std::string RunId()
{
    std::random_device seed;
    std::mt19937_64 pick((static_cast<std::uint64_t>(seed()) << 32) ^ seed()
                         ^ static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(pick()));
    return text;
}

constexpr double DefaultHookTimeout = 30;

inline constexpr const char* MsgEmptyImage = "the image is empty: 0 bytes, nothing to load";

struct Options {
    std::vector<std::string> ports;
    std::string image;
    std::int64_t size = 0;
    std::string sha256;  // empty when the image could not be read
    int baud = 115200;
    double timeout = 0;
    bool quiet = false, trace = false, station = false, bell = true;
    int maxBoxes = 0, maxFailures = 0;  // 0: no limit
    std::string onBox;                  // the command after each box, or empty
    double onBoxTimeout = DefaultHookTimeout;
    BoxLog* log = nullptr;
    PinnedImage* pinned = nullptr;  // null when the image could not be read
    std::string stationId, operatorName, run;
};

int Load(const Options& options);

}  // namespace

// The arguments come as UTF-8 whatever the system's code page: see ArgumentsWin32.cpp.
int norvell::load::LoaderMain(const std::vector<std::string>& arguments)
{
    // Before any file is opened: a log or port must not take the place of stdout or stderr.
    HoldStandardDescriptors();
    // Before anything else: from here to the summary's last byte no signal ends the loader.
    StopSignals::Install();
    UseSmallThreadStacks();
    std::vector<std::string> ports;
    std::string baudText, timeoutText, maxBoxesText, maxFailuresText, onBox, onBoxTimeoutText;
    std::string image;
    bool quiet = false, trace = false, listPorts = false, station = false, noBell = false;
    std::string logPath, expectSha256, stationId = HostName(), operatorName;

    CLI::App app{"norvell-load: loads an image into Norvell TK-ORB VI boxes over serial lines"};
    app.set_version_flag("--version", std::string("norvell-load ") + NORVELL_VERSION);
    app.footer("Examples:\n"
               "  norvell-load --list-ports\n"
               "  norvell-load -p /dev/ttyUSB0 fw.sdl        then switch the box on or reset it\n"
               "  norvell-load -p Com2 -b 9600 --timeout 60 fw.sdl\n"
               "  norvell-load --station -p /dev/ttyUSB0 -p /dev/ttyUSB1 --log station-%Y-%m-%d.jsonl fw.sdl\n"
               "  norvell-load --station -p /dev/ttyUSB0 --max-boxes 50 --on-box 'print-label \"$NORVELL_SEQ\"' fw.sdl\n"
               "Environment: NORVELL_PORT and NORVELL_BAUD stand for --port and --baud when these are not given.\n"
               "Without either, the only serial port the system reports is used; with none or several, the\n"
               "ports are listed and the exit code is 2: name one.\n"
               "Exit codes: 0 every box loaded, 1 protocol error or output that cannot be written, 2 bad\n"
               "arguments, 3 file error (also an empty image), 4 port error (--list-ports: no serial ports\n"
               "were found), 5 time-out, 130 interrupted (SIGINT, SIGTERM, SIGHUP, SIGQUIT cut a box short).\n"
               "With several ports, the first failing port's code. A signal that comes once every box has ended\n"
               "leaves the boxes' code.\n"
               "With --station: 0 every box that ended passed, 130 a signal cut a box short, else the first failed\n"
               "box's code. A port that reached --max-boxes is no failure; one stopped by --max-failures failed.\n"
               "A --log that cannot be written, or records it never took: 2 (unless a box failed). A command of\n"
               "--on-box that fails changes no exit code.\n"
               "--expect-sha256 and an image with another hash: 3. A signal while the image is read: 130.");
    app.add_option("image", image, "the image file to serve")->type_name("IMAGE");
    app.add_option("-p,--port", ports,
                   "Com1..Com4 (/dev/ttyS0..3), COMn, a device path or a name under /dev (ttyUSB0); give it several times "
                   "to load several boxes at once (default: $NORVELL_PORT, else the only serial port there is)")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(CheckPort, "", "PORT")
        ->type_name("PORT");
    app.add_option("-b,--baud", baudText, "line speed: one of " + BaudList() + " (default: $NORVELL_BAUD, else 115200)")
        ->check(CheckBaud, "", "BAUD")
        ->type_name("RATE");
    app.add_option("--timeout", timeoutText,
                   "give up on a box after this many seconds in which it asked for nothing and the line took nothing "
                   "(up to 86400; default: wait for ever)")
        ->check(CheckTimeout, "", "SECONDS")
        ->type_name("SECONDS");
    app.add_flag("-q,--quiet", quiet, "print only errors (with --station: each failed box's line, and the summary only when a box failed)");
    app.add_flag("--trace", trace, "print each read from the line in hex with what the parser made of it, each request frame "
                                   "and the size of each reply");
    app.add_flag("--station", station,
                 "serve box after box on every port until stopped by a signal (or a limit: --max-boxes, --max-failures); a failed "
                 "box does not stop its port");
    app.add_option("--max-boxes", maxBoxesText, "with --station: each port stops after this many attempts at a box")
        ->check(CheckCount, "", "N")
        ->type_name("N");
    app.add_option("--max-failures", maxFailuresText,
                   "with --station: a port stops after this many failed boxes in a row (a passed box starts the count again)")
        ->check(CheckCount, "", "M")
        ->type_name("M");
    app.add_option("--on-box", onBox,
                   "after each box's record, run this command by the system's shell (/bin/sh -c, cmd.exe /c) while the port "
                   "goes on; the record's fields are in its environment as NORVELL_ and the field's name in capitals "
                   "(NORVELL_RESULT, NORVELL_PORT, NORVELL_SEQ, NORVELL_SHA256, ...), and its output goes to stderr")
        ->check(CheckCommand, "", "CMD")
        ->type_name("CMD");
    app.add_option("--on-box-timeout", onBoxTimeoutText,
                   "kill the command of --on-box, with everything it started, after this many seconds (default: 30)")
        ->check(CheckTimeout, "", "SECONDS")
        ->type_name("SECONDS");
    app.add_flag("--no-bell", noBell, "with --station on a terminal: no bell when a box fails");
    app.add_option("--log", logPath,
                   "append one JSON line per attempt at a box to this file, written through as each ends, and one for the "
                   "run's start and stop; strftime's conversions in the name (station-%Y-%m-%d.jsonl) give a file per day")
        ->check([](const std::string& text) { return text.empty() ? std::string("the log's name is empty") : NotAnOption(text); }, "",
                "FILE")
        ->type_name("FILE");
    app.add_option("--expect-sha256", expectSha256, "refuse to start unless the image has this SHA-256 (exit 3)")
        ->check(CheckSha256, "", "HEX")
        ->type_name("HEX");
    app.add_option("--station-id", stationId, "the station's name in the log's records (default: the host name)")
        ->check(NotAnOption, "", "NAME")
        ->type_name("NAME");
    app.add_option("--operator", operatorName, "the operator's name in the log's records")->check(NotAnOption, "", "NAME")->type_name("NAME");
    app.add_flag("--list-ports", listPorts, "list the serial ports the system reports, and exit");
    try {
        // CLI11 reads "--port=" as a --port still waiting for its value, which would take the image's.
        for (std::size_t i = 1; i < arguments.size(); ++i)
            if (arguments[i] == "--port=" || arguments[i] == "-p=")
                throw CLI::ValidationError("--port", "the port's name is empty");
        std::vector<const char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        app.allow_extras();
        app.parse(static_cast<int>(argv.size()), argv.data());
        if (!app.remaining().empty())
            throw CLI::ValidationError(UnexpectedArguments(app, app.remaining()));
        if (!listPorts && image.empty())
            throw CLI::RequiredError("image");
        // Without --station each port serves one box: a limit would mean nothing.
        for (const auto* limit : {"--max-boxes", "--max-failures"})
            if (!station && app.count(limit) != 0)
                throw CLI::ValidationError(limit, "only with --station, where each port serves box after box");
        if (onBox.empty() && app.count("--on-box-timeout") != 0)
            throw CLI::ValidationError("--on-box-timeout", "only with --on-box");
        if (baudText.empty())
            if (const char* fromEnvironment = std::getenv("NORVELL_BAUD"); fromEnvironment && *fromEnvironment) {
                if (const std::string wrong = CheckBaud(fromEnvironment); !wrong.empty())
                    throw CLI::ValidationError("NORVELL_BAUD: " + wrong);
                baudText = fromEnvironment;
            }
        if (ports.empty())
            if (const char* fromEnvironment = std::getenv("NORVELL_PORT"); fromEnvironment && *fromEnvironment) {
                if (const std::string wrong = CheckPort(fromEnvironment); !wrong.empty())
                    throw CLI::ValidationError("NORVELL_PORT: " + wrong);
                ports.push_back(fromEnvironment);
            }
    } catch (const CLI::CallForHelp& e) {
        return PrintHelp(app, e);
    } catch (const CLI::CallForVersion& e) {
        return PrintHelp(app, e);
    } catch (const CLI::ParseError& e) {
        WriteText(stderr, "norvell-load: " + output::OneLine(e.what()) + " (see --help)\n");
        return UsageError;
    }
    const int baud = baudText.empty() ? DefaultBaudRate : std::stoi(baudText);
    const double timeout = timeoutText.empty() ? 0 : std::strtod(timeoutText.c_str(), nullptr);
    const double onBoxTimeout = onBoxTimeoutText.empty() ? DefaultHookTimeout : std::strtod(onBoxTimeoutText.c_str(), nullptr);

    if (listPorts)
        return ListPorts();
    bool chosen = false;  // no port was named: the system's only one
    if (ports.empty()) {
        std::string whyNot;
        const auto only = TheOnlyPort(whyNot);
        if (!only) {
            WriteText(stderr, "norvell-load: " + whyNot);
            return UsageError;
        }
        ports.push_back(*only);
        chosen = true;
    }
    // What each name opens; a device named twice would have two sessions fight over one line.
    std::vector<std::string> devices;
    for (const std::string& port : ports)
        devices.push_back(DeviceFor(port));
    if (const auto twice = FirstNamedTwice(devices)) {
        const std::string &first = ports[twice->First], &second = ports[twice->Second];
        const std::string text = first == second ? "--port " + second + " is given twice" : "--port " + first + " and --port " + second + " are one device";
        WriteText(stderr, "norvell-load: " + output::OneLine(text) + " (see --help)\n");
        return UsageError;
    }

    MakeRoomForPorts(ports.size());

    // Read once for the whole run: every box gets the bytes whose hash the records carry.
    // An image that cannot be read, or holds nothing to load, is named with its error
    // before any port is opened.
    std::unique_ptr<PinnedImage> pinned;
    std::string imageError;
    try {
        pinned = std::make_unique<PinnedImage>(image, [] { return StopSignals::Pending(); });
        if (pinned->Size() == 0)
            imageError = MsgEmptyImage;
    } catch (const PinnedImage::Stopped& e) {
        output::Err(std::string("norvell-load: ") + e.what() + "\n");
        output::Finish(std::chrono::seconds(3));
        return Interrupted;
    } catch (const std::exception& e) {
        imageError = e.what();
    }
    if (!imageError.empty()) {
        output::Err("norvell-load: " + output::OneLine(image) + ": " + output::OneLine(imageError) + "\n");
        output::Finish(std::chrono::seconds(3));
        return FileError;
    }
    if (!expectSha256.empty()) {
        std::transform(expectSha256.begin(), expectSha256.end(), expectSha256.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        std::string refusal;
        if (pinned->Sha256() != expectSha256)
            refusal = output::OneLine(image) + " has sha256 " + pinned->Sha256() + ", not the expected " + expectSha256;
        if (!refusal.empty()) {
            output::Err("norvell-load: " + refusal + "\n");
            output::Finish(std::chrono::seconds(3));
            return FileError;
        }
    }

    // Before any port is opened: a log that cannot be written stops nothing half way.
    // It must not be the image or a port, under any of their names.
    BoxLog log;
    if (!logPath.empty()) {
        std::vector<std::pair<FileId, std::string>> notThese;
        if (const auto id = FileIdAt(image))
            notThese.emplace_back(*id, "the image");
        for (std::size_t i = 0; i < ports.size(); ++i)
            if (const auto id = FileIdAt(devices[i]))
                notThese.emplace_back(*id, "the port " + output::OneLine(ports[i]));
        if (const std::string error = log.Open(logPath, notThese); !error.empty()) {
            output::Err("norvell-load: cannot write the log " + output::OneLine(LocalTimeName(logPath)) + ": " + error + "\n");
            output::Finish(std::chrono::seconds(3));
            return UsageError;
        }
        log.Say = [](const std::string& text) { output::Err(text); };
    }

    Options options;
    // A name that leads elsewhere than the window's would take it is opened by its device.
    for (std::size_t i = 0; i < ports.size(); ++i)
        options.ports.push_back(devices[i] == line::SystemLocation(ports[i]) ? ports[i] : devices[i]);
    if (!quiet)
        for (std::size_t i = 0; i < ports.size(); ++i)
            output::Err("norvell-load: " + output::OneLine(ports[i] == devices[i] ? devices[i] : ports[i] + " = " + devices[i]) + " at "
                        + std::to_string(baud) + " bit/s" + (chosen ? " (the only serial port there is)" : "") + "\n");
    options.image = image;
    options.baud = baud;
    options.timeout = timeout;
    options.quiet = quiet;
    options.trace = trace;
    options.station = station;
    options.maxBoxes = maxBoxesText.empty() ? 0 : std::stoi(maxBoxesText);
    options.maxFailures = maxFailuresText.empty() ? 0 : std::stoi(maxFailuresText);
    options.onBox = onBox;
    options.onBoxTimeout = onBoxTimeout;
    options.bell = !noBell;
    options.log = log.IsOpen() ? &log : nullptr;
    options.pinned = pinned.get();
    options.stationId = stationId;
    options.operatorName = operatorName;
    options.run = RunId();
    options.sha256 = pinned->Sha256();
    options.size = pinned->Size();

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

// What the boxes have said about the exit code so far, in the order they ended.
struct ExitBook {
    bool CutShort = false;  // a signal cut a box short
    ExitCode FirstFailure = Success;

    void Ended(const AttemptEnd& end)
    {
        const ExitCode code = ExitCodeOf(end.Kind);
        if (code == Interrupted)
            CutShort = true;
        else if (code != Success && FirstFailure == Success)
            FirstFailure = code;
    }
};

// The loader's exit code, from how each port's attempts ended and what the log took.
int ExitCodeAtEnd(const std::vector<std::unique_ptr<PortRun>>& runs, bool station, const ExitBook& book, std::size_t unlogged)
{
    ExitCode code = Success;
    if (station) {
        if (book.CutShort)
            code = Interrupted;
        else if (book.FirstFailure != Success)
            code = book.FirstFailure;
        else
            // A port that could not be had at all.
            for (const auto& run : runs)
                if (run->Result() != Success && run->Result() != Interrupted) {
                    code = run->Result();
                    break;
                }
    } else {
        for (const auto& run : runs)
            if (run->Result() != Success) {
                code = run->Result();
                break;
            }
    }
    // Records that never reached the log are a failure of their own, unless a box's is told.
    return code == Success && unlogged != 0 ? UsageError : code;
}

// The fields every record starts with, after its time and kind.
Json RecordHead(const Options& o, const char* kind)
{
    Json record;
    record["time"] = LocalTimeIso();
    record["record"] = kind;
    record["station"] = o.stationId;
    record["operator"] = o.operatorName;
    record["run"] = o.run;
    record["loader"] = NORVELL_VERSION;
    return record;
}

// A name as text, and where it is not UTF-8 its exact bytes beside it.
void PutName(Json& record, const std::string& key, const std::string& name)
{
    record[key] = name;
    if (!IsUtf8(name))
        record[key + "_hex"] = HexBytes(name);
}

void PutImage(Json& record, const Options& o)
{
    PutName(record, "image", o.image);
    record["sha256"] = o.sha256;
}

// change: the adapter change that the record is the first to follow, or empty.
Json AttemptRecord(const Options& o, const PortRun& run, const std::string& adapter, const std::string& change, const Attempt& a)
{
    Json record = RecordHead(o, "box");
    record["seq"] = a.Seq;
    PutName(record, "port", run.Port);
    record["adapter"] = adapter;
    record["baud"] = o.baud;
    PutImage(record, o);
    record["bytes"] = a.Bytes;
    record["offset"] = a.Furthest;
    record["wait_seconds"] = std::round(a.WaitSeconds * 1000) / 1000;
    record["load_seconds"] = std::round(a.LoadSeconds * 1000) / 1000;
    record["result"] = ResultName(a.End.Kind);
    record["code"] = ErrorNumberIn(a.End.Text);
    record["message"] = a.End.Text;
    // A port that went away says so in a field of its own, after the message, and so
    // does a port that came back on another adapter.
    std::string detail = !a.End.Detail.empty() && ExitCodeOf(a.End.Kind) != Success ? a.End.Detail : std::string();
    if (!change.empty())
        detail = detail.empty() ? change : change + "; " + detail;
    if (!detail.empty())
        record["detail"] = detail;
    return record;
}

// A port that reached a limit: said once on stderr, and a record of its own.
void PortStopped(const Options& o, const PortRun& run, const PortLimits::Reached& limit)
{
    // --quiet still tells a stop that followed a failure.
    if (!o.quiet || ExitCodeOf(run.LastEnd().Kind) != Success)
        output::Err("norvell-load: [" + output::OneLine(run.Port) + "] stopped: " + limit.Reason + " (" + limit.Option + ")\n");
    if (!o.log)
        return;
    Json record = RecordHead(o, "port-stop");
    PutName(record, "port", run.Port);
    record["limit"] = limit.Option;
    record["stopped_by"] = limit.Reason;
    record["passed"] = run.Passed;
    record["failed"] = run.Failed;
    record["abandoned"] = run.Abandoned;
    record["end_only"] = run.EndOnly;
    o.log->Write(record);
}

// A command of --on-box has ended, or was never run: a record each time, and stderr
// when it did not end well.
void HookEnded(const Options& o, const PortRun& run, int seq, const HookEnd& end, double seconds)
{
    const HookVerdict verdict = VerdictOf(end, o.onBoxTimeout);
    if (verdict.Result != "ok")
        output::Err("norvell-load: [" + output::OneLine(run.Port) + "] hook for box " + std::to_string(seq) + " " + output::OneLine(verdict.Words) + "\n");
    if (!o.log)
        return;
    Json record = RecordHead(o, "hook");
    record["seq"] = seq;
    PutName(record, "port", run.Port);
    record["result"] = verdict.Result;
    if (end.What == HookEnd::Kind::Exited)
        record["exit_status"] = end.Code;
    else if (end.What == HookEnd::Kind::Signalled)
        record["signal"] = end.Code;
    record["seconds"] = std::round(seconds * 1000) / 1000;
    record["message"] = verdict.Words;
    o.log->Write(record);
}

int Load(const Options& o)
{
    const std::vector<std::string>& ports = o.ports;
    const std::string& image = o.image;
    const bool trace = o.trace;
    // Before any box: the image every box of the run gets.
    const std::string imageLine = "norvell-load: " + output::OneLine(image) + " " + std::to_string(o.size) + " bytes sha256 " + o.sha256 + "\n";
    if (!o.quiet)
        output::Err(imageLine);
    if (o.log) {
        Json record = RecordHead(o, "run-start");
        PutImage(record, o);
        record["size"] = o.size;
        record["baud"] = o.baud;
        record["ports"] = ports;
        o.log->Write(record);
    }
    asio::io_context context(1);
    // Runs until every box has finished, whatever else waits on it meanwhile.
    auto busy = asio::make_work_guard(context);
    AsioFront front(context);
    std::vector<std::unique_ptr<PortRun>> runs;
    // What the loader itself needs comes first: when descriptors run out, only
    // the ports that could not be had fail, each on its own row.
    // Stopped sessions end by themselves: port and image closed, then the summary.
    std::unique_ptr<BoxHook> hook;
    if (!o.onBox.empty())
        hook = std::make_unique<BoxHook>(context, o.onBox, std::chrono::milliseconds(static_cast<std::int64_t>(o.onBoxTimeout * 1000)),
                                         ports.size());
    bool portsDone = false, stopped = false;
    StopSignals signals(context, [&] {
        for (auto& run : runs)
            run->Stop(Interrupted);
        // Once every port has finished, a signal ends the commands still running.
        if (portsDone && hook)
            hook->EndNow();
    });
    asio::steady_timer watchdog(context), looks(context);
    // A log that could not take its records is given them again once a second, until it has.
    bool retrying = false;
    std::function<void()> keepLog = [&] {
        if (!o.log || o.log->Unwritten() == 0 || retrying)
            return;
        retrying = true;
        looks.expires_after(std::chrono::seconds(1));
        looks.async_wait([&](const asio::error_code& ec) {
            retrying = false;
            if (ec)
                return;
            o.log->Retry();
            keepLog();
        });
    };
    std::vector<PortRun*> view;
    // Each port's adapter at the line's last open, and how it changed, until the next record.
    std::vector<std::string> adapters(ports.size()), changes(ports.size());
    const bool terminal = isatty(fileno(stderr)) != 0;
    for (const std::string& p : ports) {
        runs.push_back(std::make_unique<PortRun>(p, o.size, front, context, o.pinned ? &o.pinned->Served() : nullptr));
        runs.back()->Station = o.station;
        view.push_back(runs.back().get());
    }
    Reporter reporter(context, view, terminal, o.quiet, o.station, o.bell);
    ExitBook book;
    std::vector<PortLimits> limits(runs.size(), PortLimits(o.maxBoxes, o.maxFailures));

    // A port that has finished stays finished: the first one that has not is looked for
    // from where the last look stopped, so the ports' ends cost one pass over them all.
    std::size_t unfinished = 0;
    const auto allFinished = [&] {
        while (unfinished < runs.size() && runs[unfinished]->Finished())
            ++unfinished;
        return unfinished == runs.size();
    };
    // The run ends once every port has finished and every command of --on-box has ended.
    const auto finished = [&] {
        if (portsDone)
            return;
        portsDone = true;
        const auto stop = [&] {
            stopped = true;
            context.stop();
        };
        if (!hook) {
            stop();
            return;
        }
        const BoxHook::Left left = hook->WhenIdle(stop);
        if (!o.quiet && left.Running + left.Waiting != 0) {
            const std::size_t n = left.Running + left.Waiting;
            output::Err("norvell-load: waiting for " + std::to_string(n) + (n == 1 ? " hook" : " hooks") + " to end, at most "
                        + std::to_string(static_cast<long long>(std::ceil(left.Seconds))) + " s (a signal ends them now)\n");
        }
    };
    if (hook) {
        hook->OnLine = [&runs](std::size_t i, const std::string& line) {
            output::Err("[" + output::OneLine(runs[i]->Port) + "] hook: " + output::OneLine(line) + "\n");
        };
        hook->OnEnded = [&](std::size_t i, int seq, const HookEnd& end, double seconds) {
            HookEnded(o, *runs[i], seq, end, seconds);
            keepLog();
        };
    }
    std::vector<std::string> openerWarnings(runs.size());
    // A port's warning is told once the port has opened, and dropped if it finished unopened.
    const auto tellOpener = [&](std::size_t i) {
        std::string& warning = openerWarnings[i];
        if (!warning.empty() && (runs[i]->Opens > 0 || runs[i]->Finished())) {
            if (runs[i]->Opens > 0)
                output::Err(warning);
            warning.clear();
        }
    };
    for (std::size_t i = 0; i < runs.size(); ++i) {
        PortRun& run = *runs[i];
        std::string& adapter = adapters[i];
        std::string& change = changes[i];
        int lineOpens = 0;
        run.OnChange = [&, i, lineOpens](PortRun& r) mutable {
            tellOpener(i);
            // Asked at each open of the line: an adapter swapped for another keeps the port's name.
            if ((o.log || o.station) && r.LineOpens != lineOpens) {
                const std::string now = AdapterSerial(r.Port);
                if (lineOpens != 0 && o.station)
                    if (std::string text = AdapterChange(adapter, now); !text.empty()) {
                        change = std::move(text);
                        r.AdapterChanged = true;
                        if (!o.quiet && !terminal)
                            output::Err("[" + output::OneLine(r.Port) + "] " + output::OneLine(change) + "\n");
                    }
                lineOpens = r.LineOpens;
                adapter = now;
            }
            reporter.Changed(r);
            if (allFinished())
                finished();
        };
        run.OnAttemptEnded = [&, i](PortRun& r, const Attempt& a) {
            if (!a.NoBox)
                book.Ended(a.End);
            if (o.station)
                reporter.AttemptEnded(r, a);
            // Made only for those who read it: a gang's thousand ends cost the front end little.
            const Json record = o.log || hook ? AttemptRecord(o, r, adapter, r.AdapterChanged ? change : std::string(), a) : Json();
            if (o.log)
                o.log->Write(record);
            keepLog();
            // A port missing at the start is no box: no command runs for it, and no limit counts it.
            if (a.NoBox)
                return;
            if (hook)
                hook->After(i, record);
            // The port finishes as this attempt ends: it takes no further box.
            if (const auto limit = limits[i].After(a)) {
                r.StoppedBy = limit->Reason;
                PortStopped(o, r, *limit);
                keepLog();
            }
        };
        if (trace)
            run.OnTrace = [&reporter, port = run.Port](const std::string& line) { reporter.Trace(port, line); };
    }

    keepLog();  // the run's start may already wait for room
    // The image on disk against the one pinned, when the system says the file may have
    // changed: no box in progress wakes the loader for it.
    std::unique_ptr<FileWatch> disk;
    if (o.pinned)
        disk = std::make_unique<FileWatch>(context, image, [&] {
            if (o.pinned->DiskMatches())
                return;
            disk->Stop();
            const std::string text = "the file on disk no longer matches the image loaded at the start; every box still gets the image loaded at the start";
            output::Err("norvell-load: " + output::OneLine(image) + ": " + text + " (sha256 " + o.sha256 + ")\n");
            if (o.log) {
                Json record = RecordHead(o, "image-changed");
                PutImage(record, o);
                record["message"] = text;
                o.log->Write(record);
                keepLog();
            }
        });

    if (o.timeout > 0)
        Watch(watchdog, runs, o.timeout);

    // All boxes start at once: each session opens its own port on its own thread.
    for (auto& run : runs)
        run->Start(image, o.baud, trace);
    // Looked for once every box is on its way, on a thread of its own: neither the boxes
    // nor the front end wait for a look at every process of the system.
    bool looked = false;
    const auto openersFound = [&](std::vector<std::string>& found) {
        looked = true;
        std::move(found.begin(), found.end(), openerWarnings.begin());  // in place: each port's callback holds its own
        for (std::size_t i = 0; i < runs.size(); ++i)
            tellOpener(i);
    };
    auto found = std::make_shared<std::vector<std::string>>(runs.size());
    const auto lookForOpeners = [&ports, found] {
        try {
            *found = OtherOpenerWarnings(ports);
        } catch (const std::exception&) {  // no warnings, then: the look only advises
        }
    };
    std::thread look;
    try {
        look = std::thread([&, found] {
            lookForOpeners();
            asio::post(context, [&, found] { openersFound(*found); });
        });
    } catch (const std::system_error&) {
        lookForOpeners();
        openersFound(*found);
    }
    if (!stopped)
        context.run();
    if (look.joinable())
        look.join();
    if (!looked)  // the run ended before the look did
        openersFound(*found);
    // Side by side: a thousand sessions are not waited for one after another.
    for (auto& run : runs)
        run->CloseSoon();
    for (auto& run : runs)
        run->WaitClosed();
    signals.Finished();

    reporter.Summary(imageLine);
    if (!o.log)
        return ExitCodeAtEnd(runs, o.station, book, 0);
    Json record = RecordHead(o, "run-stop");
    int passed = 0, failed = 0, abandoned = 0, endOnly = 0;
    for (const auto& run : runs) {
        passed += run->Passed;
        failed += run->Failed;
        abandoned += run->Abandoned;
        endOnly += run->EndOnly;
    }
    record["passed"] = passed;
    record["failed"] = failed;
    record["abandoned"] = abandoned;
    record["end_only"] = endOnly;
    record["code"] = ExitCodeAtEnd(runs, o.station, book, 0);
    o.log->Write(record);
    if (const std::size_t unlogged = o.log->Unwritten(); unlogged != 0) {
        output::Err("norvell-load: " + std::to_string(unlogged) + " records never reached the log " + output::OneLine(o.log->Name()) + "\n");
        return ExitCodeAtEnd(runs, o.station, book, unlogged);
    }
    return ExitCodeAtEnd(runs, o.station, book, 0);
}

}  // namespace
