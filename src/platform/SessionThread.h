#pragma once

#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/DiskImageFile.h"
#include "platform/Mailbox.h"
#include "platform/SystemClock.h"
#include "platform/TComm.h"
#include "protocol/DownloadSession.h"

namespace norvell {

// Hands the session's display calls from its own thread to a view on the front
// end's thread: status and progress posted, message boxes waited for.
class QueuedView : public SessionView {
public:
    QueuedView(SessionView& target, Mailbox& targetThread) : Target(target), Front(targetThread) {}

    void SetStatus(const std::string& text) override;
    void ShowProgress(int percent) override;
    void SetControls(bool idle) override;
    MsgResult MessageDlg(const std::string& text, MsgKind kind, MsgButtons buttons) override;

    // While set, the session's boxes are answered Yes unseen: the front end is closing.
    std::atomic<bool> Closing{false};

private:
    SessionView& Target;
    Mailbox& Front;
};

// The serial port and the download session on a thread of their own, so a block
// in progress never freezes the front end. Every call below is made from the
// front end's thread, which must run a Qt event loop; the session's handlers run
// one at a time on the session's thread.
class SessionThread {
public:
    // view receives the session's display calls on the thread that creates this object.
    explicit SessionThread(SessionView& view);
    ~SessionThread();
    SessionThread(const SessionThread&) = delete;
    SessionThread& operator=(const SessionThread&) = delete;

    // Opens the image and the port; rethrows their errors here (EInOutError, ECommError).
    void Start(const std::string& fileName, const QString& deviceName, qint32 baudRate);
    // Ends the session, even a block in progress, without waiting for it.
    void Stop();
    // Ends the session and waits until port and image are closed.
    void StopAndWait();

    // Called on the session's thread with each request and reply; set while idle.
    void SetTrace(std::function<void(const std::string&)> trace);
    // Bytes written to the port in the current or last session.
    qint64 BytesSent() const { return Comm->BytesWritten(); }

private:
    QThread Thread;
    Mailbox Front;    // on the front end's thread
    Mailbox* Worker;  // on Thread; owns Comm
    TComm* Comm;
    DiskImageFile Image;
    SystemClock Clock;
    QueuedView View;
    std::unique_ptr<DownloadSession> Session;
};

}  // namespace norvell
