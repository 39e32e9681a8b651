// Connection state, the log, samples and faults of the drive controller.
#include "drive/drive_controller.h"

#include "catalog/unit_conversion.h"

#include "core/errors.h"
#include "link/serial_transport.h"
#include "link/uart_client.h"

#include <QPointer>
#include <QTime>
#include <QTimer>

namespace {
constexpr int kLogLines = 300;
constexpr int kSamples = 1000;
constexpr int kPollMilliseconds = 250;
constexpr double kPollStep = 0.25;

// The state objects every poll cycle reads first, in this order.
const QStringList kStateKeys = {QStringLiteral("604100"), QStringLiteral("606100"),
                                QStringLiteral("606C00"), QStringLiteral("606300"),
                                QStringLiteral("607800"), QStringLiteral("603F00")};
} // namespace

void DriveController::setLinkFactory(LinkFactory factory,
                                     std::chrono::milliseconds responseTimeout) {
    m_linkFactory = std::move(factory);
    m_responseTimeout = responseTimeout;
}

QCoro::Task<void> DriveController::connectSerial(QString portName, int baudRate, int nodeId) {
    if (m_connected)
        co_await disconnect();
    if (m_connecting)
        throw StateError(QStringLiteral("A connection is already being opened"));
    if (nodeId < 0 || nodeId > 255)
        throw InvalidArgumentError(QStringLiteral("nodeId"), nodeId);

    // Parented to the controller, so that a client still running its queue
    // when the controller goes away goes with it; otherwise _retire deletes it.
    auto* client = m_linkFactory ? new ZarnUartClient(access(), nodeId, m_linkFactory(),
                                                      m_responseTimeout, this)
                                 : new ZarnUartClient(access(), nodeId, this);
    // The port failing under the client ends the connection; queued, so that
    // nothing is torn down under the request that noticed it.
    connect(
        client, &ZarnUartClient::portFailed, this,
        [this, client](const QString& reason) { _portLost(client, reason); }, Qt::QueuedConnection);
    m_connecting = true;
    m_linkPort = portName;
    m_linkBaudRate = baudRate;
    m_linkNodeId = nodeId;
    emit changed();
    const std::shared_ptr<const bool> alive = m_alive;
    std::exception_ptr failure;
    try {
        co_await client->open(portName, baudRate);
        // An open port proves nothing: a wrong baud rate, ID or cable looks
        // just the same until a request goes unanswered. Ask once; any
        // answer, even an abort, shows a drive is there.
        if (const std::optional<DriveParameter> probe = _probeObject()) {
            try {
                co_await client->read(*probe);
            } catch (const DriveAbortError&) {
                // An abort is an answer.
            } catch (const TimeoutError&) {
                throw NoResponseError(NoResponseError::Kind::neverAnswered, portName, baudRate,
                                      nodeId);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    m_connecting = false;
    if (failure) {
        co_await client->close();
        co_await _retire(client);
        if (!*alive)
            co_return;
        log(QStringLiteral("Connection failed: ") + errorText(failure));
        emit changed();
        std::rethrow_exception(failure);
    }

    m_client = client;
    _nextConnection();
    m_connected = true;
    m_simulated = false;
    m_lostPort.clear();
    m_lostReason.clear();
    // Conversion factors known before belong to another drive (or to the
    // simulator): this drive's own are read on the first poll.
    for (const QString& key : unitReferenceKeys())
        m_values.remove(key);
    m_enabled = false;
    m_responding = true;
    m_softwareVersion.clear();
    log(QStringLiteral("Serial port opened: %1, %2 baud, ID %3 (drive answered)")
            .arg(portName)
            .arg(baudRate)
            .arg(nodeId));
    // Each tick starts a cycle without waiting for it; a cycle still under way
    // makes the next ticks return at once.
    _startTimer(kPollMilliseconds, [this] { _poll(); });
    emit changed();
    const quint64 connection = m_connectionGeneration;
    auto version = [this, connection]() -> QCoro::Task<void> {
        co_await _readSoftwareVersion(connection);
    };
    // The version is a nicety: the connection does not wait for it.
    version();
}

std::optional<DriveParameter> DriveController::_probeObject() {
    // The statusword first (every drive of the profile has it), else the
    // device type, else whatever the product lets the link read.
    for (const QString& key : {QStringLiteral("604100"), QStringLiteral("100000")}) {
        const std::optional<DriveParameter> object = parameter(key);
        if (object && object->readable() && object->uartNumeric() && access().canRead(key))
            return access().require(key);
    }
    for (const DriveParameter& object : std::as_const(m_objects)) {
        if (object.readable() && object.uartNumeric() && access().canRead(object.key()))
            return access().require(object.key());
    }
    return std::nullopt;
}

QCoro::Task<void> DriveController::_readSoftwareVersion(quint64 connection) {
    const std::shared_ptr<const bool> alive = m_alive;
    for (const QString& key : {QStringLiteral("100A00"), QStringLiteral("101803")}) {
        const std::optional<DriveParameter> object = parameter(key);
        if (!object || !object->readable() || !object->uartNumeric() || !access().canRead(key))
            continue;
        try {
            const qint64 value = co_await _linkRead(*object);
            if (!*alive || connection != m_connectionGeneration)
                co_return;
            // A revision number packs major and minor into its two words.
            m_softwareVersion =
                key == QLatin1String("101803")
                    ? QStringLiteral("%1.%2").arg(quint64(value) >> 16).arg(quint64(value) & 0xFFFF)
                    : QString::number(value);
            emit changed();
            co_return;
        } catch (...) {
            // An object the drive refuses is no version; try the next.
            if (!*alive || connection != m_connectionGeneration)
                co_return;
        }
    }
}

QCoro::Task<void> DriveController::_poll() {
    if (m_polling || !m_connected || m_simulated)
        co_return;
    // A capture has the line: the state objects it does not read itself
    // come in at a quarter of the usual rate.
    if (!m_captureKeys.isEmpty() && m_pollTick++ % kCapturePollDivider != 0)
        co_return;
    m_polling = true;
    m_pollEnded = Completion<void>();
    // An answer that comes back after this connection ended belongs to
    // nobody: the cycle drops it and ends without touching the state.
    const quint64 connection = m_connectionGeneration;
    QStringList keys = kStateKeys;
    for (const QString& key : std::as_const(m_watchedKeys)) {
        if (!keys.contains(key))
            keys.append(key);
    }
    for (const QString& key : std::as_const(m_captureKeys))
        keys.removeAll(key);
    // The conversion factors not known yet: read once, so that values show
    // in their units from the first cycle on.
    for (const QString& key : unitReferenceKeys()) {
        if (!m_values.contains(key) && !m_refused.contains(key) && !keys.contains(key))
            keys.append(key);
    }
    bool ended = false;
    const std::shared_ptr<const bool> alive = m_alive;
    try {
        for (const QString& key : keys) {
            const std::optional<DriveParameter> object = parameter(key);
            if (!object || !object->readable() || !object->uartNumeric())
                continue;
            qint64 value = 0;
            try {
                value = co_await _linkRead(access().require(key));
            } catch (const DriveAbortError& error) {
                // The drive answered, refusing this one object: the others,
                // the error code above all, are still read.
                if (m_connectionGeneration != connection) {
                    ended = true;
                    break;
                }
                _noteRefused(key, error);
                continue;
            }
            if (m_connectionGeneration != connection) {
                ended = true;
                break;
            }
            _storeRead(key, value);
        }
        if (!ended) {
            m_elapsed += m_captureKeys.isEmpty() ? kPollStep : kPollStep * kCapturePollDivider;
            _sample();
            emit changed();
        }
    } catch (...) {
        // The controller went while the cycle waited: nothing is left to tell.
        if (!*alive)
            co_return;
        // A silent or aborting drive ends the cycle quietly; the next tick
        // tries again and the values keep their last good readings. A read
        // cut off by a disconnect has nothing to report either.
        if (m_connectionGeneration == connection)
            emit changed();
    }
    // Only one cycle runs at a time, whichever connection it began on, so
    // this is always the flag it set.
    m_polling = false;
    m_pollEnded.complete();
}

void DriveController::_noteRefused(const QString& key, const std::exception& error) {
    const QString reason = errorText(error);
    if (m_refused.value(key) != reason)
        log(QStringLiteral("Read %1 refused: %2").arg(key, reason));
    m_refused.insert(key, reason);
}

const QStringList& DriveController::unitReferenceKeys() {
    if (!m_unitReferences) {
        QStringList keys;
        for (const DriveParameter& object : std::as_const(m_objects)) {
            const std::optional<QString> unit = UnitConversion::readUnit(object);
            if (!unit)
                continue;
            for (const bool write : {false, true}) {
                const std::optional<QString> expression =
                    UnitConversion::formula(object, *unit, write);
                if (!expression)
                    continue;
                for (const QString& key : UnitConversion::dependencies(*expression)) {
                    const std::optional<DriveParameter> reference = parameter(key);
                    if (!keys.contains(key) && reference && reference->readable() &&
                        reference->uartNumeric() && access().canRead(key))
                        keys.append(key);
                }
            }
        }
        m_unitReferences = keys;
    }
    return *m_unitReferences;
}

std::optional<QString> DriveController::refusal(const QString& key) const {
    const auto found = m_refused.constFind(key);
    if (found == m_refused.constEnd())
        return std::nullopt;
    return *found;
}

void DriveController::log(const QString& text) {
    const QString line =
        QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') + text;
    m_logLines.prepend(line);
    if (m_logLines.size() > kLogLines)
        m_logLines.removeLast();
    emit logged(line);
}

double sampleValue(const DriveSample& sample, const QString& key) {
    const auto found = sample.values.constFind(key);
    if (found != sample.values.constEnd())
        return double(*found);
    if (key == QLatin1String("606C00"))
        return sample.velocity;
    if (key == QLatin1String("606300"))
        return sample.position;
    if (key == QLatin1String("607800"))
        return sample.current;
    return 0;
}

void DriveController::_storeRead(const QString& key, qint64 value) {
    m_values.insert(key, value);
    m_refused.remove(key);
    if (key == QLatin1String("604100"))
        m_enabled = (value & 0x4) != 0;
    else if (key == QLatin1String("606100"))
        m_mode = value;
    else if (key == QLatin1String("606C00"))
        m_actualVelocity = double(value);
    else if (key == QLatin1String("606300"))
        m_actualPosition = double(value);
    else if (key == QLatin1String("607800"))
        m_actualCurrent = double(value);
    else if (key == QLatin1String("603F00"))
        _setFault(value);
}

QCoro::Task<qint64> DriveController::readSample(QString key) {
    _requireConnection();
    _requireAnswer();
    const DriveParameter object = access().require(key);
    if (m_simulated)
        co_return m_values.value(object.key(), 0);
    const quint64 connection = m_connectionGeneration;
    const qint64 value = co_await _linkRead(object);
    if (connection != m_connectionGeneration)
        throw StateError(QStringLiteral("COM is not connected"));
    _storeRead(object.key(), value);
    co_return value;
}

void DriveController::setCaptureKeys(QStringList keys) {
    m_captureKeys = std::move(keys);
    m_pollTick = 0;
}

void DriveController::_sample() {
    m_samples.append(
        DriveSample{m_elapsed, m_actualVelocity, m_actualPosition, m_actualCurrent, m_values});
    if (m_samples.size() > kSamples)
        m_samples.removeFirst();
    emit sampled();
}

void DriveController::_setFault(qint64 code) {
    if (code != 0 && code != m_faultCode) {
        const QString text = QStringLiteral("0x") +
                             QStringLiteral("%1").arg(code, 4, 16, QLatin1Char('0')).toUpper();
        m_faultHistory.prepend(text);
        log(QStringLiteral("Device fault: ") + text);
    }
    m_faultCode = code;
}

void DriveController::_requireConnection() const {
    if (!m_connected)
        throw StateError(QStringLiteral("COM is not connected"));
}

void DriveController::_requireAnswer() const {
    if (noResponse())
        throw NoResponseError(NoResponseError::Kind::stoppedAnswering, m_linkPort, m_linkBaudRate,
                              m_linkNodeId);
}

std::exception_ptr DriveController::_heard(const std::exception_ptr& failure) {
    if (!m_connected || m_simulated)
        return failure;
    bool answered = true;
    std::exception_ptr passed = failure;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const NoResponseError&) {
            answered = false;
        } catch (const TimeoutError&) {
            answered = false;
            // "No response for 606000" names the object but not the port,
            // the baud rate or the drive ID, which are what to check.
            passed = std::make_exception_ptr(NoResponseError(
                NoResponseError::Kind::stoppedAnswering, m_linkPort, m_linkBaudRate, m_linkNodeId));
        } catch (const DriveAbortError&) {
            // The drive's answer, if not the one hoped for.
        } catch (const SerialError& error) {
            // The port itself failed: the connection ends (queued by the
            // client); whoever asked hears which port went and that the
            // drive was not told anything.
            return std::make_exception_ptr(PortLostError(m_linkPort, error.displayText()));
        } catch (...) {
            // A request cut off or refused before it went out tells nothing.
            return failure;
        }
    }
    if (answered == m_responding)
        return passed;
    m_responding = answered;
    log(answered ? QStringLiteral("The drive answers again")
                 : QStringLiteral("No response from the drive"));
    if (!answered) {
        // Whatever was running ends here, as with a lost link: a run or a
        // queued series must not carry on by itself once the drive answers
        // again.
        _endOperations();
    }
    emit changed();
    return passed;
}

void DriveController::clearScope() {
    m_samples.clear();
    emit changed();
}

void DriveController::watch(const QStringList& keys) {
    for (const QString& key : keys) {
        const QString upper = key.toUpper();
        if (!m_watchedKeys.contains(upper))
            m_watchedKeys.append(upper);
    }
}

void DriveController::_startTimer(int milliseconds, std::function<void()> onTick) {
    _stopTimer();
    m_pollTimer = new QTimer(this);
    connect(m_pollTimer, &QTimer::timeout, this, std::move(onTick));
    m_pollTimer->start(milliseconds);
}

void DriveController::_stopTimer() {
    if (!m_pollTimer)
        return;
    m_pollTimer->stop();
    m_pollTimer->deleteLater();
    m_pollTimer = nullptr;
}

bool DriveController::timerRunning() const {
    return m_pollTimer && m_pollTimer->isActive();
}

QCoro::Task<void> DriveController::disconnect() {
    // A second disconnect (a new connection asked for meanwhile) waits for
    // the first, which may still be stopping the drive.
    if (m_disconnecting) {
        const Completion<void> first = *m_disconnecting;
        co_await first.wait();
        co_return;
    }
    Completion<void> done;
    m_disconnecting = done;
    // Ending the connection, or the one lost, is the user's own step.
    if (!m_lostPort.isEmpty()) {
        m_lostPort.clear();
        m_lostReason.clear();
        emit changed();
    }
    // The owner may destroy the controller while this waits on the line (a
    // window closing, a test or tool that goes on running its event loop):
    // then nothing of it may be touched again.
    const std::shared_ptr<const bool> alive = m_alive;
    std::exception_ptr failure;
    try {
        co_await _disconnect();
    } catch (...) {
        failure = std::current_exception();
    }
    if (*alive)
        m_disconnecting.reset();
    done.complete();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> DriveController::_disconnect() {
    // From here on nothing but the stop's own writes reaches this drive.
    m_closing = true;
    // A drive this connection may have set going is brought to rest on its
    // quick-stop ramp and switched off before the port closes: afterwards
    // nobody could stop it from here, and ending a connection is not asking
    // the machine to coast. The stop logs its own failure; the port closes
    // either way.
    std::exception_ptr stopFailure;
    const std::shared_ptr<const bool> alive = m_alive;
    if (m_connected && ((m_enabled && m_stopEnabledDriveOnDisconnect) || m_mayMove)) {
        try {
            co_await stop(StopKind::controlled);
        } catch (...) {
            stopFailure = std::current_exception();
        }
        if (!*alive)
            co_return;
    }
    m_closing = false;
    _markEnded();
    ZarnUartClient* client = std::exchange(m_client, nullptr);
    if (client) {
        co_await client->close();
        if (!*alive)
            co_return;
        // Closing cut the cycle's read short; once the cycle and every
        // request queued on the client have ended, nothing of this
        // connection is left running (a program may exit right after).
        if (m_polling) {
            const Completion<void> pollEnded = m_pollEnded;
            co_await pollEnded.wait();
            if (!*alive)
                co_return;
        }
        co_await _retire(client);
        if (!*alive)
            co_return;
    }
    m_actualVelocity = 0;
    m_actualCurrent = 0;
    log(QStringLiteral("Disconnected"));
    emit changed();
    // Disconnected all the same, but the caller must hear that the drive it
    // left behind may still be enabled.
    if (stopFailure)
        std::rethrow_exception(stopFailure);
}

void DriveController::_markEnded() {
    _stopTimer();
    _nextConnection();
    m_connected = false;
    m_enabled = false;
    m_mayMove = false;
    // Nothing to answer on a closed line; the next connection starts fresh.
    m_responding = true;
    m_softwareVersion.clear();
}

void DriveController::_portLost(ZarnUartClient* client, const QString& reason) {
    if (client != m_client || !m_connected || m_simulated)
        return;
    m_lostPort = m_linkPort;
    m_lostReason = reason;
    log(QStringLiteral("Serial port %1 lost: %2. The drive could not be told to stop.")
            .arg(m_lostPort, reason));
    _markEnded();
    m_actualVelocity = 0;
    m_actualCurrent = 0;
    m_client = nullptr;
    // The request on the wire and those queued behind it fail at the closed
    // port; the client goes once they have run.
    auto release = [](ZarnUartClient* gone) -> QCoro::Task<void> {
        QPointer<ZarnUartClient> alive(gone);
        co_await gone->close();
        if (alive)
            co_await _retire(gone);
    };
    release(client);
    emit portLost(m_lostPort, reason);
    emit changed();
}

QCoro::Task<void> DriveController::_retire(ZarnUartClient* client) {
    // Requests queued behind the one that close() cut off still run, and
    // fail at the closed port; the client must outlive them. The controller
    // may be gone first and take the client with it.
    QPointer<ZarnUartClient> alive(client);
    co_await client->drained();
    if (alive)
        alive->deleteLater();
}

// Every wait on the line goes through these two. An answer (or a failure)
// that comes after the controller was destroyed resumes them from the event
// loop: they then end their callers with ControllerGoneError, which every
// caller passes on without touching the controller.
QCoro::Task<qint64>
DriveController::_linkRead(const DriveParameter& parameter, bool urgent,
                           std::optional<std::chrono::milliseconds> answerWait) {
    if (!m_client)
        throw StateError(QStringLiteral("COM is not connected"));
    const std::shared_ptr<const bool> alive = m_alive;
    std::exception_ptr failure;
    qint64 value = 0;
    try {
        value = co_await m_client->read(
            parameter, urgent ? ZarnUartClient::Priority::urgent : ZarnUartClient::Priority::normal,
            answerWait);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        throw ControllerGoneError();
    if (const std::exception_ptr passed = _heard(failure))
        std::rethrow_exception(passed);
    co_return value;
}

QCoro::Task<void> DriveController::_linkWrite(const DriveParameter& parameter, qint64 value,
                                              std::function<void()> check, bool urgent,
                                              std::optional<std::chrono::milliseconds> answerWait) {
    if (!m_client)
        throw StateError(QStringLiteral("COM is not connected"));
    const std::shared_ptr<const bool> alive = m_alive;
    std::exception_ptr failure;
    try {
        co_await m_client->write(parameter, value, std::move(check),
                                 urgent ? ZarnUartClient::Priority::urgent
                                        : ZarnUartClient::Priority::normal,
                                 answerWait);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        throw ControllerGoneError();
    if (const std::exception_ptr passed = _heard(failure))
        std::rethrow_exception(passed);
}
