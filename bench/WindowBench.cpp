// window_bench IMAGE BAUD BLOCK [SIMARGS...]: the real window on the offscreen
// platform serving IMAGE to the box simulator paced at BAUD in blocks of BLOCK.
// Prints the longest gap of the window's event loop (a 5 ms timer's lateness),
// the progress bar's repaints, the wall time and the peak resident memory.

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <string>

#include "FdProbe.h"
#include "qt/MainWindow.h"

using namespace norvell;

namespace {

class PaintCounter : public QObject {
public:
    int Paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++Paints;
        return false;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: window_bench IMAGE BAUD BLOCK [SIMARGS...]\n");
        return 2;
    }
    const QString image = QString::fromLocal8Bit(argv[1]);
    const QString baud = QString::fromLocal8Bit(argv[2]);
    const QString block = QString::fromLocal8Bit(argv[3]);
    QStringList simArgs{image, QStringLiteral("--block"), block};
    if (baud != QLatin1String("0"))
        simArgs << QStringLiteral("--baud") << baud;
    for (int i = 4; i < argc; ++i)
        simArgs << QString::fromLocal8Bit(argv[i]);

    QProcess sim;
    sim.start(QStringLiteral(NORVELL_BOXSIM), simArgs);
    QString pty;
    while (pty.isEmpty() && sim.waitForReadyRead(5000))
        while (sim.canReadLine()) {
            const QString line = QString::fromUtf8(sim.readLine()).trimmed();
            if (line.startsWith(QLatin1String("PTY ")))
                pty = line.mid(4);
        }
    if (pty.isEmpty())
        return 1;

    const auto frm = CreateMainWindow();
    TFrmQuelt& window = *frm;
    window.show();
    window.Behaviour->FileName = image.toStdString();
    window.Behaviour->ResolvePort = [&](int) { return pty.toStdString(); };
    window.Behaviour->BaudIndex = QStringList{"115200", "57600", "38400", "19200", "9600"}.indexOf(baud == QLatin1String("0") ? QStringLiteral("115200") : baud);
    PaintCounter paints;
    window.Progress->installEventFilter(&paints);

    // The success box is answered at once: the figures are about the transfer.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->buttons().first()->click();
    });
    answer.start(5);

    QElapsedTimer since, wall;
    qint64 maxGap = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        maxGap = std::max(maxGap, since.restart() - 5);
    });
    QTimer::singleShot(0, [&] {
        wall.start();
        since.start();
        tick.start(5);
        window.BtnStart->click();
    });
    QObject::connect(&sim, &QProcess::finished, [&] { QTimer::singleShot(50, &app, &QApplication::quit); });
    app.exec();
    const QString verdict = QString::fromUtf8(sim.readAllStandardOutput()).trimmed();
    std::printf("max_gap_ms=%lld repaints=%d seconds=%.3f peak_rss_kb=%ld verdict=%s\n", static_cast<long long>(maxGap), paints.Paints,
                wall.elapsed() / 1000.0, norvell::test::StatusKb("VmHWM:"), qPrintable(verdict));
    return sim.exitCode();
}
