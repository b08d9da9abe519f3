#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "ExitCodes.h"
#include "platform/SessionThread.h"
#include "protocol/SessionView.h"

namespace norvell::load {

// One box on one port: its session, what it has shown, and how it ended.
class PortRun : public QObject, public SessionView {
    Q_OBJECT
public:
    PortRun(QString port, qint64 imageSize);

    void Start(const std::string& image, qint32 baud, bool trace);
    void Stop(ExitCode reason);
    void StopAndWait() { Session->StopAndWait(); }

    // SessionView, on the main thread.
    void SetStatus(const std::string& text) override;
    void ShowProgress(int percent) override;
    void SetControls(bool idle) override;
    MsgResult MessageDlg(const std::string& text, MsgKind kind, MsgButtons buttons) override;

    const QString Port;
    const qint64 ImageSize;
    bool Finished = false;
    ExitCode Result = Success;
    std::string Message;  // the session's last box, or the start error
    std::string Status;
    int Percent = 0;
    qint64 BytesSent() const { return Session->BytesSent(); }
    double Seconds() const { return Clock.elapsed() / 1000.0; }
    qint64 IdleMs() const { return LastActivity.elapsed(); }

    // Called on the main thread whenever something changed (and once when finished).
    std::function<void(PortRun&)> OnChange;
    // Called from the session's thread with each trace line.
    std::function<void(const std::string&)> OnTrace;

private:
    void Changed();
    std::unique_ptr<SessionThread> Session;
    QElapsedTimer Clock;
    QElapsedTimer LastActivity;
    bool Busy = false;
    bool Stopping = false;
    bool HadError = false;
};

}  // namespace norvell::load
