#include "platform/SessionThread.h"

#include <asio/post.hpp>
#include <future>

namespace norvell {

// One answer to one box, given by the operator or, when the front end closes, unseen.
struct RelayView::Box {
    void Answer(MsgResult result)
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (Answered)
            return;
        Answered = true;
        Result = result;
        Done.notify_all();
    }
    bool IsAnswered()
    {
        std::lock_guard<std::mutex> guard(Lock);
        return Answered;
    }
    MsgResult Wait()
    {
        std::unique_lock<std::mutex> guard(Lock);
        Done.wait(guard, [this] { return Answered; });
        return Result;
    }

    std::mutex Lock;
    std::condition_variable Done;
    bool Answered = false;
    MsgResult Result = MsgResult::Yes;
};

void RelayView::SetStatus(const std::string& text)
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (Busy) {
            Status = text;
            StatusChanged = true;
            return;
        }
    }
    Front.Post([this, text] { Target.SetStatus(text); });
}

void RelayView::ShowProgress(int percent)
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (Busy) {
            Percent = percent;
            PercentChanged = true;
            return;
        }
    }
    Front.Post([this, percent] { Target.ShowProgress(percent); });
}

// Busy shows before the session's first status; idle after its last.
void RelayView::SetControls(bool idle)
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        Busy = !idle;
    }
    Front.Post([this, idle] {
        if (idle)
            Refresh();
        Target.SetControls(idle);
        if (!idle)
            Refresh();
    });
}

void RelayView::Refresh()
{
    std::string status;
    int percent = 0;
    bool statusChanged, percentChanged;
    {
        std::lock_guard<std::mutex> guard(Lock);
        statusChanged = StatusChanged;
        percentChanged = PercentChanged;
        if (statusChanged)
            status = Status;
        percent = Percent;
        StatusChanged = PercentChanged = false;
    }
    // In the order the session sets them: a request's status comes before its progress.
    if (statusChanged)
        Target.SetStatus(status);
    if (percentChanged)
        Target.ShowProgress(percent);
}

MsgResult RelayView::MessageDlg(const std::string& text, MsgKind kind, MsgButtons buttons)
{
    auto box = std::make_shared<Box>();
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (Closing)
            return MsgResult::Yes;
        Waiting = box;
    }
    // The box shows what led to it: the progress and status of this moment.
    Front.Post([this, box, text, kind, buttons] {
        if (box->IsAnswered())
            return;
        Refresh();
        box->Answer(Target.MessageDlg(text, kind, buttons));
    });
    const MsgResult result = box->Wait();
    std::lock_guard<std::mutex> guard(Lock);
    Waiting.reset();
    return result;
}

void RelayView::Close()
{
    std::lock_guard<std::mutex> guard(Lock);
    Closing = true;
    if (Waiting)
        Waiting->Answer(MsgResult::Yes);
}

void RelayView::Reopen()
{
    std::lock_guard<std::mutex> guard(Lock);
    Closing = false;
}

SessionThread::SessionThread(SessionView& view, FrontEnd& front)
    : Work(asio::make_work_guard(Context)),
      View(view, front),
      Front(front),
      Comm(Context),
      Session(Comm, View, Image, Clock)
{
    Comm.OnRxChar = [this](int count) { Session.CommRxChar(count); };
    Comm.OnFailure = [this](const std::string& text) { Session.CommFailed(text); };
    Session.OnRequest = [this] { Comm.RequestHeard(); };
    Thread = std::thread([this] { Context.run(); });
}

SessionThread::~SessionThread()
{
    StopAndWait();
    Work.reset();
    asio::post(Context, [this] { Context.stop(); });
    Thread.join();
}

void SessionThread::Run(const std::function<void()>& work)
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    asio::post(Context, [&] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

void SessionThread::Begin(const std::string& fileName, const std::string& deviceName, std::int32_t baudRate)
{
    Comm.DeviceName = deviceName;
    Comm.BaudRate = baudRate;
    Session.FileName = fileName;
    Session.StartSession();
}

void SessionThread::Start(const std::string& fileName, const std::string& deviceName, std::int32_t baudRate)
{
    Run([&] { Begin(fileName, deviceName, baudRate); });
}

void SessionThread::StartAsync(const std::string& fileName, const std::string& deviceName, std::int32_t baudRate,
                               std::function<void(std::exception_ptr)> done)
{
    asio::post(Context, [this, fileName, deviceName, baudRate, done = std::move(done)] {
        std::exception_ptr error;
        try {
            Begin(fileName, deviceName, baudRate);
        } catch (...) {
            error = std::current_exception();
        }
        Front.Post([done, error] { done(error); });
    });
}

void SessionThread::Stop()
{
    Session.RequestStop();
    Comm.Abort();
    asio::post(Context, [this] { Session.StopSession(); });
}

void SessionThread::StopAndWait()
{
    Session.RequestStop();
    Comm.Abort();
    View.Close();
    Run([this] {
        if (Session.Active())
            Session.StopSession();
        Comm.Close();
    });
    View.Reopen();
}

void SessionThread::SetTrace(std::function<void(const std::string&)> trace)
{
    Run([&] { Session.OnTrace = std::move(trace); });
}

}  // namespace norvell
