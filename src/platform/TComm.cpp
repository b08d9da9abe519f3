#include "platform/TComm.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <QThread>

namespace norvell {

namespace {

// errno of a plain open of path, for the error text when the toolkit's open fails.
int OpenErrno(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

}  // namespace

TComm::TComm(QObject* parent) : QObject(parent), Port(this)
{
    connect(&Port, &QSerialPort::readyRead, this, &TComm::DeliverReceived);
    connect(&Port, &QSerialPort::errorOccurred, this, &TComm::PortError);
}

TComm::~TComm()
{
    Close();
}

QString TComm::SystemLocation(const QString& deviceName)
{
    const QString lower = deviceName.toLower();
    if (lower.size() == 4 && lower.startsWith(QLatin1String("com")) && lower[3] >= QLatin1Char('1') && lower[3] <= QLatin1Char('4')) {
#ifdef Q_OS_WIN
        return deviceName.toUpper();
#else
        return QStringLiteral("/dev/ttyS%1").arg(lower[3].digitValue() - 1);
#endif
    }
    return deviceName;
}

void TComm::Open()
{
    if (Port.isOpen())
        throw ECommError(CommAlreadyOpen, -1);
    const QString location = SystemLocation(DeviceName);
    const QByteArray path = location.toLocal8Bit();

    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        throw ECommError(CommAccessError, errno);
    if (!S_ISCHR(st.st_mode))
        throw ECommError(CommInvalidHandle, -1);
    // Pseudo-terminal slaves have majors 136..143.
    const bool pty = major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
    Chunk = pty ? 32768 : std::clamp(BaudRate / 10 / 50, 64, 4096);

    Failure.reset();
    Aborted.store(false, std::memory_order_relaxed);
    Written.store(0, std::memory_order_relaxed);
    Port.setPortName(location);
    // Set before opening too, so the line is never seen at another speed.
    Port.setBaudRate(BaudRate);
    Port.setDataBits(QSerialPort::Data8);
    Port.setParity(QSerialPort::NoParity);
    Port.setStopBits(QSerialPort::OneStop);
    Port.setFlowControl(QSerialPort::NoFlowControl);
    if (!Port.open(QIODevice::ReadWrite)) {
        int err = OpenErrno(path);
        if (err == 0)  // the toolkit's own lock: another program holds the port
            err = EBUSY;
        Port.clearError();
        throw ECommError(CommAccessError, err);
    }
    // Advisory lock as well: honoured by other serial programs, and by root,
    // whom the terminal's exclusive mode does not stop.
    if (::flock(Port.handle(), LOCK_EX | LOCK_NB) != 0) {
        const int err = errno == EWOULDBLOCK ? EBUSY : errno;
        Port.close();
        throw ECommError(CommAccessError, err);
    }
    try {
        ConfigureLine();
    } catch (...) {
        Port.close();
        throw;
    }
    WriteReady = std::make_unique<QSocketNotifier>(Port.handle(), QSocketNotifier::Write);
    WriteReady->setEnabled(false);
    connect(WriteReady.get(), &QSocketNotifier::activated, this, &TComm::DrainPending);
}

void TComm::ConfigureLine()
{
    if (!Port.setBaudRate(BaudRate) || !Port.setDataBits(QSerialPort::Data8) || !Port.setParity(QSerialPort::NoParity)
        || !Port.setStopBits(QSerialPort::OneStop) || !Port.setFlowControl(QSerialPort::NoFlowControl))
        throw ECommError(CommDcbError, errno ? errno : -1);
    // A pseudo-terminal has no modem lines; failing to drop them is no failure to open.
    Port.setDataTerminalReady(false);
    Port.setRequestToSend(false);
    Port.clearError();

    // Bytes with framing or parity errors still reach the parser instead of being dropped.
    termios tio {};
    if (::tcgetattr(Port.handle(), &tio) == 0) {
        tio.c_iflag &= ~(IGNPAR | PARMRK | INPCK | IGNBRK | BRKINT);
        ::tcsetattr(Port.handle(), TCSANOW, &tio);
    }
}

// A session that ended by itself lets the driver finish sending what it holds
// (the clock stamp is usually still on its way); a stopped block was purged before.
void TComm::Close()
{
    if (Port.isOpen())
        ReleasePort();
}

void TComm::Purge()
{
    if (!Port.isOpen())
        return;
    Pending.clear();
    if (WriteReady)
        WriteReady->setEnabled(false);
    Releasing = true;
    Port.clear(QSerialPort::Output);
    Port.clearError();
    Releasing = false;
}

void TComm::ReleasePort()
{
    // Later: this may run inside the notifier's own signal.
    if (WriteReady) {
        WriteReady->setEnabled(false);
        WriteReady.release()->deleteLater();
    }
    Pending.clear();
    Releasing = true;
    Port.close();
    Port.clearError();
    Releasing = false;
}

// Straight to the driver: one system call for a chunk when the driver has room,
// and a wait in short slices only when it has none. A line that takes nothing for
// the whole time-out is no error; what it has not taken stays queued, in order.
int TComm::Write(const std::uint8_t* buffer, int count)
{
    if (Failure)
        RaisePending();
    if (!Port.isOpen())
        throw ECommError(CommWriteError, EBADF);
    // Written from the caller's buffer; only bytes behind earlier leftovers are copied.
    const std::uint8_t* data = buffer;
    std::size_t size = static_cast<std::size_t>(count);
    if (!Pending.empty()) {
        Pending.insert(Pending.end(), buffer, buffer + count);
        data = Pending.data();
        size = Pending.size();
    }
    std::size_t done = 0;
    for (int waited = 0;;) {
        const std::size_t n = PushToDriver(data + done, size - done);
        done += n;
        if (done == size)
            break;
        if (n > 0)
            waited = 0;
        if (waited >= WriteTimeoutMs || Aborted.load(std::memory_order_relaxed)) {
            std::vector<std::uint8_t> rest(data + done, data + size);
            Pending.swap(rest);
            WriteReady->setEnabled(true);
            return -1;
        }
        pollfd p{Port.handle(), POLLOUT, 0};
        if (::poll(&p, 1, WaitSliceMs) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            throw ECommError(CommWriteError, EIO);
        waited += WaitSliceMs;
    }
    Pending.clear();
    WriteReady->setEnabled(false);
    ThrottleOutput();
    return count;
}

std::size_t TComm::PushToDriver(const std::uint8_t* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(Port.handle(), data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            Written.fetch_add(n, std::memory_order_relaxed);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            break;
        } else {
            throw ECommError(CommWriteError, n < 0 ? errno : EIO);
        }
    }
    return done;
}

void TComm::DrainPending()
{
    try {
        const std::size_t n = PushToDriver(Pending.data(), Pending.size());
        Pending.erase(Pending.begin(), Pending.begin() + static_cast<std::ptrdiff_t>(n));
    } catch (const ECommError& e) {
        Lost(e);
        return;
    }
    if (Pending.empty())
        WriteReady->setEnabled(false);
}

// Waits, without spinning, while more than OutputQueueLimit bytes are still on their
// way out of the driver: each wait is the time the line needs for the excess.
void TComm::ThrottleOutput()
{
    const qint64 bytesPerSecond = BaudRate > 0 ? BaudRate / 10 : 11520;
    for (int waited = 0; waited < WriteTimeoutMs && !Aborted.load(std::memory_order_relaxed);) {
        int queued = 0;
        if (::ioctl(Port.handle(), TIOCOUTQ, &queued) != 0 || queued <= OutputQueueLimit)
            return;
        const qint64 needed = std::max<qint64>(1, (queued - OutputQueueLimit) * 1000 / bytesPerSecond);
        const int ms = static_cast<int>(std::min<qint64>(needed, WaitSliceMs));
        QThread::msleep(static_cast<unsigned long>(ms));
        waited += ms;
    }
}

int TComm::Read(std::uint8_t* buffer, int count)
{
    if (Failure)
        RaisePending();
    const qint64 got = Port.read(reinterpret_cast<char*>(buffer), count);
    if (got < 0)
        throw ECommError(CommReadError, -1);
    return static_cast<int>(got);
}

void TComm::RaisePending()
{
    ECommError e = *Failure;
    Failure.reset();
    throw e;
}

void TComm::DeliverReceived()
{
    // Reads done while a handler writes may land here again: one handler at a
    // time, and whatever arrived meanwhile is delivered when it returns.
    if (InRxChar)
        return;
    InRxChar = true;
    while (Port.isOpen() && Port.bytesAvailable() > 0 && OnRxChar) {
        const qint64 before = Port.bytesAvailable();
        OnRxChar(static_cast<int>(std::min<qint64>(before, 1 << 30)));
        if (Port.isOpen() && Port.bytesAvailable() >= before)
            break;  // the handler took nothing: leave the rest for the next notification
    }
    InRxChar = false;
}

// The device is gone: closed at once, so the toolkit cannot raise the same error in
// a loop, and reported to the session, at once or at its next read or write.
void TComm::Lost(const ECommError& failure)
{
    ReleasePort();
    if (InRxChar)
        Failure = failure;
    else if (OnFailure)
        OnFailure(failure.what());
}

void TComm::PortError(QSerialPort::SerialPortError error)
{
    if (Releasing || !Port.isOpen())
        return;  // raised by our own clear or close of a port being let go
    switch (error) {
    case QSerialPort::ReadError:
    case QSerialPort::ResourceError:
    case QSerialPort::WriteError: {
        const bool writing = error == QSerialPort::WriteError;
        const int code = error == QSerialPort::ReadError ? -1 : EIO;
        Lost(ECommError(writing ? CommWriteError : CommReadError, code));
        break;
    }
    default:
        break;
    }
}

}  // namespace norvell
