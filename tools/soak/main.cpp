// norvell-soak [COUNT]: COUNT downloads (default 1000) of random images with random
// plans against the box simulator, all through one window, started again after each
// end as an operator would. Prints the failures, and open descriptors and resident
// memory at the start and the end.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <random>

#include "forms/_aboutbox.h"
#include "forms/_frmConfig.h"
#include "forms/_frmQuelt.h"

using namespace norvell;

namespace {

int OpenFds()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

long RssKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

bool WaitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("soak.sdl"));
    std::mt19937 rng(20261215);

    TFrmQuelt window;
    window.FrmConfig = new TFrmConfig(&window);
    window.AboutBox = new TAboutBox(&window);
    window.show();
    window.FileName = image;
    QString pty;
    window.ResolvePort = [&](int) { return pty; };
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
    int failures = 0, fdsStart = 0;
    long rssStart = 0;
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i <= count; ++i) {
        if (i == 1) {
            fdsStart = OpenFds();
            rssStart = RssKb();
        }
        std::vector<char> bytes(std::uniform_int_distribution<int>(0, 256 * 1024)(rng));
        for (char& b : bytes)
            b = static_cast<char>(rng());
        std::ofstream(image.toStdString(), std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        QStringList args{image, QStringLiteral("--block"), QString::number(std::uniform_int_distribution<int>(1, 32770)(rng)),
                         QStringLiteral("--seed"), QString::number(i)};
        if (rng() % 2)
            args << QStringLiteral("--plan") << QStringLiteral("shuffled");
        if (rng() % 2)
            args << QStringLiteral("--random-sizes");
        QProcess sim;
        sim.start(QStringLiteral(NORVELL_BOXSIM), args);
        pty.clear();
        while (pty.isEmpty() && sim.waitForReadyRead(5000))
            while (sim.canReadLine()) {
                const QString line = QString::fromUtf8(sim.readLine()).trimmed();
                if (line.startsWith(QLatin1String("PTY ")))
                    pty = line.mid(4);
            }
        boxes.clear();
        window.BtnStart->click();
        const bool simDone = WaitFor([&] { return sim.state() == QProcess::NotRunning; }, 60000);
        const bool idle = WaitFor([&] { return window.BtnStart->isEnabled() && !window.BtnStop->isEnabled(); }, 10000);
        const QString verdict = QString::fromUtf8(sim.readAllStandardOutput()).trimmed();
        if (!simDone || !idle || sim.exitCode() != 0 || boxes != std::vector<std::string>{"Success downloading!"}) {
            ++failures;
            std::printf("download %d failed: %s | %s\n", i, qPrintable(verdict), boxes.empty() ? "no box" : boxes.back().c_str());
            if (!simDone)
                sim.kill();
        }
        sim.waitForFinished(2000);
    }
    std::printf("soak: %d downloads in %.1f s, %d failed; open descriptors %d -> %d; resident memory %ld KiB -> %ld KiB\n", count,
                wall.elapsed() / 1000.0, failures, fdsStart, OpenFds(), rssStart, RssKb());
    return failures == 0 ? 0 : 1;
}
