#pragma once

#include <QObject>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "protocol/PortWriter.h"

namespace norvell {

inline constexpr const char* CommAlreadyOpen = "Port already assigned (open)";
inline constexpr const char* CommAccessError = "Error accessing Communication port..\rPlease check your Comm. port.";
inline constexpr const char* CommInvalidHandle = "Invalid device handle, access denied";
inline constexpr const char* CommDcbError = "Error updating DataControlBlock";
inline constexpr const char* CommWriteError = "Write error";
inline constexpr const char* CommReadError = "Read error";

// The serial port on QSerialPort: 8 data bits, no parity, 1 stop bit, no flow
// control, DTR and RTS held off, raw. It lives on the session's thread; the
// receive notification and port failures are delivered there.
class TComm : public QObject, public PortWriter {
    Q_OBJECT
public:
    static constexpr int WriteTimeoutMs = 1000;
    // Bytes allowed in the driver's output queue ahead of what the line has sent,
    // so progress follows the wire and Stop takes effect at once.
    static constexpr int OutputQueueLimit = 512;
    // Longest single wait, so an abort is seen promptly.
    static constexpr int WaitSliceMs = 20;

    explicit TComm(QObject* parent = nullptr);
    ~TComm() override;

    // "Com1".."Com4" or a device path; set while closed.
    QString DeviceName = QStringLiteral("Com1");
    qint32 BaudRate = 115200;

    // Raised with the number of bytes waiting, only when above 0, one at a time.
    std::function<void(int)> OnRxChar;
    // The port failed outside a read or write (the device vanished); the port is already closed.
    std::function<void(const std::string&)> OnFailure;

    void Open() override;
    void Close() override;
    int Write(const std::uint8_t* buffer, int count) override;
    int Read(std::uint8_t* buffer, int count) override;
    // About 20 ms of line time; a whole block on a pseudo-terminal, which has no line rate.
    int WriteChunk() const override { return Chunk; }
    void Purge() override;

    bool IsOpen() const { return Port.isOpen(); }

    // Thread-safe: a write waiting for the line gives up within a few milliseconds,
    // so Stop ends even a block that a silent box no longer reads. Cleared by Open.
    void Abort() { Aborted.store(true, std::memory_order_relaxed); }

    // Thread-safe: bytes handed to the line since Open.
    qint64 BytesWritten() const { return Written.load(std::memory_order_relaxed); }

    // "Com1".."Com4" name the platform's first four serial ports; anything else is a path.
    static QString SystemLocation(const QString& deviceName);

private:
    void ConfigureLine();
    void DeliverReceived();
    void PortError(QSerialPort::SerialPortError error);
    void ThrottleOutput();
    // Writes what a timed-out Write left queued as the driver takes it, from the event loop.
    void DrainPending();
    // Writes what the driver takes without waiting; raises on a failed write.
    std::size_t PushToDriver(const std::uint8_t* data, std::size_t size);
    void ReleasePort();
    void Lost(const ECommError& failure);
    [[noreturn]] void RaisePending();

    QSerialPort Port;
    int LockFd = -1;
    bool InRxChar = false;
    bool Releasing = false;
    std::atomic<bool> Aborted{false};
    std::atomic<qint64> Written{0};
    // Bytes the driver has not taken yet: a write time-out leaves them to go out first next time.
    std::vector<std::uint8_t> Pending;
    std::unique_ptr<QSocketNotifier> WriteReady;
    int Chunk = 256;
    std::optional<ECommError> Failure;  // raised during a handler, thrown at the next Read or Write
};

}  // namespace norvell
