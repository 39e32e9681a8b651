#pragma once

#include "catalog/drive_parameter.h"
#include "catalog/object_access.h"
#include "core/async.h"
#include "core/errors.h"
#include "link/serial_transport.h"
#include "link/uart_protocol.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

// Reads and writes one drive object per request over a serial line: one
// request frame out, one matching response frame back. Requests run strictly
// one after another in call order, so at most one frame is on the wire and a
// single pending slot suffices. A failure reaches only the caller of that
// request; the next one still runs. Nothing is retried.
//
// An urgent request (a stop) goes ahead of everything queued, right after
// the one on the wire; that one gets only a short grace to be answered, so
// that a stop never waits out the full answer time of a poll read to a drive
// that has gone deaf. A request may carry a check that runs when its turn
// comes, just before its frame would go out: work that a stop overtook
// while it waited in the queue is refused there and never reaches the drive.
class ZarnUartClient : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultResponseTimeout{2000};
    // How long the request on the wire may still wait for its answer once an
    // urgent one queues behind it: many times what a healthy drive needs,
    // even at 9600 baud.
    static constexpr std::chrono::milliseconds urgentGrace{200};

    // Talks over its own ZarnSerialTransport. The caller has checked that the
    // drive ID lies in 0-255.
    ZarnUartClient(ObjectAccess access, int nodeId, QObject* parent = nullptr);
    // Talks over the given line, waiting at most responseTimeout for each
    // answer (tests shorten it).
    ZarnUartClient(ObjectAccess access, int nodeId, std::unique_ptr<SerialLink> link,
                   std::chrono::milliseconds responseTimeout = defaultResponseTimeout,
                   QObject* parent = nullptr);
    ~ZarnUartClient() override;

    int nodeId() const { return m_nodeId; }
    SerialLink& link() { return *m_link; }

    // Opens the port and starts listening; fails with the transport's error.
    QCoro::Task<> open(QString portName, int baudRate);
    // Throws to refuse a request whose turn has come.
    using Check = std::function<void()>;
    enum class Priority { normal, urgent };

    // The object's value, sign-extended from the object's own width for
    // signed types. `answerWait`, when given and shorter than the client's
    // answer time, bounds this one request's wait (a stop's words to a drive
    // already known to be deaf).
    QCoro::Task<qint64> read(DriveParameter parameter, Priority priority = Priority::normal,
                             std::optional<std::chrono::milliseconds> answerWait = std::nullopt);
    // Completes when the drive has acknowledged the write.
    QCoro::Task<> write(DriveParameter parameter, qint64 value, Check check = {},
                        Priority priority = Priority::normal,
                        std::optional<std::chrono::milliseconds> answerWait = std::nullopt);
    std::chrono::milliseconds responseTimeout() const { return m_responseTimeout; }
    // Fails the request on the wire with "Disconnected" at once, stops
    // listening and closes the port. Requests still queued then fail with
    // "Serial port is closed".
    QCoro::Task<> close();
    // Completes once every request queued before the call has ended, so that
    // the client can be let go without cutting them short.
    QCoro::Task<> drained();
    // Set once the port failed under the client (the device went away, an
    // I/O error): every later request fails with it at once instead of
    // waiting out an answer that cannot come.
    const std::optional<SerialError>& portFailure() const { return m_portFailure; }

signals:
    // The port failed under the client, with the system's reason. Emitted
    // once per client; the owner decides what the connection becomes.
    void portFailed(const QString& reason);

private:
    void _failPort(const SerialError& error);
    // Queues one exchange behind every earlier one (an urgent one behind the
    // exchange on the wire only); a read when value is empty.
    QCoro::Task<UartResponse> _request(DriveParameter parameter, std::optional<qint64> value,
                                       Check check, Priority priority,
                                       std::chrono::milliseconds answerWait);
    // Gives the line to the next waiting request, or frees it.
    void _handOn();
    // Sends the frame and waits for the answer; a request that waited in the
    // queue is checked against the catalog again first.
    QCoro::Task<UartResponse> _exchange(DriveParameter parameter, std::optional<qint64> value,
                                        bool queued, bool urgent,
                                        std::chrono::milliseconds answerWait);
    // An urgent request has queued: the one on the wire fails as unanswered
    // unless its answer comes within the grace.
    void _hurryPending();
    std::chrono::milliseconds _answerWait(std::optional<std::chrono::milliseconds> wanted) const;
    void _dispatch(const QByteArray& block);
    void _receiveFailed(int code, const QString& message);
    void _unsubscribe();

    ObjectAccess m_access;
    int m_nodeId;
    std::unique_ptr<SerialLink> m_link;
    std::chrono::milliseconds m_responseTimeout;
    UartFrameBuffer m_buffer;
    QList<QMetaObject::Connection> m_subscription;

    // The request on the wire: its answer slot and what a matching answer is.
    std::optional<Completion<UartResponse>> m_pending;
    quint64 m_pendingSerial = 0;
    QString m_pendingKey;
    // A stop's own exchange is never hurried by the next stop's.
    bool m_pendingUrgent = false;
    int m_expectedIndex = -1;
    int m_expectedSubIndex = -1;
    bool m_expectAcknowledgement = false;

    // Requests waiting for the line, in the order they will get it, and
    // whether a request holds the line now.
    std::deque<Completion<void>> m_waiting;
    // How many of them, at the front, are urgent.
    int m_urgentWaiting = 0;
    bool m_busy = false;
    std::optional<SerialError> m_portFailure;
};
