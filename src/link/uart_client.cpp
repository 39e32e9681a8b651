/*
 * Sends one request frame at a time over the link and resumes the calling coroutine when the
 * matching answer arrives. read() and write() check the object, then _request() takes the line or
 * a place in the queue, and _exchange() sends the frame and suspends on the pending slot. The
 * link's signals settle that slot through _dispatch() or _receiveFailed(), after which _handOn()
 * wakes the next waiter. All of it runs on the event thread, so the shared fields need no lock,
 * but they can change across every co_await.
 */
#include "link/uart_client.h"

#include "core/errors.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

// Reinterprets the low `width` bits of a raw value as two's complement.
qint64 signExtend(quint32 raw, int width) {
    // The modulus is 64 bits wide so that width 32 works too. With width 8, raw 0xFE is 254, at
    // least 128, and becomes 254 - 256 = -2; 0x7F stays 127.
    const qint64 modulus = qint64(1) << width;
    const qint64 value = qint64(raw) & (modulus - 1);
    return value >= modulus / 2 ? value - modulus : value;
}

} // namespace

ZarnUartClient::ZarnUartClient(ObjectAccess access, int nodeId, QObject* parent)
    : ZarnUartClient(std::move(access), nodeId, std::make_unique<ZarnSerialTransport>(),
                     defaultResponseTimeout, parent) {}

ZarnUartClient::ZarnUartClient(ObjectAccess access, int nodeId, std::unique_ptr<SerialLink> link,
                               std::chrono::milliseconds responseTimeout, QObject* parent)
    : QObject(parent), m_access(std::move(access)), m_nodeId(nodeId), m_link(std::move(link)),
      m_responseTimeout(responseTimeout), m_buffer(nodeId) {}

ZarnUartClient::~ZarnUartClient() {
    // A request still waiting must not wait for an answer nobody will deliver,
    // nor for a turn nobody will give.
    if (m_pending)
        m_pending->fail(StateError(QStringLiteral("Disconnected")));
    for (Completion<void>& turn : m_waiting)
        turn.fail(StateError(QStringLiteral("Disconnected")));
    m_waiting.clear();
    // Counts entries at the front of m_waiting, so it must be reset together with the queue.
    m_urgentWaiting = 0;
    _unsubscribe();
}

QCoro::Task<> ZarnUartClient::open(QString portName, int baudRate) {
    // Bytes of an earlier connection mean nothing on this one.
    m_buffer = UartFrameBuffer(m_nodeId);
    // Old connections go first; otherwise a second open() would hand each block to _dispatch()
    // twice.
    _unsubscribe();
    m_link->open(portName, baudRate);
    // Connected only once the port is open, so a throwing open leaves no subscription, and before
    // listen(), so that the first block finds its receiver.
    m_subscription = {
        connect(m_link.get(), &SerialLink::incoming, this, &ZarnUartClient::_dispatch),
        connect(m_link.get(), &SerialLink::incomingFailed, this, &ZarnUartClient::_receiveFailed),
    };
    m_link->listen();
    co_return;
}

std::chrono::milliseconds
ZarnUartClient::_answerWait(std::optional<std::chrono::milliseconds> wanted) const {
    // A caller can only shorten the wait: with a 2000 ms limit, 500 gives 500 and 5000 gives 2000.
    return wanted ? std::min(*wanted, m_responseTimeout) : m_responseTimeout;
}

QCoro::Task<qint64> ZarnUartClient::read(DriveParameter parameter, Priority priority,
                                         std::optional<std::chrono::milliseconds> answerWait) {
    // The looked-up object, not the caller's copy, supplies signedness and width below. An object
    // refused here never takes a place in the queue.
    const DriveParameter object = m_access.require(parameter.key());
    const UartResponse response =
        co_await _request(object, std::nullopt, {}, priority, _answerWait(answerWait));
    if (object.isSigned())
        co_return signExtend(response.value(), object.bitWidth());
    co_return qint64(response.value());
}

QCoro::Task<> ZarnUartClient::write(DriveParameter parameter, qint64 value, Check check,
                                    Priority priority,
                                    std::optional<std::chrono::milliseconds> answerWait) {
    const DriveParameter object = m_access.requireWrite(parameter.key(), value);
    co_await _request(object, value, std::move(check), priority, _answerWait(answerWait));
}

QCoro::Task<UartResponse> ZarnUartClient::_request(DriveParameter parameter,
                                                   std::optional<qint64> value, Check check,
                                                   Priority priority,
                                                   std::chrono::milliseconds answerWait) {
    // The client may be destroyed while this coroutine is suspended, so members are touched after
    // a co_await only once this pointer has been tested.
    QPointer<ZarnUartClient> self(this);
    const bool queued = m_busy;
    if (queued) {
        Completion<void> turn;
        const bool urgent = priority == Priority::urgent;
        // The newest urgent request goes first: with A queued, stops S1 and then S2 give S2, S1, A
        // and an urgent count of 2.
        if (urgent) {
            m_waiting.push_front(turn);
            ++m_urgentWaiting;
            _hurryPending();
        } else {
            m_waiting.push_back(turn);
        }
        // Whoever hands the line on keeps it busy for us.
        co_await turn.wait();
        if (!self)
            throw StateError(QStringLiteral("Disconnected"));
        // A stop that queued after this one was given the line, but before
        // it could take it, still goes first.
        while (!urgent && m_urgentWaiting > 0) {
            // The finished turn cannot be awaited again, so a new one goes in behind the urgent
            // entries but ahead of the other normal ones: A, holding the line with S and B queued,
            // makes it S, A, B and hands on to S. It is a loop because another stop may queue
            // during that wait.
            Completion<void> again;
            m_waiting.insert(m_waiting.begin() + m_urgentWaiting, again);
            _handOn();
            co_await again.wait();
            if (!self)
                throw StateError(QStringLiteral("Disconnected"));
        }
    }
    // A request that found the line free reaches this point without suspending, so no two requests
    // can both take it.
    m_busy = true;
    std::exception_ptr failure;
    std::optional<UartResponse> response;
    try {
        // Runs inside the try block so that a refusal also reaches _handOn(); otherwise the
        // requests behind it would wait forever.
        if (check)
            check();
        response =
            co_await _exchange(parameter, value, queued, priority == Priority::urgent, answerWait);
    } catch (...) {
        failure = std::current_exception();
    }
    // The client may have gone while the exchange waited; its queue went
    // with it.
    if (self)
        _handOn();
    if (failure)
        std::rethrow_exception(failure);
    co_return *response;
}

void ZarnUartClient::_handOn() {
    if (m_waiting.empty()) {
        m_busy = false;
        return;
    }
    // Taken off the queue before it is completed, so whatever runs from complete() sees a queue
    // and an urgent count without this entry. m_busy stays true, which keeps a new request from
    // slipping in between.
    Completion<void> next = m_waiting.front();
    m_waiting.pop_front();
    // The urgent ones wait at the front.
    if (m_urgentWaiting > 0)
        --m_urgentWaiting;
    next.complete();
}

void ZarnUartClient::_hurryPending() {
    // If no exchange has started yet there is nothing to shorten; the loop in _request() then lets
    // the urgent request pass.
    if (!m_pending || m_pending->isDone() || m_pendingUrgent)
        return;
    // Only this exchange: by the time the grace ends another may be on the
    // wire, with its own full answer time.
    const quint64 serial = m_pendingSerial;
    // The grace never extends a wait: an exchange with 150 ms left still ends after 150. With this
    // object as context, the timer is dropped if the client is destroyed.
    QTimer::singleShot(urgentGrace, this, [this, serial] {
        if (m_pendingSerial != serial || !m_pending || m_pending->isDone())
            return;
        m_pending->fail(TimeoutError(QStringLiteral("No response for ") + m_pendingKey));
    });
}

QCoro::Task<UartResponse> ZarnUartClient::_exchange(DriveParameter parameter,
                                                    std::optional<qint64> value, bool queued,
                                                    bool urgent,
                                                    std::chrono::milliseconds answerWait) {
    // Checked again at sending time when the request waited in the queue: the
    // catalog may have changed meanwhile. One that went straight on was
    // checked by its caller just now, and the check costs every request its
    // share of the line.
    const DriveParameter object = !queued ? parameter
                                  : value ? m_access.requireWrite(parameter.key(), *value)
                                          : m_access.require(parameter.key());

    // The matching rules and the slot must be in place before the frame goes out, because
    // _dispatch() judges each answer by them.
    m_expectedIndex = object.index();
    m_expectedSubIndex = object.subIndex();
    m_expectAcknowledgement = value.has_value();
    m_pendingKey = object.key();
    m_pendingUrgent = urgent;
    Completion<UartResponse> pending;
    m_pending = pending;
    const quint64 serial = ++m_pendingSerial;
    QPointer<ZarnUartClient> self(this);

    std::exception_ptr failure;
    std::optional<UartResponse> response;
    try {
        const QByteArray frame =
            value ? ZarnUartCodec::write(object.bitWidth(), object.index(), m_nodeId,
                                         object.subIndex(), *value)
                  : ZarnUartCodec::read(object.index(), m_nodeId, object.subIndex());
        // After a port failure the link is not touched again.
        if (m_portFailure)
            throw *m_portFailure;
        try {
            // Only a SerialError marks the port as failed for good. A StateError, such as an
            // incomplete write, fails this request alone.
            m_link->write(frame);
        } catch (const SerialError& error) {
            _failPort(error);
            throw;
        }
        response =
            co_await pending.wait(answerWait, QStringLiteral("No response for ") + object.key());
    } catch (...) {
        failure = std::current_exception();
    }

    // Clears the slot only while it still belongs to this exchange, so that _dispatch() ignores an
    // answer arriving after the time-out.
    if (self && m_pendingSerial == serial)
        m_pending.reset();
    if (failure)
        std::rethrow_exception(failure);
    co_return *response;
}

void ZarnUartClient::_dispatch(const QByteArray& block) {
    // One block may complete no frame, one or several; each is matched separately.
    for (const UartResponse& response : m_buffer.add(block)) {
        if (!m_pending || m_pending->isDone())
            continue;
        if (response.index() != m_expectedIndex || response.subIndex() != m_expectedSubIndex)
            continue;
        // Tested before the request kind, since an abort can answer a read as well as a write. The
        // code is padded to eight hex digits: 0x6090011 reads 0x06090011.
        if (response.command() == ZarnUartCodec::abortCommand) {
            m_pending->fail(DriveAbortError(QStringLiteral("Device SDO abort: 0x%1")
                                                .arg(response.value(), 8, 16, QLatin1Char('0'))));
        } else if (m_expectAcknowledgement) {
            if (response.command() == ZarnUartCodec::writeAckCommand)
                m_pending->complete(response);
        } else if (response.bitWidth() != 0) {
            // A width of 0 means no read data, so a stray acknowledgement leaves the read waiting.
            m_pending->complete(response);
        }
    }
}

void ZarnUartClient::_receiveFailed(int code, const QString& message) {
    const SerialError error(code, message);
    // Settled before portFailed is emitted, so the request already has its result when the owner's
    // slots run.
    if (m_pending && !m_pending->isDone())
        m_pending->fail(error);
    _failPort(error);
}

void ZarnUartClient::_failPort(const SerialError& error) {
    if (m_portFailure)
        return;
    // The first failure is kept, and stored before the signal so that a request made from a slot
    // already meets it.
    m_portFailure = error;
    emit portFailed(error.displayText());
}

void ZarnUartClient::_unsubscribe() {
    for (const QMetaObject::Connection& connection : std::as_const(m_subscription))
        disconnect(connection);
    m_subscription.clear();
}

QCoro::Task<> ZarnUartClient::close() {
    // Only the request on the wire is failed here. Queued ones still get their turns through
    // _handOn() and meet the closed port when they write.
    if (m_pending && !m_pending->isDone())
        m_pending->fail(StateError(QStringLiteral("Disconnected")));
    _unsubscribe();
    m_link->cancelListening();
    m_link->close();
    co_return;
}

QCoro::Task<> ZarnUartClient::drained() {
    // Nothing to do but take a place at the end of the queue.
    if (!m_busy)
        co_return;
    Completion<void> turn;
    m_waiting.push_back(turn);
    co_await turn.wait();
    // This call was handed the line like a request and must pass it on, or m_busy would stay set.
    _handOn();
}
