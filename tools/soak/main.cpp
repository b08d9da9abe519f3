// norvell-soak [COUNT]: COUNT downloads (default 1000) of random images with random
// plans against the box simulator, all through one window, started again after each
// end as an operator would. Prints the failures, and open descriptors and resident
// memory at the start and the end.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <random>

#include "BoxSimProcess.h"
#include "FdProbe.h"
#include "qt/MainWindow.h"

using namespace norvell;
using namespace norvell::test;


int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PumpHook() = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); };
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("soak.sdl"));
    std::mt19937 rng(20261215);

    const auto frm = CreateMainWindow();
    TFrmQuelt& window = *frm;
    window.show();
    window.Behaviour->FileName = image.toStdString();
    std::string pty;
    window.Behaviour->ResolvePort = [&](int) { return pty; };
    std::vector<std::string> boxes;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes.push_back(box->text().toStdString());
            box->buttons().first()->click();
        }
    });
    answer.start(2);

    // One warm-up round so that lazily loaded fonts and plugins are not counted as growth.
    // The window shows idle just before the session's thread closes port and image.
    const auto settle = [&] { WaitFor([&] { return !HeldOpen(image.toStdString()) && !HeldOpen(pty); }, 2000); };
    int failures = 0, fdsStart = 0;
    long rssStart = 0;
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i <= count; ++i) {
        if (i == 1) {
            settle();
            fdsStart = OpenFdCount();
            rssStart = StatusKb("VmRSS:");
        }
        std::vector<char> bytes(std::uniform_int_distribution<int>(0, 256 * 1024)(rng));
        for (char& b : bytes)
            b = static_cast<char>(rng());
        std::ofstream(image.toStdString(), std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        Args args{"--block", std::to_string(std::uniform_int_distribution<int>(1, 32770)(rng)), "--seed", std::to_string(i)};
        if (rng() % 2)
            args.insert(args.end(), {"--plan", "shuffled"});
        if (rng() % 2)
            args.push_back("--random-sizes");
        BoxSimProcess sim;
        const bool started = sim.Start(image.toStdString(), args);
        pty = sim.Pty;
        boxes.clear();
        if (started)
            window.BtnStart->click();
        const bool simDone = started && sim.Finish(60000);
        // The box may be served before the window has drawn its busy state: the end is its box.
        const bool idle = WaitFor([&] { return !boxes.empty() && window.BtnStart->isEnabled() && !window.BtnStop->isEnabled(); }, 10000);
        if (!simDone || !idle || sim.ExitCode() != 0 || boxes != std::vector<std::string>{"Success downloading!"}) {
            ++failures;
            std::printf("download %d failed: %s | %s\n", i, sim.Output.c_str(), boxes.empty() ? "no box" : boxes.back().c_str());
        }
        // A leak grows with every tenth; the allocator's own growth levels off.
        if (count >= 10 && i % (count / 10) == 0 && i > 0) {
            settle();
            std::printf("  after %d: open descriptors %d, resident memory %ld KiB\n", i, OpenFdCount(), StatusKb("VmRSS:"));
        }
    }
    settle();
    std::printf("soak: %d downloads in %.1f s, %d failed; open descriptors %d -> %d; resident memory %ld KiB -> %ld KiB\n", count,
                wall.elapsed() / 1000.0, failures, fdsStart, OpenFdCount(), rssStart, StatusKb("VmRSS:"));
    return failures == 0 ? 0 : 1;
}
