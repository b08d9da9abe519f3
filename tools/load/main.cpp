// norvell-load: the loader without a window, for scripts and factory lines.
// One session per --port, all on the same image, in parallel. Here: the options;
// then the image pinned, the log opened and the shift started (Shift.cpp).

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <sstream>

#include "LoaderMain.h"
#include "Shift.h"
#include "platform/PortRoom.h"
#include "cli/Help.h"
#include "cli/OptionChecks.h"
#include "cli/OptionMistakes.h"
#include "cli/PortChoice.h"
#include "platform/FileStamp.h"
#include "platform/HostName.h"
#include "platform/PortLocation.h"
#include "platform/PortSettings.h"
#include "platform/StandardDescriptors.h"
#include "platform/StopSignals.h"
#include "platform/Terminal.h"
#include "platform/ThreadStacks.h"
#include "present/Output.h"
#include "present/PortWords.h"

using namespace norvell;
using namespace norvell::load;

namespace {

constexpr double DefaultHookTimeout = 30;

// The options as given, checked one by one.
struct Options {
    std::vector<std::string> Ports;
    std::string Image, Baud, Timeout, MaxBoxes, MaxFailures, OnBox, OnBoxTimeout, Log, ExpectSha256, StationId = HostName(), Operator;
    bool Quiet = false, Trace = false, ListPorts = false, Station = false, NoBell = false;
};

void AddOptions(CLI::App& app, Options& o)
{
    app.add_option("image", o.Image, "the image file to serve")->type_name("IMAGE");
    app.add_option("-p,--port", o.Ports,
                   "Com1..Com4 (/dev/ttyS0..3), COMn, a device path or a name under /dev (ttyUSB0), or a serial server's port: "
                   "rfc2217://HOST:PORT (the loader sets its line) or socket://HOST:PORT (raw TCP, the line as the server keeps it), "
                   "?timeout=SECONDS to reach it (default 10); give it several times to load several boxes at once (default: "
                   "$NORVELL_PORT, else the only serial port there is)")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(CheckPort, "", "PORT")
        ->type_name("PORT");
    app.add_option("-b,--baud", o.Baud, "line speed: one of " + BaudList() + " (default: $NORVELL_BAUD, else 115200)")
        ->check(CheckBaud, "", "BAUD")
        ->type_name("RATE");
    app.add_option("--timeout", o.Timeout,
                   "give up on a box after this many seconds in which it asked for nothing and the line took nothing "
                   "(up to 86400; default: wait for ever)")
        ->check(CheckTimeout, "", "SECONDS")
        ->type_name("SECONDS");
    app.add_flag("-q,--quiet", o.Quiet, "print only errors (with --station: each failed box's line, and the summary only when a box failed)");
    app.add_flag("--trace", o.Trace, "print each read from the line in hex with what the parser made of it, each request frame "
                                     "and the size of each reply");
    app.add_flag("--station", o.Station,
                 "serve box after box on every port until stopped by a signal (or a limit: --max-boxes, --max-failures); a failed "
                 "box does not stop its port");
    app.add_option("--max-boxes", o.MaxBoxes, "with --station: each port stops after this many attempts at a box")
        ->check(CheckCount, "", "N")
        ->type_name("N");
    app.add_option("--max-failures", o.MaxFailures,
                   "with --station: a port stops after this many failed boxes in a row (a passed box starts the count again)")
        ->check(CheckCount, "", "M")
        ->type_name("M");
    app.add_option("--on-box", o.OnBox,
                   "after each box's record, run this command by the system's shell (/bin/sh -c, cmd.exe /c) while the port "
                   "goes on; the record's fields are in its environment as NORVELL_ and the field's name in capitals "
                   "(NORVELL_RESULT, NORVELL_PORT, NORVELL_SEQ, NORVELL_SHA256, ...), and its output goes to stderr")
        ->check(CheckCommand, "", "CMD")
        ->type_name("CMD");
    app.add_option("--on-box-timeout", o.OnBoxTimeout,
                   "kill the command of --on-box, with everything it started, after this many seconds (default: 30)")
        ->check(CheckTimeout, "", "SECONDS")
        ->type_name("SECONDS");
    app.add_flag("--no-bell", o.NoBell, "with --station on a terminal: no bell when a box fails");
    app.add_option("--log", o.Log,
                   "append one JSON line per attempt at a box to this file, written through as each ends, and one for the "
                   "run's start and stop; strftime's conversions in the name (station-%Y-%m-%d.jsonl) give a file per day")
        ->check(CheckLog, "", "FILE")
        ->type_name("FILE");
    app.add_option("--expect-sha256", o.ExpectSha256, "refuse to start unless the image has this SHA-256 (exit 3)")
        ->check(CheckSha256, "", "HEX")
        ->type_name("HEX");
    app.add_option("--station-id", o.StationId, "the station's name in the log's records (default: the host name)")
        ->check(NotAnOption, "", "NAME")
        ->type_name("NAME");
    app.add_option("--operator", o.Operator, "the operator's name in the log's records")->check(NotAnOption, "", "NAME")->type_name("NAME");
    app.add_flag("--list-ports", o.ListPorts, "list the serial ports the system reports, and exit");
}

// What no option's own check can see: options that go together, and the defaults
// from the environment.
void CheckTogether(const CLI::App& app, Options& o)
{
    if (!app.remaining().empty())
        throw CLI::ValidationError(UnexpectedArguments(app, app.remaining()));
    if (!o.ListPorts && o.Image.empty())
        throw CLI::RequiredError("image");
    // Without --station each port serves one box: a limit would mean nothing.
    for (const auto* limit : {"--max-boxes", "--max-failures"})
        if (!o.Station && app.count(limit) != 0)
            throw CLI::ValidationError(limit, "only with --station, where each port serves box after box");
    if (o.OnBox.empty() && app.count("--on-box-timeout") != 0)
        throw CLI::ValidationError("--on-box-timeout", "only with --on-box");
    if (o.Baud.empty())
        if (const char* fromEnvironment = std::getenv("NORVELL_BAUD"); fromEnvironment && *fromEnvironment) {
            if (const std::string wrong = CheckBaud(fromEnvironment); !wrong.empty())
                throw CLI::ValidationError("NORVELL_BAUD: " + wrong);
            o.Baud = fromEnvironment;
        }
    if (o.Ports.empty())
        if (const char* fromEnvironment = std::getenv("NORVELL_PORT"); fromEnvironment && *fromEnvironment) {
            if (const std::string wrong = CheckPort(fromEnvironment); !wrong.empty())
                throw CLI::ValidationError("NORVELL_PORT: " + wrong);
            o.Ports.push_back(fromEnvironment);
        }
}

int PrintHelp(const CLI::App& app, const CLI::ParseError& e)
{
    std::ostringstream text, errors;
    const int code = app.exit(e, text, errors);
    WriteText(stderr, errors.str());
    return PrintNow(text.str()) ? code : WriteError;
}

// The options, or the exit code when there is nothing to load (--help, a mistake).
std::optional<int> ReadOptions(const std::vector<std::string>& arguments, Options& o)
{
    CLI::App app{"norvell-load: loads an image into Norvell TK-ORB VI boxes over serial lines"};
    app.set_version_flag("--version", std::string("norvell-load ") + NORVELL_VERSION);
    app.footer(HelpFooter());
    AddOptions(app, o);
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
        CheckTogether(app, o);
    } catch (const CLI::CallForHelp& e) {
        return PrintHelp(app, e);
    } catch (const CLI::CallForVersion& e) {
        return PrintHelp(app, e);
    } catch (const CLI::ParseError& e) {
        WriteText(stderr, "norvell-load: " + output::OneLine(e.what()) + " (see --help)\n");
        return UsageError;
    }
    return std::nullopt;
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

// The last words before an early end; a reader that stalls gets a few seconds.
int Refuse(const std::string& text, int code)
{
    output::Err("norvell-load: " + text + "\n");
    output::Finish(std::chrono::seconds(3));
    return code;
}

// Read once for the whole run: every box gets the bytes whose hash the records carry.
// An image that cannot be read, or is not the one expected, is named with its error
// before any port is opened. An empty one is served (see Shift::Run).
std::unique_ptr<PinnedImage> PinImage(const Options& o, int& code)
{
    std::unique_ptr<PinnedImage> pinned;
    std::string error;
    try {
        pinned = std::make_unique<PinnedImage>(o.Image, [] { return StopSignals::Pending(); });
    } catch (const PinnedImage::Stopped& e) {
        code = Refuse(e.what(), Interrupted);
        return nullptr;
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!error.empty()) {
        std::string text = output::OneLine(o.Image) + ": " + output::OneLine(error);
        // The runtime's words for a folder ("File access denied") do not say what is wrong.
        if (PathKindAt(o.Image) == PathKind::Directory)
            text += "\nnorvell-load: " + output::OneLine(o.Image) + " is a directory, not an image file";
        code = Refuse(text, FileError);
        return nullptr;
    }
    std::string expected = o.ExpectSha256;
    std::transform(expected.begin(), expected.end(), expected.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    if (!expected.empty() && pinned->Sha256() != expected) {
        code = Refuse(output::OneLine(o.Image) + " has sha256 " + pinned->Sha256() + ", not the expected " + expected, FileError);
        return nullptr;
    }
    return pinned;
}

// Before any port is opened: a log that cannot be written stops nothing half way.
// It must not be the image or a port, under any of their names.
bool OpenLog(const Options& o, const ChosenPorts& ports, BoxLog& log)
{
    if (o.Log.empty())
        return true;
    std::vector<std::pair<FileId, std::string>> notThese;
    if (const auto id = FileIdAt(o.Image))
        notThese.emplace_back(*id, "the image");
    for (std::size_t i = 0; i < ports.Names.size(); ++i)
        if (const auto id = FileIdAt(ports.Devices[i]))
            notThese.emplace_back(*id, "the port " + output::OneLine(ports.Names[i]));
    if (const std::string error = log.Open(o.Log, notThese); !error.empty()) {
        Refuse("cannot write the log " + output::OneLine(LocalTimeName(o.Log)) + ": " + error, UsageError);
        return false;
    }
    log.Say = [](const std::string& text) { output::Err(text); };
    return true;
}

ShiftSetup SetupOf(const Options& o, const ChosenPorts& ports, PinnedImage& pinned, BoxLog& log)
{
    ShiftSetup s;
    // A name that leads elsewhere than the window's would take it is opened by its device.
    for (std::size_t i = 0; i < ports.Names.size(); ++i)
        s.Station.Ports.push_back(ports.Devices[i] == line::SystemLocation(ports.Names[i]) ? ports.Names[i] : ports.Devices[i]);
    s.Station.ImageSize = pinned.Size();
    s.Station.BoxAfterBox = o.Station;
    s.Station.MaxBoxes = o.MaxBoxes.empty() ? 0 : std::stoi(o.MaxBoxes);
    s.Station.MaxFailures = o.MaxFailures.empty() ? 0 : std::stoi(o.MaxFailures);
    s.Station.LookUpAdapters = log.IsOpen() || o.Station;
    s.Image = o.Image;
    s.Baud = o.Baud.empty() ? DefaultBaudRate : std::stoi(o.Baud);
    s.Trace = o.Trace;
    s.Timeout = o.Timeout.empty() ? 0 : std::strtod(o.Timeout.c_str(), nullptr);
    s.Quiet = o.Quiet;
    s.Bell = !o.NoBell;
    s.OnBox = o.OnBox;
    s.OnBoxTimeout = o.OnBoxTimeout.empty() ? DefaultHookTimeout : std::strtod(o.OnBoxTimeout.c_str(), nullptr);
    s.Log = log.IsOpen() ? &log : nullptr;
    s.Pinned = &pinned;
    s.Facts = {o.StationId, o.Operator, RunId(), NORVELL_VERSION, o.Image, pinned.Sha256(), pinned.Size(), s.Baud, s.Station.Ports};
    s.ImageLine = "norvell-load: " + output::OneLine(o.Image) + " " + std::to_string(pinned.Size()) + " bytes sha256 " + pinned.Sha256() + "\n";
    return s;
}

// The ports' header: each name, the device it opens, and the speed.
void SayPorts(const Options& o, const ChosenPorts& ports, std::int32_t baud)
{
    if (o.Quiet)
        return;
    for (std::size_t i = 0; i < ports.Names.size(); ++i) {
        const std::string& name = ports.Names[i];
        const std::string& device = ports.Devices[i];
        output::Err("norvell-load: " + output::OneLine(name == device ? device : name + " = " + device) + SpeedWords(name, baud)
                    + (ports.Chosen ? " (the only serial port there is)" : "") + "\n");
    }
}

// From the image to the last record; the exit code.
int Serve(const Options& o)
{
    const std::optional<ChosenPorts> ports = ChoosePorts(o.Ports);
    if (!ports)
        return UsageError;
    MakeRoomForPorts(ports->Names.size());
    int code = FileError;
    const std::unique_ptr<PinnedImage> pinned = PinImage(o, code);
    if (!pinned)
        return code;
    BoxLog log;
    if (!OpenLog(o, *ports, log))
        return UsageError;
    const ShiftSetup setup = SetupOf(o, *ports, *pinned, log);
    SayPorts(o, *ports, setup.Baud);
    code = PortError;
    try {
        code = RunShift(setup);
    } catch (const std::exception& e) {  // out of descriptors or threads before any box was reached
        output::Err("norvell-load: " + output::OneLine(e.what()) + "\n");
    }
    // Ports and image are closed by now. A reader that stalls gets a few seconds for
    // the last words, then the loader leaves without them.
    if (!output::Finish(std::chrono::seconds(3)))
        std::_Exit(code);
    return code;
}

}  // namespace

// The arguments come as UTF-8 whatever the system's code page: see ArgumentsWin32.cpp.
int norvell::load::LoaderMain(const std::vector<std::string>& arguments)
{
    // Before any file is opened: a log or port must not take the place of stdout or stderr.
    HoldStandardDescriptors();
    // Before anything else: from here to the summary's last byte no signal ends the loader.
    StopSignals::Install();
    UseSmallThreadStacks();
    Options options;
    if (const std::optional<int> done = ReadOptions(arguments, options))
        return *done;
    if (options.ListPorts)
        return ListPorts();
    return Serve(options);
}
