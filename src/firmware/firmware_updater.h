#pragma once

#include "core/async.h"
#include "core/errors.h"
#include "firmware/firmware_codec.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

enum class FirmwareUpdateState {
    idle,
    enteringBootloader,
    sendingHeader,
    transferring,
    endingTransfer,
    rebooting,
    transferredUnverified,
    cancelled,
    failed,
};

// The state's identifier as it appears in messages and in the screen's log.
QString firmwareUpdateStateName(FirmwareUpdateState state);

class FirmwareProgress {
public:
    FirmwareProgress(FirmwareUpdateState state, qint64 bytesSent, qint64 bytesTotal)
        : m_state(state), m_bytesSent(bytesSent), m_bytesTotal(bytesTotal) {}

    FirmwareUpdateState state() const { return m_state; }
    qint64 bytesSent() const { return m_bytesSent; }
    qint64 bytesTotal() const { return m_bytesTotal; }
    double fraction() const { return m_bytesTotal == 0 ? 0.0 : double(m_bytesSent) / m_bytesTotal; }

    bool operator==(const FirmwareProgress&) const = default;

private:
    FirmwareUpdateState m_state;
    qint64 m_bytesSent;
    qint64 m_bytesTotal;
};

class FirmwareUpdateCancelled : public FirmwareCancelledError {
public:
    FirmwareUpdateCancelled()
        : FirmwareCancelledError(
              QStringLiteral("Firmware transfer cancelled; device state is unverified.")) {}
};

// What a listener of the received stream is told, on the event thread and in
// arrival order: blocks of bytes, then at most one of an error or the end.
struct FirmwareListener {
    std::function<void(const QByteArray&)> received;
    std::function<void(std::exception_ptr)> failed;
    std::function<void()> ended;
};

// Stops the delivery to one listener. Once cancel() has completed the
// listener is never called again.
class FirmwareSubscription {
public:
    virtual ~FirmwareSubscription() = default;
    virtual QCoro::Task<void> cancel() = 0;
};

// The line a transfer talks over: the received stream and a write.
class FirmwareTransport {
public:
    virtual ~FirmwareTransport() = default;
    virtual std::unique_ptr<FirmwareSubscription> incoming(FirmwareListener listener) = 0;
    // Completes when every byte has been handed to the line; raises otherwise.
    virtual QCoro::Task<void> write(QByteArray bytes) = 0;
};

// The received bytes of one transfer, handed out one at a time, in order.
// The first failure reported wins and is raised by every later next().
class FirmwareInbox {
public:
    void add(const QByteArray& bytes);
    void fail(std::exception_ptr error);
    // The oldest byte not yet taken. Raises the stored failure, or
    // TimeoutError(timeoutMessage) when nothing arrives within the time-out.
    QCoro::Task<quint8> next(std::chrono::milliseconds timeout, QString timeoutMessage);

private:
    void _wake();

    std::deque<quint8> m_received;
    Completion<void>* m_waiter = nullptr;
    std::exception_ptr m_error;
};

// Runs one firmware transfer over a transport that is already open: enters
// the bootloader, sends the header, the data and the end of the file, and
// restarts the drive, reporting progress throughout.
class ZarnFirmwareUpdater {
public:
    using ProgressCallback = std::function<void(const FirmwareProgress&)>;
    using Delay = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    // Three decimal digits and CR: the drive's resident firmware starts its
    // bootloader when it receives this.
    static constexpr char bootloaderEntryCommand[] = "999\r";
    // Restarts the drive once the bootloader has the file.
    static constexpr char restartCommand[] = "123\r";

    ZarnFirmwareUpdater(ProgressCallback onProgress, FirmwareTransport& transport);
    ZarnFirmwareUpdater(const ZarnFirmwareUpdater&) = delete;
    ZarnFirmwareUpdater& operator=(const ZarnFirmwareUpdater&) = delete;

    // The final state, transferredUnverified, on success; raises on failure
    // and FirmwareUpdateCancelled on cancellation.
    QCoro::Task<FirmwareUpdateState> flash(FirmwareImage image);
    // Asks the running transfer to stop; does nothing when none runs.
    void cancel() noexcept;

    FirmwareUpdateState state() const { return m_state; }
    bool running() const { return m_running; }

    std::chrono::milliseconds responseTimeout() const { return m_responseTimeout; }
    std::chrono::milliseconds readyTimeout() const { return m_readyTimeout; }
    int retries() const { return m_retries; }

    // Waits are replaceable so that a transfer can be run without real time
    // passing: the pauses go through `delay`, the answers through the time-outs.
    void setResponseTimeout(std::chrono::milliseconds timeout) { m_responseTimeout = timeout; }
    void setReadyTimeout(std::chrono::milliseconds timeout) { m_readyTimeout = timeout; }
    void setDelay(Delay delay) { m_delay = std::move(delay); }
    // The line's speed: every answer wait also covers the time the packet
    // takes on the wire, which at 19200 baud and below is longer than the
    // answer time-out itself. 0 (the start) leaves the waits as they are.
    void setBaudRate(int baudRate) { m_baudRate = baudRate; }
    // How long the answer to the end of the file is awaited before it is
    // sent again. Standard receivers answer only once the line has been
    // quiet for a second, and every repeat starts their second anew: this
    // wait must be well above that.
    void setEndOfFileAnswerWait(std::chrono::milliseconds wait) { m_endOfFileAnswerWait = wait; }
    // How long the end of the file is sent again when the bootloader refuses
    // it or stays silent, before the transfer fails.
    void setEndOfFileRetryTime(std::chrono::milliseconds time) { m_endOfFileRetryTime = time; }
    // How long the "C" that closes the batch is awaited once the end of the
    // file is acknowledged; standard senders wait ten seconds.
    void setClosingRequestWait(std::chrono::milliseconds wait) { m_closingRequestWait = wait; }
    std::chrono::milliseconds endOfFileAnswerWait() const { return m_endOfFileAnswerWait; }
    std::chrono::milliseconds endOfFileRetryTime() const { return m_endOfFileRetryTime; }
    std::chrono::milliseconds closingRequestWait() const { return m_closingRequestWait; }

private:
    QCoro::Task<FirmwareUpdateState> _transfer(const FirmwareImage& image);
    QCoro::Task<void> _enterBootloader();
    QCoro::Task<void> _endTransfer();
    QCoro::Task<void> _pacedCommand(QByteArray bytes);
    QCoro::Task<quint8> _control(QByteArray expected,
                                 std::optional<std::chrono::milliseconds> timeout = {});
    QCoro::Task<void> _header(QByteArray packet);
    QCoro::Task<void> _data(QByteArray packet);
    void _report(FirmwareUpdateState state);
    void _checkCancelled() const;
    // The answer wait for a packet of `bytes` bytes: `wait` (the response
    // time-out unless given) and the packet's time on the wire.
    std::chrono::milliseconds _answerWait(qsizetype bytes,
                                          std::optional<std::chrono::milliseconds> wait = {}) const;

    FirmwareTransport& m_transport;
    ProgressCallback m_onProgress;
    std::chrono::milliseconds m_responseTimeout{500};
    std::chrono::milliseconds m_readyTimeout{100};
    int m_retries = 5;
    int m_baudRate = 0;
    std::chrono::milliseconds m_endOfFileAnswerWait{3000};
    std::chrono::milliseconds m_endOfFileRetryTime{10000};
    std::chrono::milliseconds m_closingRequestWait{10000};
    Delay m_delay;
    FirmwareUpdateState m_state = FirmwareUpdateState::idle;
    bool m_running = false;
    bool m_cancelled = false;
    std::shared_ptr<FirmwareInbox> m_inbox;
    qint64 m_bytesSent = 0;
    qint64 m_bytesTotal = 0;
};
