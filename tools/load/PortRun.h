#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ExitCodes.h"
#include "platform/FrontEnd.h"
#include "platform/SessionThread.h"
#include "protocol/SessionView.h"

namespace norvell::load {

// One box on one port: its session, what it has shown, and how it ended.
class PortRun : public SessionView {
public:
    PortRun(std::string port, std::int64_t imageSize, FrontEnd& front, asio::io_context& context);

    // Makes the session's thread, then opens image and port on it; the outcome arrives
    // on the front end's thread.
    void Start(const std::string& image, std::int32_t baud, bool trace);
    // Stops the box in progress; the port then ends, even at a station.
    void Stop(ExitCode reason, std::string message = "Interrupted");
    // Asked regularly: a box on which the line's activity gives up after seconds
    // is stopped, saying whether the box or the line fell silent.
    void Watch(double seconds);
    void StopAndWait();
    // Takes the session's latest status and percent.
    void Refresh();

    // SessionView, on the front end's thread.
    void SetStatus(const std::string& text) override;
    void ShowProgress(int percent) override;
    void SetControls(bool idle) override;
    void SessionEnded(const SessionOutcome& outcome) override;

    // A station's port serves box after box until stopped.
    bool Station = false;
    // Boxes ended on this port (a station counts only those that sent a start request).
    int Passed = 0, Failed = 0;
    // The device vanished: the port waits for the same path to come back.
    bool WaitingForPort = false;
    // Times the port was opened: each session's statuses are news again.
    int Opens = 0;
    // The box sent its start request (always true for the single box of a plain run).
    bool BoxStarted() const;
    // The box's result as its record names it: "ok", "timed-out", or the outcome's kind.
    std::string ResultName() const;

    const std::string Port;
    const std::int64_t ImageSize;
    bool Finished = false;
    ExitCode Result = Success;
    std::string Message;  // the outcome's text, or the loader's reason for a stop
    // How the session ended, or why it never started.
    SessionOutcome Outcome{OutcomeKind::Stopped, 0, {}};
    std::string Status;
    int Percent = 0;
    std::int64_t BytesSent() const;
    double Seconds() const;

    // Called on the front end's thread as each box ends, before the port goes on.
    std::function<void(PortRun&)> OnBoxEnded;
    // Called on the front end's thread whenever something changed (and once when finished).
    std::function<void(PortRun&)> OnChange;
    // Called from the session's thread with each trace line.
    std::function<void(const std::string&)> OnTrace;

private:
    void Changed();
    void Open();
    void BoxEnded();
    // At a station: the next box, or the port's return.
    void Next(bool portLost);
    // The session did not start: its end is the start error's.
    void Fail(const SessionOutcome& outcome);
    FrontEnd& Front;
    asio::steady_timer Retry;
    std::string Image;
    std::int32_t Baud = 0;
    bool Opened = false;  // the port was open once: a later open failure waits for it
    bool Closing = false;  // the port ends with the box in progress
    bool Opening = false;  // an open is on its way to the session's thread
    std::unique_ptr<SessionThread> Session;
    std::chrono::steady_clock::time_point StartedAt = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point EndedAt{};
    bool Busy = false;
    bool Stopping = false;
    bool Ended = false;  // the session told its outcome
};

}  // namespace norvell::load
