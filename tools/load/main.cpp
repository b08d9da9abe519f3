// norvell-load: the loader without a window, for scripts and factory lines.
// One session per --port, all on the same image, in parallel.

#include <CLI/CLI.hpp>

#include <QCoreApplication>
#include <QSerialPortInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "PortRun.h"
#include "Reporter.h"

using namespace norvell::load;

namespace {

int SignalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char b = 1;
    [[maybe_unused]] const ssize_t n = write(SignalPipe[1], &b, 1);
}

int ListPorts()
{
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        std::printf("%s\t%s\t%s\t%s\n", info.systemLocation().toLocal8Bit().constData(), info.description().toLocal8Bit().constData(),
                    info.manufacturer().toLocal8Bit().constData(), info.serialNumber().toLocal8Bit().constData());
    return Success;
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

    QCoreApplication qapp(argc, argv);
    if (listPorts)
        return ListPorts();
    if (ports.empty())
        ports.push_back("Com1");

    struct stat st {};
    const qint64 size = ::stat(image.c_str(), &st) == 0 ? st.st_size : 0;

    std::vector<std::unique_ptr<PortRun>> runs;
    std::vector<PortRun*> view;
    for (const std::string& p : ports) {
        runs.push_back(std::make_unique<PortRun>(QString::fromStdString(p), size));
        view.push_back(runs.back().get());
    }
    Reporter reporter(view, isatty(STDERR_FILENO) != 0, quiet);

    const auto allFinished = [&] {
        return std::all_of(runs.begin(), runs.end(), [](const auto& r) { return r->Finished; });
    };
    for (auto& run : runs) {
        run->OnChange = [&](PortRun& r) {
            reporter.Changed(r);
            if (allFinished())
                QTimer::singleShot(0, &qapp, &QCoreApplication::quit);
        };
        if (trace)
            run->OnTrace = [&reporter, port = run->Port](const std::string& line) { reporter.Trace(port, line); };
    }

    // Ctrl-C and termination stop every session cleanly: port and image closed.
    if (pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
    }
    QSocketNotifier signalNotifier(SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] {
        char b;
        while (read(SignalPipe[0], &b, 1) > 0) {
        }
        for (auto& run : runs)
            run->Stop(Interrupted);
    });

    QTimer watchdog;
    if (timeout > 0) {
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            for (auto& run : runs)
                if (!run->Finished && run->IdleMs() > static_cast<qint64>(timeout * 1000))
                    run->Stop(TimedOut);
        });
        watchdog.start(100);
    }

    for (auto& run : runs)
        run->Start(image, baud, trace);
    if (!allFinished())
        qapp.exec();
    for (auto& run : runs)
        run->StopAndWait();

    reporter.Summary();
    for (auto& run : runs)
        if (run->Result != Success)
            return run->Result;
    return Success;
}
