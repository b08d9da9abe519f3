#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/DiskImageFile.h"
#include "platform/FrontEnd.h"
#include "platform/SystemClock.h"
#include "platform/TComm.h"
#include "protocol/DownloadSession.h"

namespace norvell {

// The session's view on its own thread. Status and progress only go into a
// snapshot that the front end reads when it draws: a request costs no wake-up.
// What matters at once crosses to the front end's thread: busy and idle, and the
// session's end, which holds the session's thread until the front end has shown it.
class RelayView : public SessionView {
public:
    RelayView(SessionView& target, FrontEnd& front) : Target(target), Front(front) {}

    void SetStatus(const std::string& text) override;
    void ShowProgress(int percent) override;
    void SetControls(bool idle) override;
    void SessionEnded(const SessionOutcome& outcome) override;

    // On the front end's thread: hands the latest status and percent to the target.
    void Refresh();
    // Optional, set before the session starts: a count (the bytes written) taken with
    // each status and percent, so that what is shown of one moment is all of that moment.
    std::function<std::int64_t()> Count;
    // Any thread: the count taken with the status and percent last handed to the target.
    std::int64_t CountShown();
    // Any thread: an end waiting for the front end is let go unseen, and so is every
    // later one, until Reopen. The front end is closing.
    void Close();
    void Reopen();

private:
    struct Shown;

    SessionView& Target;
    FrontEnd& Front;
    std::mutex Lock;
    bool Busy = false;
    bool Closing = false;
    std::string Status;
    int Percent = 0;
    bool StatusChanged = false, PercentChanged = false;
    std::int64_t Counted = 0, CountedShown = 0;
    std::shared_ptr<Shown> Waiting;
};

// The serial port and the download session on a thread of their own, running an
// asio io_context, so a block in progress never freezes the front end. Every
// call below is made from the front end's thread; the session's handlers run one
// at a time on the session's thread.
class SessionThread {
public:
    // view receives the session's display calls on front's thread. image, when
    // given, is served in place of the file named at each start (it outlives this).
    SessionThread(SessionView& view, FrontEnd& front, ImageFile* image = nullptr);
    ~SessionThread();
    SessionThread(const SessionThread&) = delete;
    SessionThread& operator=(const SessionThread&) = delete;

    // Opens the image and the port and waits; rethrows their errors here (EInOutError, ECommError).
    void Start(const std::string& fileName, const std::string& deviceName, std::int32_t baudRate);
    // The same without waiting: done is posted to the front end with the error, or null.
    void StartAsync(const std::string& fileName, const std::string& deviceName, std::int32_t baudRate,
                    std::function<void(std::exception_ptr)> done);
    // Ends the session, even a block in progress, without waiting for it.
    void Stop();
    // Ends the session and waits until port and image are closed, a kept line too.
    // The session's end is not shown meanwhile.
    void StopAndWait();
    // The same in two halves, so that many sessions end side by side: the first asks
    // without waiting, the second waits. Each StopSoon is followed by one WaitStopped.
    void StopSoon();
    void WaitStopped();
    // The session's thread ends once it has done what was asked before, without being
    // waited for (the destructor joins it). Nothing may be asked of this session after
    // it, except WaitStopped for a StopSoon before it.
    void Retire();
    // Set while idle: each session's end keeps the line open and held for the next
    // (see TComm::KeepOpen), until StopAndWait.
    void KeepLineOpen(bool keep);
    // While idle: closes a kept line now, without waiting (a port that serves no more boxes).
    void ReleaseLine();
    // Any thread: times the line itself was opened.
    int LineOpens() const { return Comm.LineOpens(); }

    // Hands the latest status and percent to the view; on the front end's thread, when drawing.
    void Refresh() { View.Refresh(); }
    // Bytes written when the status and percent the view last got were taken.
    std::int64_t BytesShown() { return View.CountShown(); }

    // Called on the session's thread with each request and reply; set while idle.
    void SetTrace(std::function<void(const std::string&)> trace);
    // Bytes written to the port in the current or last session.
    std::int64_t BytesSent() const { return Comm.BytesWritten(); }
    // Any thread: whether to give up on the box after limit (see LineActivity).
    LineActivity::Verdict Judge(std::chrono::milliseconds limit) { return Comm.Judge(limit); }
    // Any thread: the box of the current or last session sent its start request.
    bool BoxStarted() const { return Session.BoxStarted(); }
    // Any thread: how far into the image the current attempt's blocks have reached.
    std::int64_t FurthestOffset() const { return Session.FurthestOffset(); }
    // Called on the session's thread as a start request begins an attempt (see
    // DownloadSession::OnAttempt), with the bytes written to the port before its reply;
    // set while idle.
    void SetOnAttempt(std::function<void(bool cut, std::int64_t furthest, std::int64_t bytes)> told);

private:
    // Runs work on the session's thread and waits for it; rethrows what it raised.
    void Run(const std::function<void()>& work);
    // On the session's thread: sets device, speed and image, and starts the session.
    void Begin(const std::string& fileName, const std::string& deviceName, std::int32_t baudRate);

    asio::io_context Context{1};
    std::future<void> Stopping;  // between StopSoon and WaitStopped
    bool Retired = false;
    asio::executor_work_guard<asio::io_context::executor_type> Work;
    RelayView View;
    FrontEnd& Front;
    DiskImageFile Image;
    ImageFile& Served;
    SystemClock Clock;
    TComm Comm;
    DownloadSession Session;
    std::thread Thread;
};

}  // namespace norvell
