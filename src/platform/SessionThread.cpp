#include "platform/SessionThread.h"

#include <chrono>
#include <exception>
#include <future>

namespace norvell {

void QueuedView::SetStatus(const std::string& text)
{
    Front.Post([this, text] { Target.SetStatus(text); });
}

void QueuedView::ShowProgress(int percent)
{
    Front.Post([this, percent] { Target.ShowProgress(percent); });
}

void QueuedView::SetControls(bool idle)
{
    Front.Post([this, idle] { Target.SetControls(idle); });
}

// The session's thread waits for the answer: no request is handled while a box is open.
MsgResult QueuedView::MessageDlg(const std::string& text, MsgKind kind, MsgButtons buttons)
{
    MsgResult result = MsgResult::Yes;
    if (Closing.load())
        return result;
    Front.Call([&] {
        if (!Closing.load())
            result = Target.MessageDlg(text, kind, buttons);
    });
    return result;
}

SessionThread::SessionThread(SessionView& view)
    : Worker(new Mailbox), Comm(new TComm(Worker)), View(view, Front)
{
    Session = std::make_unique<DownloadSession>(*Comm, View, Image, Clock);
    Comm->OnRxChar = [this](int count) { Session->CommRxChar(count); };
    Comm->OnFailure = [this](const std::string& text) { Session->CommFailed(text); };
    Thread.setObjectName(QStringLiteral("session"));
    Worker->moveToThread(&Thread);
    QObject::connect(&Thread, &QThread::finished, Worker, &QObject::deleteLater);
    Thread.start();
}

SessionThread::~SessionThread()
{
    StopAndWait();
    Thread.quit();
    Thread.wait();
}

void SessionThread::Start(const std::string& fileName, const QString& deviceName, qint32 baudRate)
{
    std::exception_ptr error;
    Worker->Call([&] {
        try {
            Comm->DeviceName = deviceName;
            Comm->BaudRate = baudRate;
            Session->FileName = fileName;
            Session->StartSession();
        } catch (...) {
            error = std::current_exception();
        }
    });
    if (error)
        std::rethrow_exception(error);
}

void SessionThread::Stop()
{
    Session->RequestStop();
    Comm->Abort();
    Worker->Post([this] { Session->StopSession(); });
}

void SessionThread::StopAndWait()
{
    if (!Thread.isRunning())
        return;
    Session->RequestStop();
    Comm->Abort();
    // The session may be waiting for a box on this thread: answer it unseen while waiting.
    View.Closing.store(true);
    std::promise<void> done;
    std::future<void> stopped = done.get_future();
    Worker->Post([this, &done] {
        if (Session->Active())
            Session->StopSession();
        Comm->Close();
        done.set_value();
    });
    while (stopped.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        Front.Drain();
    Front.Drain();
    View.Closing.store(false);
}

void SessionThread::SetTrace(std::function<void(const std::string&)> trace)
{
    Worker->Call([&] { Session->OnTrace = std::move(trace); });
}

}  // namespace norvell
