#include "platform/SessionThread.h"

#include <QMetaObject>
#include <exception>

namespace norvell {

void QueuedView::SetStatus(const std::string& text)
{
    QMetaObject::invokeMethod(Context, [this, text] { Target.SetStatus(text); }, Qt::QueuedConnection);
}

void QueuedView::ShowProgress(int percent)
{
    QMetaObject::invokeMethod(Context, [this, percent] { Target.ShowProgress(percent); }, Qt::QueuedConnection);
}

void QueuedView::SetControls(bool idle)
{
    QMetaObject::invokeMethod(Context, [this, idle] { Target.SetControls(idle); }, Qt::QueuedConnection);
}

// The session's thread waits for the answer: no request is handled while a box is open.
MsgResult QueuedView::MessageDlg(const std::string& text, MsgKind kind, MsgButtons buttons)
{
    MsgResult result = MsgResult::Yes;
    QMetaObject::invokeMethod(
        Context, [&] { result = Target.MessageDlg(text, kind, buttons); }, Qt::BlockingQueuedConnection);
    return result;
}

SessionThread::SessionThread(SessionView& view, QObject* context)
    : Worker(new QObject), Comm(new TComm(Worker)), View(view, context)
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

void SessionThread::RunOnThread(const std::function<void()>& work)
{
    QMetaObject::invokeMethod(Worker, work, Qt::BlockingQueuedConnection);
}

void SessionThread::Start(const std::string& fileName, const QString& deviceName, qint32 baudRate)
{
    std::exception_ptr error;
    RunOnThread([&] {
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
    QMetaObject::invokeMethod(Worker, [this] { Session->StopSession(); }, Qt::QueuedConnection);
}

void SessionThread::StopAndWait()
{
    if (!Thread.isRunning())
        return;
    Session->RequestStop();
    Comm->Abort();
    RunOnThread([this] {
        if (Session->Active())
            Session->StopSession();
        Comm->Close();
    });
}

void SessionThread::SetTrace(std::function<void(const std::string&)> trace)
{
    RunOnThread([&] { Session->OnTrace = std::move(trace); });
}

}  // namespace norvell
