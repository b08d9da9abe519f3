#include "platform/SessionThread.h"

#include <chrono>
#include <exception>
#include <future>
#include <optional>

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

SessionThread::SessionThread(SessionView& view) : View(view, Front)
{
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    Thread = std::thread([this, &ready] { Run(ready); });
    try {
        started.get();
    } catch (...) {
        Thread.join();
        throw;
    }
}

void SessionThread::Run(std::promise<void>& ready)
{
    QEventLoop loop;  // gives this thread its event dispatcher, before any notifier
    std::optional<Mailbox> worker;
    try {
        worker.emplace();
    } catch (...) {
        ready.set_exception(std::current_exception());
        return;
    }
    TComm comm;
    DownloadSession session(comm, View, Image, Clock);
    comm.OnRxChar = [&session](int count) { session.CommRxChar(count); };
    comm.OnFailure = [&session](const std::string& text) { session.CommFailed(text); };
    Worker = &*worker;
    Comm = &comm;
    Loop = &loop;
    Session = &session;
    ready.set_value();
    loop.exec();
}

SessionThread::~SessionThread()
{
    StopAndWait();
    Worker->Post([this] { Loop->exit(); });
    Thread.join();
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
