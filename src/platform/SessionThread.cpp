#include "platform/SessionThread.h"

#include <asio/post.hpp>

namespace norvell {

// One end shown to the front end, or let go unseen when the front end closes.
struct RelayView::Shown {
    void Done()
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (Finished)
            return;
        Finished = true;
        Cond.notify_all();
    }
    bool IsDone()
    {
        std::lock_guard<std::mutex> guard(Lock);
        return Finished;
    }
    void Wait()
    {
        std::unique_lock<std::mutex> guard(Lock);
        // The predicate covers a Done that came before the wait, as well as spurious wake-ups.
        Cond.wait(guard, [this] { return Finished; });
    }

    std::mutex Lock;
    std::condition_variable Cond;
    bool Finished = false;
};

void RelayView::SetStatus(const std::string& text)
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (Busy) {
            Status = text;
            StatusChanged = true;
            Counted = Count ? Count() : 0;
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
            Counted = Count ? Count() : 0;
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
        // Going idle, the last stored values reach the target before its controls change; going
        // busy, the controls change first.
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
        CountedShown = Counted;
    }
    // In the order the session sets them: a request's status comes before its progress.
    if (statusChanged)
        Target.SetStatus(status);
    if (percentChanged)
        Target.ShowProgress(percent);
}

std::int64_t RelayView::CountShown()
{
    std::lock_guard<std::mutex> guard(Lock);
    return CountedShown;
}

void RelayView::SessionEnded(const SessionOutcome& outcome)
{
    // Shared with the posted work, which may run after Close has ended the wait and this call has
    // returned.
    auto shown = std::make_shared<Shown>();
    {
        std::lock_guard<std::mutex> guard(Lock);
        // Checked under the lock that also publishes Waiting: Close is either seen here or finds
        // the end to release.
        if (Closing)
            return;
        Waiting = shown;
    }
    // A box shows what led to it: the progress and status of this moment.
    Front.Post([this, shown, outcome] {
        if (shown->IsDone())
            return;
        Refresh();
        Target.SessionEnded(outcome);
        shown->Done();
    });
    shown->Wait();
    std::lock_guard<std::mutex> guard(Lock);
    Waiting.reset();
}

void RelayView::Close()
{
    std::lock_guard<std::mutex> guard(Lock);
    Closing = true;
    if (Waiting)
        Waiting->Done();
}

void RelayView::Reopen()
{
    std::lock_guard<std::mutex> guard(Lock);
    Closing = false;
}

SessionThread::SessionThread(SessionView& view, FrontEnd& front, ImageFile* image)
    : Work(asio::make_work_guard(Context)),
      View(view, front),
      Front(front),
      Served(image ? *image : Image),
      Comm(Context),
      Session(Comm, View, Served, Clock)
{
    View.Count = [this] { return Comm.BytesWritten(); };
    Comm.OnRxChar = [this](std::span<const std::uint8_t> bytes) { Session.CommRxChar(bytes); };
    Comm.OnFailure = [this](const ECommError& failure) { Session.CommFailed(failure); };
    Session.OnRequest = [this] { Comm.RequestHeard(); };
    Thread = std::thread([this] { Context.run(); });
}

SessionThread::~SessionThread()
{
    if (!Retired) {
        StopAndWait();
        Retire();
    }
    Thread.join();
}

void SessionThread::Retire()
{
    Retired = true;
    Work.reset();
    asio::post(Context, [this] { Context.stop(); });
}

void SessionThread::Run(const std::function<void()>& work)
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    // Capturing locals by reference works because get() holds this frame until the promise is set.
    // On the session's own thread that wait would never end.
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
    Session.SetFileName(fileName);
    Session.StartSession();
}

void SessionThread::Start(const std::string& fileName, const std::string& deviceName, std::int32_t baudRate)
{
    Run([&] { Begin(fileName, deviceName, baudRate); });
}

void SessionThread::StartAsync(const std::string& fileName, const std::string& deviceName, std::int32_t baudRate,
                               std::function<void(std::exception_ptr)> done)
{
    // Captured by value, since the caller may have returned before this runs.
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
    // These two act from the calling thread: a write in progress would keep the posted StopSession
    // from running.
    Session.RequestStop();
    Comm.Abort();
    asio::post(Context, [this] { Session.StopSession(); });
}

void SessionThread::StopAndWait()
{
    StopSoon();
    WaitStopped();
}

void SessionThread::StopSoon()
{
    Session.RequestStop();
    Comm.Abort();
    View.Close();
    auto done = std::make_shared<std::promise<void>>();
    Stopping = done->get_future();
    asio::post(Context, [this, done] {
        try {
            if (Session.Active())
                Session.StopSession();
            Comm.Release();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
}

void SessionThread::WaitStopped()
{
    Stopping.get();
    View.Reopen();
}

void SessionThread::ReleaseLine()
{
    asio::post(Context, [this] {
        if (!Session.Active())
            Comm.Release();
    });
}

// The setters while idle are posted, not waited for: they take effect before any
// later call's work on the session's thread, and a thousand ports start without a
// thousand round trips to their threads.
void SessionThread::KeepLineOpen(bool keep)
{
    asio::post(Context, [this, keep] { Comm.KeepOpen = keep; });
}

void SessionThread::SetOnAttempt(std::function<void(bool cut, std::int64_t furthest, std::int64_t bytes)> told)
{
    asio::post(Context, [this, told = std::move(told)]() mutable {
        Session.OnAttempt = [this, told = std::move(told)](bool cut, std::int64_t furthest) { told(cut, furthest, Comm.BytesWritten()); };
    });
}

void SessionThread::SetTrace(std::function<void(const std::string&)> trace)
{
    asio::post(Context, [this, trace = std::move(trace)]() mutable { Session.OnTrace = std::move(trace); });
}

}  // namespace norvell
