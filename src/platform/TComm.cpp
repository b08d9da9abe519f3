#include "platform/TComm.h"

#include <algorithm>
#include <asio/error.hpp>
#include <cerrno>
#include <thread>

#include "platform/OpenLine.h"

namespace norvell {

TComm::TComm(asio::io_context& context) : Context(context), DrainTimer(context) {}

TComm::~TComm()
{
    Release();
}

bool TComm::InputWaiting()
{
    if (Delivering.load() || ReadsHeld)
        return true;
    std::lock_guard<std::mutex> guard(LinkLock);
    return Link && Link->InputQueued() > 0;
}

// Under the lock the line is there exactly while it is open: Open sets it once it is,
// Shut drops it as it closes.
void TComm::SampleOutputQueue()
{
    std::unique_lock<std::mutex> writing(WriteLock, std::try_to_lock);
    if (!writing.owns_lock())
        return;  // a hand-over is under way: the loader is waiting for the line anyway
    std::lock_guard<std::mutex> guard(LinkLock);
    if (Link)
        Activity.QueueSampled(Link->OutputQueued());
}

LineActivity::Verdict TComm::Judge(std::chrono::milliseconds limit)
{
    SampleOutputQueue();
    return Activity.Judge(limit, InputWaiting());
}

std::size_t TComm::WriteNow(const std::uint8_t* data, std::size_t size, bool wait)
{
    std::lock_guard<std::mutex> writing(WriteLock);
    const std::size_t n = Link->WriteSome(data, size, wait);
    if (n > 0) {
        Written.fetch_add(static_cast<std::int64_t>(n), std::memory_order_relaxed);
        Activity.Took(n);
    }
    return n;
}

ECommError TComm::Explained(const ECommError& failure) const
{
    ECommError explained = failure;
    if (explained.Detail.empty() && Link)
        explained.Detail = Link->FailureDetail(failure.Code);
    return explained;
}

void TComm::Open()
{
    if (Live())
        throw ECommError(CommAlreadyOpen, -1);
    // Cleared first: a stop while a network port is still being reached gives it up.
    Aborted.store(false, std::memory_order_relaxed);
    if (Kept) {
        Kept = false;
        std::lock_guard<std::mutex> guard(LinkLock);
        Link->Resume();  // a stopped session left its blocking calls ended
    } else {
        std::shared_ptr<line::Line> opened = line::OpenLineFor(Context, DeviceName, BaudRate, Aborted);
        {
            std::lock_guard<std::mutex> guard(LinkLock);
            Link = std::move(opened);
        }
        Faulted = false;
        Opened.fetch_add(1, std::memory_order_relaxed);
    }
    Purged = false;
    Written.store(0, std::memory_order_relaxed);
    EndedWell = false;
    Activity.Opened(BaudRate, Link->Fed().Queue);
    Pending.clear();
    Unread = ReceivedBytes = 0;
    ReadsHeld.store(false);
    ++Generation;
    Receive();
}

// A session that ended by itself lets the driver finish sending what it holds
// (the clock stamp is usually still on its way); a stopped block was purged before.
// A kept line drops what it received: a late byte of this box is not the next box's;
// and what it was still to send, unless the session ended well: the rest of a block
// that a failed box never read is none of the next box's.
void TComm::Close()
{
    ++Generation;
    DrainTimer.cancel();
    Pending.clear();
    Unread = ReceivedBytes = 0;
    ReadsHeld.store(false);
    Activity.LoaderWaiting(false);
    if (KeepOpen && !Faulted && Link) {
        if (!Kept) {
            Link->CancelRead();  // the read in progress ends unseen: its generation is past
            Link->DropInput();
            if (!EndedWell) {
                Link->PurgeOutput();
                Purged = true;
            }
            Kept = true;
        }
        return;
    }
    Shut();
}

void TComm::Release()
{
    Close();
    Shut();
}

// The close itself runs outside the lock that the front end's looks take: one that
// lets the driver finish sending never holds them up. A line whose output was purged
// (a session stopped from outside) or that failed has nothing to wait for.
void TComm::Shut()
{
    Kept = false;
    std::shared_ptr<line::Line> closing;
    {
        std::lock_guard<std::mutex> guard(LinkLock);
        closing = std::move(Link);
    }
    if (closing)
        closing->Close(!Purged && !Faulted);
}

void TComm::Abort()
{
    Aborted.store(true, std::memory_order_relaxed);
    std::lock_guard<std::mutex> guard(LinkLock);
    if (Link)
        Link->Interrupt();
}

void TComm::Purge()
{
    if (!Live())
        return;
    Pending.clear();
    Activity.LoaderWaiting(false);
    DrainTimer.cancel();
    Link->PurgeOutput();
    Purged = true;
}

// One read at a time, straight into the driver buffer; the next starts only after
// the handler has taken what this one brought, so handlers never overlap.
void TComm::Receive()
{
    const unsigned generation = Generation;
    Link->ReadSome(RxBuffer.get(), ReadBufSize, [this, generation](const asio::error_code& ec, std::size_t n) {
        Received(ec, n, generation);
    });
}

void TComm::Received(const asio::error_code& ec, std::size_t n, unsigned generation)
{
    // The loader's own cancels all come with a close, which moves the generation on: an
    // abort it did not ask for (a removed USB adapter's, on Windows) is a read error.
    if (generation != Generation || !Live())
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
        Unread = 0;
        ReceivedBytes = n;
        Deliver(generation);
        if (generation != Generation || !Link || ReadsHeld)
            return;
        if (!Replied || Aborted.load(std::memory_order_relaxed))
            break;
        try {
            n = Link->ReadWaiting(RxBuffer.get(), ReadBufSize);
        } catch (const ECommError& failure) {
            Lost(failure);
            return;
        }
        if (n == 0)
            break;
    }
    Receive();
}

// A piece is never longer than a data request, so no piece holds two of them: a box
// that asks again and again while nothing leaves costs one block at most.
void TComm::Deliver(unsigned generation)
{
    constexpr std::size_t Piece = 9;
    Delivering.store(true);
    while (Unread < ReceivedBytes && generation == Generation && Link) {
        const std::size_t n = std::min(Piece, ReceivedBytes - Unread);
        const std::uint8_t* bytes = RxBuffer.get() + Unread;
        Unread += n;
        if (OnRxChar)
            OnRxChar(std::span<const std::uint8_t>(bytes, n));
        if (!Pending.empty()) {
            ReadsHeld.store(true);
            break;
        }
    }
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
        const std::size_t n = WriteNow(data + done, size - done, true);
        done += n;
        const auto now = std::chrono::steady_clock::now();
        if (n > 0)
            progressAt = now;
        if (done < size && Aborted.load(std::memory_order_relaxed))
            break;
        if (done < size && now - progressAt >= std::chrono::milliseconds(WriteTimeoutMs))
            break;
    }
    return done;
}

int TComm::Write(const std::uint8_t* buffer, int count)
{
    if (!Live())
        throw ECommError(CommWriteError, EBADF);
    const std::uint8_t* data = buffer;
    std::size_t size = static_cast<std::size_t>(count);
    if (!Pending.empty()) {
        Pending.insert(Pending.end(), buffer, buffer + count);
        data = Pending.data();
        size = Pending.size();
    }
    Activity.LoaderWaiting(true);
    std::size_t done = 0;
    try {
        done = WriteWhileMoving(data, size);
    } catch (const ECommError& failure) {
        Faulted = true;
        throw Explained(failure);
    }
    if (done < size) {
        std::vector<std::uint8_t> rest(data + done, data + size);
        Pending.swap(rest);
        DrainLater();
        return -1;
    }
    Pending.clear();
    Activity.LoaderWaiting(false);
    if (Link->Fed().Throttle)
        ThrottleOutput();
    Replied = true;
    return count;
}

void TComm::DrainLater()
{
    DrainTimer.expires_after(std::chrono::milliseconds(WaitSliceMs));
    const unsigned generation = Generation;
    DrainTimer.async_wait([this, generation](const asio::error_code& ec) {
        if (ec || generation != Generation || Pending.empty() || !Link)
            return;
        try {
            const std::size_t n = WriteNow(Pending.data(), Pending.size(), false);
            Pending.erase(Pending.begin(), Pending.begin() + static_cast<std::ptrdiff_t>(n));
        } catch (const ECommError& e) {
            Lost(e);
            return;
        }
        if (!Pending.empty())
            DrainLater();
        else
            Drained();
    });
}

void TComm::Drained()
{
    Activity.LoaderWaiting(false);
    if (!ReadsHeld)
        return;
    ReadsHeld.store(false);
    const unsigned generation = Generation;
    Deliver(generation);
    if (generation == Generation && Link && !ReadsHeld)
        Receive();
}

void TComm::Flush()
{
    EndedWell = false;
    if (!Live())
        return;
    if (Pending.empty()) {
        EndedWell = true;
        return;
    }
    DrainTimer.cancel();
    std::size_t done = 0;
    try {
        done = WriteWhileMoving(Pending.data(), Pending.size());
    } catch (const ECommError& failure) {
        Faulted = true;
        throw Explained(failure);
    }
    Pending.erase(Pending.begin(), Pending.begin() + static_cast<std::ptrdiff_t>(done));
    EndedWell = Pending.empty();
    if (Pending.empty())
        Activity.LoaderWaiting(false);
    else if (!Aborted.load(std::memory_order_relaxed)) {  // a stopped line is purged, not failed
        Faulted = true;
        throw ECommError(CommWriteError, Link->WriteTimedOutCode());
    }
}

// Waits, without spinning, while more than OutputQueueLimit bytes are still on their
// way out of the driver: each wait is the time the line needs for the excess.
void TComm::ThrottleOutput()
{
    const std::int64_t bytesPerSecond = BaudRate > 0 ? BaudRate / 10 : 11520;
    for (int waited = 0; waited < WriteTimeoutMs && !Aborted.load(std::memory_order_relaxed);) {
        int queued = 0;
        {
            std::lock_guard<std::mutex> writing(WriteLock);
            queued = Link->OutputQueued();
            Activity.QueueSampled(queued);
        }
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
    const ECommError explained = Explained(failure);
    Faulted = true;
    Close();
    if (OnFailure)
        OnFailure(explained);
}

}  // namespace norvell
