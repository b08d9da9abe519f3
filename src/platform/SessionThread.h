#pragma once

#include <QEventLoop>
#include <QString>
#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>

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
// one at a time on the session's thread. That thread is a plain std::thread with
// its own Qt event loop: it is started and joined, and everything that crosses
// to it goes through a Mailbox, so no hand-over depends on Qt's internal locks.
class SessionThread {
public:
    // view receives the session's display calls on the thread that creates this object.
    // Raises std::runtime_error if the thread's wake-up cannot be set up (out of descriptors).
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
    // The session thread's life: builds what lives there, runs its loop, tears it down.
    void Run(std::promise<void>& ready);

    Mailbox Front;              // on the front end's thread
    Mailbox* Worker = nullptr;  // on Thread, as are Comm and Loop
    TComm* Comm = nullptr;
    QEventLoop* Loop = nullptr;
    std::thread Thread;
    DiskImageFile Image;
    SystemClock Clock;
    QueuedView View;
    DownloadSession* Session = nullptr;
};

}  // namespace norvell
