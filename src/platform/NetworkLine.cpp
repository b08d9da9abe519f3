#include "platform/NetworkLine.h"

#include <algorithm>
#include <asio/post.hpp>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/NetworkSocket.h"
#include "platform/PortSettings.h"
#include "platform/SystemError.h"
#include "protocol/DownloadSession.h"

namespace norvell::line {

namespace {

using Clock = std::chrono::steady_clock;

// A write that waits returns after this at most, as a serial line's does.
constexpr std::chrono::milliseconds WriteWait{200};
// The longest a closing connection waits for the server to have what was sent.
constexpr std::chrono::milliseconds CloseWait{3000};
// A moment more for the server to write the last bytes to its line, once it has them.
constexpr std::chrono::milliseconds LastWrite{100};

std::string Seconds(std::chrono::milliseconds limit)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(limit.count()) / 1000);
    return text;
}

int SliceUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, WaitSliceMs));
}

// The resolver blocks for as long as the system's takes; it runs on a thread of its
// own, so a stop or the URL's time-out is obeyed at once, and an answer that comes
// after it is dropped with the thread.
struct Lookup {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    net::Resolved Result;
};

std::optional<net::Resolved> ResolveWithin(const NetworkPort& port, const std::atomic<bool>& abandon, Clock::time_point deadline)
{
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host = port.Host, service = port.Service] {
        net::Resolved result = net::Resolve(host, service);
        std::lock_guard<std::mutex> guard(lookup->Lock);
        lookup->Result = std::move(result);
        lookup->Finished = true;
        lookup->Done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> guard(lookup->Lock);
    while (!lookup->Finished) {
        if (abandon.load() || Clock::now() >= deadline)
            return std::nullopt;
        lookup->Done.wait_for(guard, std::chrono::milliseconds(SliceUntil(deadline) + 1));
    }
    return std::move(lookup->Result);
}

}  // namespace

NetworkLine::NetworkLine(asio::io_context& context, std::string name, NetworkPort port, int baud)
    : Name(std::move(name)), Port(std::move(port)), Socket(context), Speed(baud > 0 ? baud : DefaultBaudRate)
{
    if (Port.Protocol == NetworkPort::Kind::Rfc2217)
        Telnet = std::make_unique<TelnetComPort>(static_cast<std::uint32_t>(baud));
    // A socket takes a whole block at once, as a pseudo-terminal does; its count says
    // only what the server has not acknowledged, never what its own line still holds.
    Feed.Chunk = DownloadSession::MaxBlockLength;
    Feed.Throttle = false;
    Feed.Queue = net::CountsOutput ? LineActivity::Queue::CountedThenFar : LineActivity::Queue::Uncounted;
}

void NetworkLine::Fail(const char* text, int code, const std::string& why)
{
    asio::error_code ignored;
    Socket.close(ignored);
    ECommError failure(text, code);
    failure.Detail = Name + ": " + why;
    throw failure;
}

std::shared_ptr<NetworkLine> NetworkLine::Open(asio::io_context& context, const std::string& name, int baud,
                                               const std::atomic<bool>& abandon)
{
    std::string error;
    const std::optional<NetworkPort> port = ParseNetworkPort(name, error);
    if (!port) {
        ECommError failure(CommAccessError, -1);
        failure.Detail = name + ": " + error;
        throw failure;
    }
    std::shared_ptr<NetworkLine> line(new NetworkLine(context, name, *port, baud));
    const Clock::time_point deadline = Clock::now() + port->ConnectLimit;
    line->Connect(abandon, deadline);
    if (line->Telnet)
        line->SetUp(abandon, deadline);
    return line;
}

void NetworkLine::Connect(const std::atomic<bool>& abandon, Clock::time_point deadline)
{
    const std::optional<net::Resolved> resolved = ResolveWithin(Port, abandon, deadline);
    if (!resolved && abandon.load())
        Fail(CommAccessError, -1, "stopped while the server's name was looked up");
    if (!resolved)
        Fail(CommAccessError, net::TimedOutCode, "the name " + Port.Host + " was not resolved within " + Seconds(Port.ConnectLimit));
    if (resolved->Code != 0 || resolved->Addresses.empty())
        Fail(CommAccessError, resolved->Code, resolved->Words.empty() ? "the name has no address" : resolved->Words);
    int failure = 0;
    for (const asio::ip::tcp::endpoint& address : resolved->Addresses) {
        asio::error_code ec;
        Socket.open(address.protocol(), ec);
        if (!ec)
            Socket.non_blocking(true, ec);
        if (ec) {
            failure = ec.value();
            Socket.close(ec);
            continue;
        }
        int rc = net::StartConnect(Socket.native_handle(), address);
        while (rc == net::InProgress) {
            if (abandon.load())
                Fail(CommAccessError, -1, "stopped while the server was reached");
            if (Clock::now() >= deadline)
                Fail(CommAccessError, net::TimedOutCode, "no connection within " + Seconds(Port.ConnectLimit));
            if (net::WaitReady(Socket.native_handle(), true, SliceUntil(deadline)))
                rc = net::ConnectOutcome(Socket.native_handle());
        }
        if (rc == 0) {
            net::Tune(Socket.native_handle());
            return;
        }
        failure = rc;
        Socket.close(ec);
    }
    Fail(CommAccessError, failure, SystemErrorText(failure));
}

void NetworkLine::SendWhole(const Bytes& bytes, const std::atomic<bool>& abandon, Clock::time_point deadline)
{
    std::size_t done = 0;
    try {
        while (done < bytes.size()) {
            if (abandon.load())
                Fail(CommAccessError, -1, "stopped while the server's line was set");
            if (Clock::now() >= deadline)
                Fail(CommDcbError, -1, "the server took nothing for " + Seconds(Port.ConnectLimit));
            done += SendSome(bytes.data() + done, bytes.size() - done, true, std::min(deadline, Clock::now() + WriteWait));
        }
    } catch (const ECommError& e) {
        if (!e.Detail.empty())
            throw;
        Fail(CommAccessError, e.Code, SystemErrorText(e.Code));
    }
}

// The box may speak before its line is set: what it says meanwhile is kept for the
// first read, as a serial port's driver keeps it.
void NetworkLine::SetUp(const std::atomic<bool>& abandon, Clock::time_point deadline)
{
    SendWhole(TelnetComPort::Offers(), abandon, deadline);
    bool settingsSent = false;
    std::uint8_t buffer[ReadBufSize];
    for (;;) {
        if (!Telnet->Refusal().empty())
            Fail(CommDcbError, -1, Telnet->Refusal());
        if (Telnet->Agreed() && !settingsSent) {
            SendWhole(Telnet->Settings(), abandon, deadline);
            settingsSent = true;
        }
        if (settingsSent && Telnet->Settled())
            break;
        if (abandon.load())
            Fail(CommAccessError, -1, "stopped while the server's line was set");
        if (Clock::now() >= deadline)
            Fail(CommDcbError, -1,
                 settingsSent ? "the server did not answer the line's settings (" + Telnet->Unanswered() + ") within " + Seconds(Port.ConnectLimit)
                              : "the server did not take up Telnet's COM-PORT-OPTION (RFC 2217) within " + Seconds(Port.ConnectLimit)
                                    + "; for raw TCP use socket://");
        if (!net::WaitReady(Socket.native_handle(), false, SliceUntil(deadline)))
            continue;
        int error = 0;
        const std::ptrdiff_t n = net::ReceiveNow(Socket.native_handle(), buffer, sizeof buffer, error);
        if (n == 0)
            Fail(CommAccessError, -1, "the server closed the connection");
        if (n < 0 && error != 0)
            Fail(CommAccessError, error, SystemErrorText(error));
        if (n > 0)
            TakeFromServer(buffer, static_cast<std::size_t>(n));
        SendWhole(Owed, abandon, deadline);
        Owed.clear();
    }
    EarlyCount.store(Early.size());
}

void NetworkLine::TakeFromServer(const std::uint8_t* bytes, std::size_t n)
{
    Scratch.resize(n);
    const std::size_t got = Telnet->Take(bytes, n, Scratch.data(), Owed);
    Early.insert(Early.end(), Scratch.begin(), Scratch.begin() + static_cast<std::ptrdiff_t>(got));
}

void NetworkLine::ReadSome(std::uint8_t* data, std::size_t size, ReadDone done)
{
    if (!Early.empty()) {
        const std::size_t n = std::min(size, Early.size());
        std::memcpy(data, Early.data(), n);
        Early.erase(Early.begin(), Early.begin() + static_cast<std::ptrdiff_t>(n));
        EarlyCount.store(Early.size());
        asio::post(Socket.get_executor(), [self = shared_from_this(), done = std::move(done), n] { done({}, n); });
        return;
    }
    auto self = std::static_pointer_cast<NetworkLine>(shared_from_this());
    if (!Telnet) {
        Socket.async_read_some(asio::buffer(data, size), [self, done = std::move(done)](const asio::error_code& ec, std::size_t n) {
            self->Broken = self->Broken || (ec && ec != asio::error::operation_aborted);
            done(ec, n);
        });
        return;
    }
    Raw.resize(size);
    Socket.async_read_some(asio::buffer(Raw.data(), size), [self, data, size, done = std::move(done)](const asio::error_code& ec, std::size_t n) {
        self->Decoded(ec, n, data, size, done);
    });
}

// Answers owed to the server go at once, ahead of any further data; a server that
// answers otherwise than asked fails the line.
void NetworkLine::Decoded(const asio::error_code& ec, std::size_t n, std::uint8_t* data, std::size_t size, ReadDone done)
{
    if (ec || n == 0) {
        Broken = Broken || ec != asio::error::operation_aborted;
        done(ec ? ec : asio::error::eof, 0);
        return;
    }
    const std::size_t got = Telnet->Take(Raw.data(), n, data, Owed);
    try {
        SendOwed(false, Clock::now());
    } catch (const ECommError& e) {
        Broken = true;
        done(asio::error_code(e.Code, asio::system_category()), 0);
        return;
    }
    if (!Telnet->Refusal().empty()) {
        Broken = true;
        Refusal = Telnet->Refusal();
        done(asio::error::eof, 0);
        return;
    }
    if (got == 0) {
        ReadSome(data, size, std::move(done));
        return;
    }
    done({}, got);
}

void NetworkLine::CancelRead()
{
    asio::error_code ignored;
    Socket.cancel(ignored);
}

std::size_t NetworkLine::SendSome(const std::uint8_t* data, std::size_t size, bool wait, Clock::time_point deadline)
{
    std::size_t done = 0;
    while (done < size) {
        int error = 0;
        const std::ptrdiff_t n = net::SendNow(Socket.native_handle(), data + done, size - done, error);
        if (n < 0) {
            Broken = true;
            throw ECommError(CommWriteError, error);
        }
        done += static_cast<std::size_t>(n);
        if (n > 0)
            continue;
        if (!wait || Interrupted.load() || Clock::now() >= deadline)
            break;
        net::WaitReady(Socket.native_handle(), true, SliceUntil(deadline));
    }
    return done;
}

bool NetworkLine::SendOwed(bool wait, Clock::time_point deadline)
{
    if (Owed.empty())
        return true;
    const std::size_t n = SendSome(Owed.data(), Owed.size(), wait, deadline);
    Owed.erase(Owed.begin(), Owed.begin() + static_cast<std::ptrdiff_t>(n));
    return Owed.empty();
}

std::size_t NetworkLine::WriteSome(const std::uint8_t* data, std::size_t size, bool wait)
{
    const Clock::time_point deadline = Clock::now() + (wait ? WriteWait : std::chrono::milliseconds(0));
    if (!SendOwed(wait, deadline))
        return 0;
    std::size_t taken = 0;
    if (!Telnet)
        taken = SendSome(data, size, wait, deadline);
    else {
        Escaped.clear();
        TelnetComPort::Escape(data, size, Escaped);
        const std::size_t sent = SendSome(Escaped.data(), Escaped.size(), wait, deadline);
        bool split = false;
        taken = sent == Escaped.size() ? size : TelnetComPort::Carried(data, size, sent, split);
        if (split)
            Owed.insert(Owed.begin(), 0xFF);
    }
    if (taken > 0) {
        const auto wire = std::chrono::nanoseconds(static_cast<std::int64_t>(taken) * 10 * 1000000000 / Speed);
        CarriedUntil = std::max(Clock::now(), CarriedUntil) + std::chrono::duration_cast<Clock::duration>(wire);
        Wrote = true;
        Purged = false;
    }
    return taken;
}

int NetworkLine::OutputQueued()
{
    return net::OutputQueued(Socket.native_handle());
}

int NetworkLine::InputQueued()
{
    const int queued = net::InputQueued(Socket.native_handle());
    return queued < 0 ? -1 : queued + static_cast<int>(EarlyCount.load());
}

std::string NetworkLine::FailureDetail(int code) const
{
    if (!Refusal.empty())
        return Name + ": " + Refusal;
    return std::string(PortWentAway) + ": " + Name + ": " + (code == -1 ? std::string("the server closed the connection") : SystemErrorText(code));
}

int NetworkLine::WriteTimedOutCode() const
{
    return net::TimedOutCode;
}

void NetworkLine::PurgeOutput()
{
    Purged = true;
    if (!Telnet)
        return;
    const TelnetComPort::Bytes purge = TelnetComPort::PurgeOutput();
    Owed.insert(Owed.end(), purge.begin(), purge.end());
    try {
        SendOwed(false, Clock::now());
    } catch (const ECommError&) {
        // The line has failed: the next read or write tells.
    }
}

void NetworkLine::DropInput()
{
    std::uint8_t buffer[ReadBufSize];
    for (;;) {
        int error = 0;
        const std::ptrdiff_t n = net::ReceiveNow(Socket.native_handle(), buffer, sizeof buffer, error);
        if (n <= 0)
            break;  // nothing more, or a failure or an end that the next read tells
        if (Telnet)
            TakeFromServer(buffer, static_cast<std::size_t>(n));
    }
    Early.clear();
    EarlyCount.store(0);
    try {
        SendOwed(false, Clock::now());
    } catch (const ECommError&) {
        // As above: the next read or write tells.
    }
}

// A server may drop what it has not yet written to its own line when the connection
// ends: ser2net now and then loses the clock stamp that ends a box so, and a loader
// that said "Success" would have lied. The connection is let go once the server has
// acknowledged every byte, has answered a question sent after them (rfc2217://), and
// its line has had the time to carry them, within a few seconds at most.
void NetworkLine::Drain()
{
    const Clock::time_point deadline = Clock::now() + CloseWait;
    CancelRead();  // on Windows a read under way would take the answer
    while (net::OutputQueued(Socket.native_handle()) > 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (Telnet) {
        const int before = Telnet->SpeedAnswers();
        const TelnetComPort::Bytes ask = TelnetComPort::AskSpeed();
        Owed.insert(Owed.end(), ask.begin(), ask.end());
        std::uint8_t buffer[ReadBufSize];
        try {
            while (Telnet->SpeedAnswers() == before && Clock::now() < deadline) {
                SendOwed(true, std::min(deadline, Clock::now() + WriteWait));
                if (!Owed.empty() || !net::WaitReady(Socket.native_handle(), false, SliceUntil(deadline)))
                    continue;
                int error = 0;
                const std::ptrdiff_t n = net::ReceiveNow(Socket.native_handle(), buffer, sizeof buffer, error);
                if (n == 0 || (n < 0 && error != 0))
                    return;  // the server has gone: nothing is waited for any more
                if (n > 0)
                    TakeFromServer(buffer, static_cast<std::size_t>(n));  // what the box says now belongs to no box
            }
        } catch (const ECommError&) {
            return;
        }
    }
    const Clock::time_point until = std::min(deadline, std::max(Clock::now(), CarriedUntil) + LastWrite);
    std::this_thread::sleep_until(until);
}

void NetworkLine::Close(bool drain)
{
    if (drain && Wrote && !Purged && !Broken && Socket.is_open())
        Drain();
    asio::error_code ignored;
    Socket.close(ignored);
}

}  // namespace norvell::line
