#include "platform/TComm.h"

#include <algorithm>
#include <asio/error.hpp>
#include <cerrno>
#include <thread>

#include "platform/SerialLine.h"

namespace norvell {

TComm::TComm(asio::io_context& context) : Port(context), DrainTimer(context) {}

TComm::~TComm()
{
    Close();
}

namespace {

std::int64_t Ticks()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

}  // namespace

std::chrono::steady_clock::time_point TComm::LastActivity() const
{
    SampleOutputQueue();
    const std::int64_t last = std::max({HeardAt.load(std::memory_order_relaxed), MovedUntil.load(std::memory_order_relaxed),
                                        QueueMovedAt.load(std::memory_order_relaxed)});
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(last));
}

bool TComm::OutputWaiting() const
{
    return Waiting.load(std::memory_order_relaxed) || QueueWaiting.load(std::memory_order_relaxed);
}

bool TComm::InputWaiting() const
{
    if (Delivering.load())
        return true;
    std::lock_guard<std::mutex> guard(TraitsLock);
    return Traits.System && line::InputQueued(const_cast<asio::serial_port&>(Port)) > 0;
}

// Under the lock the port is open exactly while the line's system part is held:
// Open sets it after the port is there, Close drops it before the port goes.
void TComm::SampleOutputQueue() const
{
    std::lock_guard<std::mutex> guard(TraitsLock);
    const int queued = Traits.System ? line::OutputQueued(const_cast<asio::serial_port&>(Port)) : -1;
    if (queued > 0)
        QueueCounted.store(true, std::memory_order_relaxed);
    if (!QueueCounted.load(std::memory_order_relaxed)) {
        QueueWaiting.store(false, std::memory_order_relaxed);
        return;
    }
    if (queued > 0 && queued < SampledQueue)
        QueueMovedAt.store(Ticks(), std::memory_order_relaxed);
    SampledQueue = std::max(queued, 0);
    QueueWaiting.store(queued > 0, std::memory_order_relaxed);
}

// Where the driver counts its queue, taking bytes is movement now and the queue
// tells the rest. Elsewhere a byte taken is on its way until the wire has carried
// it, but no driver holds more than UncountedQueueLimit: a fast reader must not
// leave the loader reckoning with a whole transfer at the nominal speed.
void TComm::Took(std::size_t n)
{
    if (n == 0)
        return;
    Written.fetch_add(static_cast<std::int64_t>(n), std::memory_order_relaxed);
    const std::int64_t now = Ticks();
    if (QueueCounted.load(std::memory_order_relaxed)) {
        if (now > MovedUntil.load(std::memory_order_relaxed))
            MovedUntil.store(now, std::memory_order_relaxed);
        return;
    }
    using namespace std::chrono;
    const std::int64_t bitsPerSecond = BaudRate > 0 ? BaudRate : 115200;
    const auto wire = [bitsPerSecond](std::int64_t bytes) {
        return duration_cast<steady_clock::duration>(nanoseconds(bytes * 10 * 1000000000 / bitsPerSecond)).count();
    };
    const std::int64_t from = std::max(now, MovedUntil.load(std::memory_order_relaxed));
    MovedUntil.store(std::min(from + wire(static_cast<std::int64_t>(n)), now + wire(UncountedQueueLimit)), std::memory_order_relaxed);
}

// The box asks only for what it wants next: what went out before is taken.
void TComm::RequestHeard()
{
    const std::int64_t now = Ticks();
    HeardAt.store(now, std::memory_order_relaxed);
    if (MovedUntil.load(std::memory_order_relaxed) > now)
        MovedUntil.store(now, std::memory_order_relaxed);
}

void TComm::Open()
{
    if (Port.is_open())
        throw ECommError(CommAlreadyOpen, -1);
    line::LineTraits traits = line::OpenLine(Port, line::SystemLocation(DeviceName), BaudRate);
    {
        std::lock_guard<std::mutex> guard(TraitsLock);
        Traits = std::move(traits);
        SampledQueue = 0;
    }
    Aborted.store(false, std::memory_order_relaxed);
    Written.store(0, std::memory_order_relaxed);
    Waiting.store(false, std::memory_order_relaxed);
    QueueCounted.store(false, std::memory_order_relaxed);
    QueueWaiting.store(false, std::memory_order_relaxed);
    QueueMovedAt.store(0, std::memory_order_relaxed);
    MovedUntil.store(0, std::memory_order_relaxed);
    HeardAt.store(Ticks(), std::memory_order_relaxed);
    Pending.clear();
    ++Generation;
    Receive();
}

// A session that ended by itself lets the driver finish sending what it holds
// (the clock stamp is usually still on its way); a stopped block was purged before.
void TComm::Close()
{
    ++Generation;
    DrainTimer.cancel();
    Pending.clear();
    Waiting.store(false, std::memory_order_relaxed);
    std::lock_guard<std::mutex> guard(TraitsLock);
    line::CloseLine(Port, Traits);
}

void TComm::Abort()
{
    Aborted.store(true, std::memory_order_relaxed);
    std::lock_guard<std::mutex> guard(TraitsLock);
    if (Traits.System)
        line::Interrupt(*Traits.System);
}

void TComm::Purge()
{
    if (!Port.is_open())
        return;
    Pending.clear();
    Waiting.store(false, std::memory_order_relaxed);
    DrainTimer.cancel();
    line::PurgeOutput(Port);
}

// One read at a time, straight into the driver buffer; the next starts only after
// the handler has taken what this one brought, so handlers never overlap.
void TComm::Receive()
{
    const unsigned generation = Generation;
    Port.async_read_some(asio::buffer(RxBuffer.get(), ReadBufSize), [this, generation](const asio::error_code& ec, std::size_t n) {
        Received(ec, n, generation);
    });
}

void TComm::Received(const asio::error_code& ec, std::size_t n, unsigned generation)
{
    if (generation != Generation || ec == asio::error::operation_aborted || !Port.is_open())
        return;
    if (ec || n == 0) {
        // A hang-up reads as end of file on some systems and as an I/O error on others.
        const int code = ec == asio::error::eof || !ec ? -1 : ec.value();
        Lost(ECommError(CommReadError, code));
        return;
    }
    // While the session answers the box, the box's next request is waited for in the
    // read itself: the reactor would first try a read that finds nothing, then wait.
    for (;;) {
        Replied = false;
        Deliver(n);
        if (generation != Generation || !Port.is_open())
            return;
        if (!Replied || !Pending.empty() || Aborted.load(std::memory_order_relaxed))
            break;
        try {
            n = line::ReadWaiting(Port, Traits, RxBuffer.get(), ReadBufSize);
        } catch (const ECommError& failure) {
            Lost(failure);
            return;
        }
        if (n == 0)
            break;
    }
    Receive();
}

void TComm::Deliver(std::size_t n)
{
    Delivering.store(true);
    if (OnRxChar)
        OnRxChar(std::span<const std::uint8_t>(RxBuffer.get(), n));
    Delivering.store(false);
}

// Straight to the driver from the caller's buffer, in one system call while the
// line keeps taking bytes. A line that takes nothing for the whole time-out is no
// error; what it has not taken stays queued and goes out first, in order.
std::size_t TComm::WriteWhileMoving(const std::uint8_t* data, std::size_t size)
{
    std::size_t done = 0;
    auto progressAt = std::chrono::steady_clock::now();
    while (done < size) {
        const std::size_t n = line::WriteSome(Port, Traits, data + done, size - done, true);
        Took(n);
        done += n;
        const auto now = std::chrono::steady_clock::now();
        if (n > 0)
            progressAt = now;
        if (done < size && (now - progressAt >= std::chrono::milliseconds(WriteTimeoutMs) || Aborted.load(std::memory_order_relaxed)))
            break;
    }
    return done;
}

int TComm::Write(const std::uint8_t* buffer, int count)
{
    if (!Port.is_open())
        throw ECommError(CommWriteError, EBADF);
    const std::uint8_t* data = buffer;
    std::size_t size = static_cast<std::size_t>(count);
    if (!Pending.empty()) {
        Pending.insert(Pending.end(), buffer, buffer + count);
        data = Pending.data();
        size = Pending.size();
    }
    Waiting.store(true, std::memory_order_relaxed);
    const std::size_t done = WriteWhileMoving(data, size);
    if (done < size) {
        std::vector<std::uint8_t> rest(data + done, data + size);
        Pending.swap(rest);
        DrainLater();
        return -1;
    }
    Pending.clear();
    Waiting.store(false, std::memory_order_relaxed);
    if (Traits.Throttle)
        ThrottleOutput();
    Replied = true;
    return count;
}

void TComm::DrainLater()
{
    DrainTimer.expires_after(std::chrono::milliseconds(WaitSliceMs));
    const unsigned generation = Generation;
    DrainTimer.async_wait([this, generation](const asio::error_code& ec) {
        if (ec || generation != Generation || Pending.empty() || !Port.is_open())
            return;
        try {
            const std::size_t n = line::WriteSome(Port, Traits, Pending.data(), Pending.size(), false);
            Pending.erase(Pending.begin(), Pending.begin() + static_cast<std::ptrdiff_t>(n));
            Took(n);
        } catch (const ECommError& e) {
            Lost(e);
            return;
        }
        if (!Pending.empty())
            DrainLater();
        else
            Waiting.store(false, std::memory_order_relaxed);
    });
}

void TComm::Flush()
{
    if (Pending.empty() || !Port.is_open())
        return;
    DrainTimer.cancel();
    const std::size_t done = WriteWhileMoving(Pending.data(), Pending.size());
    Pending.erase(Pending.begin(), Pending.begin() + static_cast<std::ptrdiff_t>(done));
    if (Pending.empty())
        Waiting.store(false, std::memory_order_relaxed);
    else if (!Aborted.load(std::memory_order_relaxed))  // a stopped line is purged, not failed
        throw ECommError(CommWriteError, line::WriteTimedOutCode);
}

// Waits, without spinning, while more than OutputQueueLimit bytes are still on their
// way out of the driver: each wait is the time the line needs for the excess.
void TComm::ThrottleOutput()
{
    const std::int64_t bytesPerSecond = BaudRate > 0 ? BaudRate / 10 : 11520;
    for (int waited = 0; waited < WriteTimeoutMs && !Aborted.load(std::memory_order_relaxed);) {
        const int queued = line::OutputQueued(Port);
        if (queued > 0)
            QueueCounted.store(true, std::memory_order_relaxed);
        if (queued <= OutputQueueLimit)
            return;
        const std::int64_t needed = std::max<std::int64_t>(1, (queued - OutputQueueLimit) * 1000 / bytesPerSecond);
        const int ms = static_cast<int>(std::min<std::int64_t>(needed, WaitSliceMs));
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        waited += ms;
    }
}

// The device is gone: closed at once and reported to the session.
void TComm::Lost(const ECommError& failure)
{
    Close();
    if (OnFailure)
        OnFailure(failure);
}

}  // namespace norvell
