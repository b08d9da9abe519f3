#pragma once

// Runs the box simulator as a separate process on a pseudo-terminal it creates.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <functional>
#include <string>

namespace norvell::test {

// Spins the event loop until done() holds or the time runs out.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class BoxSimProcess {
public:
    // Starts the simulator and waits for the pseudo-terminal's path.
    bool Start(const std::string& image, const QStringList& args)
    {
        Process.setProcessChannelMode(QProcess::SeparateChannels);
        Process.start(QStringLiteral(NORVELL_BOXSIM), QStringList{QString::fromStdString(image)} + args);
        if (!Process.waitForStarted(5000))
            return false;
        while (Process.waitForReadyRead(5000) || Process.canReadLine()) {
            while (Process.canReadLine()) {
                const QString line = QString::fromUtf8(Process.readLine()).trimmed();
                if (line.startsWith(QLatin1String("PTY "))) {
                    Pty = line.mid(4);
                    return true;
                }
                Output += line + QLatin1Char('\n');
            }
        }
        return false;
    }

    // Waits for the simulator's verdict, keeping the event loop turning.
    bool Finish(int timeoutMs)
    {
        const bool ok = WaitFor([this] { return Process.state() == QProcess::NotRunning; }, timeoutMs);
        if (!ok) {
            Process.kill();
            Process.waitForFinished(2000);
        }
        Output += QString::fromUtf8(Process.readAllStandardOutput()) + QString::fromUtf8(Process.readAllStandardError());
        return ok;
    }

    int ExitCode() const { return Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1; }

    ~BoxSimProcess()
    {
        if (Process.state() != QProcess::NotRunning) {
            Process.kill();
            Process.waitForFinished(2000);
        }
    }

    QProcess Process;
    QString Pty;
    QString Output;
};

}  // namespace norvell::test
