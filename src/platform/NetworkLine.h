#pragma once

// A serial port on a serial server, reached over TCP: rfc2217:// sets the server's
// line to the box's settings through Telnet's COM-PORT-OPTION (RFC 2217), 0xFF
// doubled both ways; socket:// passes bytes as they are, on the line as the server
// keeps it. Which system calls lie beneath is NetworkSocket.h's.

#include <asio/ip/tcp.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/Line.h"
#include "platform/PortUrl.h"
#include "platform/TelnetComPort.h"

namespace norvell::line {

class NetworkLine : public Line {
public:
    // Resolves, connects and (rfc2217://) sets the server's line, all within the
    // URL's time-out. Raises ECommError: the Part's open texts, with the URL and what
    // went wrong as the detail line; a server that will not take the settings is a
    // line whose settings were rejected.
    static std::shared_ptr<NetworkLine> Open(asio::io_context& context, const std::string& name, int baud,
                                             const std::atomic<bool>& abandon);

    void ReadSome(std::uint8_t* data, std::size_t size, ReadDone done) override;
    void CancelRead() override;
    std::size_t WriteSome(const std::uint8_t* data, std::size_t size, bool wait) override;
    std::size_t ReadWaiting(std::uint8_t*, std::size_t) override { return 0; }
    void Interrupt() override { Interrupted.store(true); }
    void Resume() override { Interrupted.store(false); }
    int OutputQueued() override;
    int InputQueued() override;
    std::string FailureDetail(int code) const override;
    int WriteTimedOutCode() const override;
    void PurgeOutput() override;
    void DropInput() override;
    void Close(bool drain) override;

private:
    using Bytes = std::vector<std::uint8_t>;
    using Deadline = std::chrono::steady_clock::time_point;
    NetworkLine(asio::io_context& context, std::string name, NetworkPort port, int baud);
    void Connect(const std::atomic<bool>& abandon, Deadline deadline);
    // Offers, settings and the server's answers, until every setting is answered.
    void SetUp(const std::atomic<bool>& abandon, Deadline deadline);
    void Decoded(const asio::error_code& ec, std::size_t n, std::uint8_t* data, std::size_t size, ReadDone done);
    // Sends bytes whole before deadline (or fails the open).
    void SendWhole(const Bytes& bytes, const std::atomic<bool>& abandon, Deadline deadline);
    // Sends what fits until deadline; waiting in slices while nothing fits.
    std::size_t SendSome(const std::uint8_t* data, std::size_t size, bool wait, Deadline deadline);
    // What must go before any more data: the second half of a doubled 0xFF, answers.
    bool SendOwed(bool wait, Deadline deadline);
    // Takes the server's bytes: the box's to Early, answers owed to Owed.
    void TakeFromServer(const std::uint8_t* bytes, std::size_t n);
    // Before the connection ends: until the server has what was sent, and its line
    // has had the time to carry it.
    void Drain();
    [[noreturn]] void Fail(const char* text, int code, const std::string& why);

    const std::string Name;
    const NetworkPort Port;
    asio::ip::tcp::socket Socket;
    std::unique_ptr<TelnetComPort> Telnet;  // none for socket://
    Bytes Raw, Early, Owed, Escaped, Scratch;
    std::atomic<std::size_t> EarlyCount{0};
    std::atomic<bool> Interrupted{false};
    std::string Refusal;  // what the server refused during the session
    const int Speed;
    // When the server's line will have carried what was handed over, as its speed reckons.
    std::chrono::steady_clock::time_point CarriedUntil{};
    bool Wrote = false;   // data went to the server since the open
    bool Purged = false;  // what was handed over is to be dropped, not carried
    bool Broken = false;  // a read or write failed: nothing more goes
};

}  // namespace norvell::line
