#pragma once

// Runs the box simulator as a separate process on a pseudo-terminal it creates.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <functional>
#include <string>

#include "ChildProcess.h"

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
        if (!Process.Start(QStringLiteral(NORVELL_BOXSIM), QStringList{QString::fromStdString(image)} + args))
            return false;
        std::string line;
        while (Process.ReadLine(line, 5000)) {
            if (line.rfind("PTY ", 0) == 0) {
                Pty = QString::fromStdString(line.substr(4)).trimmed();
                return true;
            }
            Output += QString::fromStdString(line) + QLatin1Char('\n');
        }
        Output += QString::fromStdString(Process.StdErr());
        return false;
    }

    // Waits for the simulator's verdict, keeping the event loop turning.
    bool Finish(int timeoutMs)
    {
        const bool ok = WaitFor([this] { return !Process.Running(); }, timeoutMs);
        if (!ok) {
            Process.Kill(SIGKILL);
            Process.Wait(2000);
        }
        Output += QString::fromStdString(Process.StdOut()) + QString::fromStdString(Process.StdErr());
        return ok;
    }

    int ExitCode() const { return Process.ExitCode(); }

    ChildProcess Process;
    QString Pty;
    QString Output;
};

}  // namespace norvell::test
