// The one stop path: ends all work under way and switches the drive off.
#include "drive/drive_controller.h"
#include "drive/drive_objects.h"
#include "drive/power_state.h"

#include "catalog/unit_conversion.h"
#include "core/errors.h"
#include "link/uart_client.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace {
// Statusword: target reached, which a drive sets in quick stop active once
// the motor is at rest.
constexpr qint64 kTargetReached = 0x0400;

// A drive answers in a few milliseconds; a stop does not give it the full
// answer time of an ordinary request, and once one of its words went
// unanswered the rest are sent with a short wait each, so that a dead drive
// is reported within a few seconds of Stop and still gets every word.
constexpr std::chrono::milliseconds kStopAnswerWait{1000};
constexpr std::chrono::milliseconds kDeafAnswerWait{250};

// The quick-stop ramp is given half again its own time and a second more.
constexpr double kRampMargin = 1.5;
constexpr std::chrono::milliseconds kRampSlack{1000};

bool stillPowered(std::optional<PowerState> state) {
    return state == PowerState::operationEnabled || state == PowerState::quickStopActive;
}

QString statusText(qint64 word) {
    const std::optional<PowerState> state = powerStateOf(word);
    return QStringLiteral("statusword 0x%1, %2")
        .arg(QString::number(quint16(word), 16).rightJustified(4, QLatin1Char('0')).toUpper())
        .arg(state ? QString::fromLatin1(powerStateText(*state)) : QStringLiteral("unknown state"));
}
} // namespace

bool DriveController::isCurrent(const Binding& binding) const {
    return m_connected && !m_closing && binding.connection == m_connectionGeneration &&
           binding.stop == m_stopGeneration;
}

void DriveController::requireCurrent(const Binding& binding) const {
    if (!m_connected || m_closing || binding.connection != m_connectionGeneration)
        throw StateError(QStringLiteral("COM is not connected"));
    if (binding.stop != m_stopGeneration)
        throw StoppedError(QStringLiteral("Stopped"));
}

bool DriveController::inQuickStop() const {
    if (m_quickStopping || m_simulatedQuickStop)
        return true;
    if (!m_connected || m_simulated)
        return false;
    const auto word = m_values.constFind(driveobject::statusword);
    return word != m_values.constEnd() && powerStateOf(*word) == PowerState::quickStopActive;
}

void DriveController::requireMotionAllowed() const {
    if (stopping())
        throw StateError(QStringLiteral("The drive is being stopped; wait until the stop ends"));
    if (inQuickStop())
        throw StateError(
            QStringLiteral("The drive is in quick stop; switch it off before starting it again"));
}

void DriveController::_endOperations() {
    ++m_stopGeneration;
    emit stopped();
}

bool DriveController::_hasQuickStop() {
    return parameter(driveobject::quickStopOption) &&
           parameter(driveobject::quickStopDeceleration) &&
           access().canWrite(driveobject::controlword) && access().canRead(driveobject::statusword);
}

std::optional<double> DriveController::quickStopRampSeconds(qint64 velocity) const {
    const std::optional<DriveParameter> speed = parameter(driveobject::actualVelocity);
    const std::optional<DriveParameter> ramp = parameter(driveobject::quickStopDeceleration);
    const auto deceleration = m_values.constFind(driveobject::quickStopDeceleration);
    if (!speed || !ramp || deceleration == m_values.constEnd() || *deceleration <= 0)
        return std::nullopt;
    if (!UnitConversion::readUnit(*speed) && !UnitConversion::readUnit(*ramp))
        return std::abs(double(velocity)) / double(*deceleration);
    // The raw units of speed and deceleration differ by the product's
    // factors (by a thousand on some): only the engineering units compare.
    const std::optional<QString> rpm =
        UnitConversion::formula(*speed, QStringLiteral("rpm"), false);
    const std::optional<QString> perSecond =
        UnitConversion::formula(*ramp, QStringLiteral("rps/s"), false);
    if (!rpm || !perSecond)
        return std::nullopt;
    for (const QString& expression : {*rpm, *perSecond}) {
        for (const QString& key : UnitConversion::dependencies(expression)) {
            if (!m_values.contains(key.toUpper()))
                return std::nullopt;
        }
    }
    try {
        const double revolutionsPerSecond =
            std::abs(UnitConversion::evaluate(*rpm, m_values, double(velocity))) / 60;
        const double rate = UnitConversion::evaluate(*perSecond, m_values, double(*deceleration));
        if (!std::isfinite(revolutionsPerSecond) || !std::isfinite(rate) || rate <= 0)
            return std::nullopt;
        return revolutionsPerSecond / rate;
    } catch (const std::exception&) {
        // A factor of 0 read from the drive: no time to be had from it.
        return std::nullopt;
    }
}

QCoro::Task<void> DriveController::stop(StopKind kind) {
    // First of all, and before anything waits: whatever was started before
    // this moment may not write again.
    _endOperations();
    if (!m_connected) {
        // A lost link cannot write; what it ended stays ended.
        emit changed();
        throw StateError(QStringLiteral("COM is not connected"));
    }
    co_await _stopDrive(kind, m_connectionGeneration);
}

std::chrono::milliseconds DriveController::_stopAnswerWait() const {
    return m_stopDeaf ? kDeafAnswerWait : kStopAnswerWait;
}

void DriveController::_noteStopFailure(const std::exception& error, quint64 connection) {
    // Only the end of the connection ends the stop; a word the drive did
    // not take leaves the next one still worth sending.
    if (!m_connected || connection != m_connectionGeneration)
        throw StateError(QStringLiteral("COM is not connected"));
    // Called from the handler, where the error is still the current one.
    if (!m_stopFailure)
        m_stopFailure = std::current_exception();
    if (dynamic_cast<const TimeoutError*>(&error))
        m_stopDeaf = true;
}

QCoro::Task<bool> DriveController::_stopWrite(QString key, qint64 value, quint64 connection) {
    if (key == driveobject::controlword)
        m_lastStopWord = value;
    try {
        co_await _writeParameter(access().require(key, true), value, Binding{connection, 0},
                                 WriteKind::stop, _stopAnswerWait());
        co_return true;
    } catch (const ControllerGoneError&) {
        throw;
    } catch (const std::exception& error) {
        _noteStopFailure(error, connection);
        co_return false;
    }
}

QCoro::Task<std::optional<qint64>> DriveController::_stopRead(QString key, quint64 connection) {
    if (!m_client)
        throw StateError(QStringLiteral("COM is not connected"));
    try {
        const qint64 value = co_await _linkRead(access().require(key), true, _stopAnswerWait());
        if (!m_connected || connection != m_connectionGeneration)
            throw StateError(QStringLiteral("COM is not connected"));
        _storeRead(access().require(key).key(), value);
        co_return value;
    } catch (const ControllerGoneError&) {
        throw;
    } catch (const std::exception& error) {
        _noteStopFailure(error, connection);
        co_return std::nullopt;
    }
}

QCoro::Task<void> DriveController::_stopDrive(StopKind kind, quint64 connection) {
    // A drive that is off needs no ramp: it is switched off at once, which
    // also takes the place of the quick stop on products without one.
    const bool controlled = kind == StopKind::controlled &&
                            (m_enabled || m_mayMove || inQuickStop()) && _hasQuickStop();
    // Read back wherever the word could be sent and its answer read.
    const bool confirmable = !m_simulated && access().canRead(driveobject::statusword) &&
                             access().canWrite(driveobject::controlword);
    ++m_stopsRunning;
    m_stopDeaf = false;
    m_stopFailure = nullptr;
    m_lastStopWord.reset();
    std::exception_ptr failure;
    // What the drive said of itself after the last word, when still powered.
    QString stillOn;
    try {
        if (!access().canWrite(driveobject::controlword)) {
            // Without a controlword nothing here could have enabled the
            // drive, and nothing here can disable it: say so when it reports
            // itself enabled.
            co_await _clearTargets(connection);
            if (m_enabled)
                throw UnsupportedError(
                    QStringLiteral("%1 has no writable controlword").arg(m_productKind));
        } else if (controlled) {
            m_quickStopping = true;
            log(QStringLiteral("Quick stop requested"));
            emit changed();
            const bool taken =
                co_await _stopWrite(driveobject::controlword, controlword::quickStop, connection);
            if (m_simulated) {
                m_simulatedQuickStop = m_enabled;
                tick(0);
            }
            co_await _clearTargets(connection);
            if (taken)
                co_await _awaitRest(connection);
            else
                // No ramp can be counted on: the power stage goes off at once.
                co_await _stopWrite(driveobject::controlword, controlword::disableVoltage,
                                    connection);
        } else {
            // A drive in quick stop active ignores the shutdown word and
            // would hold the motor powered: only disable voltage leads out.
            const qint64 word = inQuickStop() ? controlword::disableVoltage : controlword::disable;
            co_await _stopWrite(driveobject::controlword, word, connection);
            co_await _clearTargets(connection);
        }
        if (confirmable) {
            std::optional<qint64> status = co_await _stopRead(driveobject::statusword, connection);
            if ((!status || stillPowered(powerStateOf(*status))) &&
                m_lastStopWord != controlword::disableVoltage) {
                // Still powered after the word we sent (a quick stop entered
                // by the drive's own input since the last poll), or nothing
                // tells: the way out that every drive obeys.
                log(QStringLiteral("The drive may still be powered (%1), disabling voltage")
                        .arg(status ? statusText(*status)
                                    : QStringLiteral("the statusword could not be read")));
                co_await _stopWrite(driveobject::controlword, controlword::disableVoltage,
                                    connection);
                status = co_await _stopRead(driveobject::statusword, connection);
            }
            if (status && stillPowered(powerStateOf(*status)))
                stillOn = QStringLiteral("it reports ") + statusText(*status);
            else if (status)
                // The drive reports itself off: words it refused on the way
                // do not make the stop less done.
                m_stopFailure = nullptr;
            else if (!m_stopFailure)
                // Nothing confirmed it, whatever else happened meanwhile (a
                // second stop that began and ended while this one waited).
                stillOn = QStringLiteral("its statusword could not be read");
        }
        if (m_stopFailure && stillOn.isEmpty())
            std::rethrow_exception(m_stopFailure);
    } catch (const ControllerGoneError&) {
        // The controller is gone: nothing of it may be touched any more.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    --m_stopsRunning;
    m_quickStopping = false;
    m_simulatedQuickStop = false;
    m_stopFailure = nullptr;
    if (failure || !stillOn.isEmpty()) {
        // The poll shows what the drive really does; nothing here may claim
        // it is off.
        const QString reason = failure ? errorText(failure) : stillOn;
        log(QStringLiteral("Stop failed, the drive may still be enabled: ") + reason);
        emit changed();
        throw StateError(
            QStringLiteral("The drive did not confirm the stop and may still be enabled (%1)")
                .arg(reason));
    }
    m_enabled = false;
    m_targetVelocity = m_targetTorque = 0;
    m_profileVelocity = 0;
    m_mayMove = false;
    if (m_simulated)
        tick(0);
    log(controlled ? QStringLiteral("Quick stop complete, drive disabled")
                   : QStringLiteral("Disable requested"));
    emit changed();
}

QCoro::Task<void> DriveController::_clearTargets(quint64 connection) {
    // Cleared so that nothing enabled later finds a velocity or an automatic
    // run waiting. A drive that refuses one of these is logged, and the stop
    // goes on.
    for (const QString& key : {driveobject::targetVelocity, driveobject::autoMode}) {
        if (!access().canWrite(key))
            continue;
        if (!co_await _stopWrite(key, 0, connection))
            log(QStringLiteral("Stop could not clear %1").arg(key));
    }
}

QCoro::Task<std::chrono::milliseconds> DriveController::_quickStopWait(quint64 connection) {
    // The ramp's time follows from the speed now and the quick-stop
    // deceleration; whatever is not known yet is read, and whatever cannot
    // be had leaves the longest wait.
    std::optional<qint64> velocity;
    if (access().canRead(driveobject::actualVelocity))
        velocity = co_await _stopRead(driveobject::actualVelocity, connection);
    if (!velocity && m_values.contains(driveobject::actualVelocity))
        velocity = m_values.value(driveobject::actualVelocity);
    // The deceleration may have been changed on the drive since it was last
    // read here; the unit factors only when they were never read.
    if (access().canRead(driveobject::quickStopDeceleration) && !m_stopDeaf)
        co_await _stopRead(driveobject::quickStopDeceleration, connection);
    QStringList needed;
    for (const QString& key : {driveobject::actualVelocity, driveobject::quickStopDeceleration}) {
        const std::optional<DriveParameter> object = parameter(key);
        if (!object)
            continue;
        for (const QString& unit : {QStringLiteral("rpm"), QStringLiteral("rps/s")}) {
            if (const std::optional<QString> expression =
                    UnitConversion::formula(*object, unit, false))
                needed += UnitConversion::dependencies(*expression);
        }
    }
    for (const QString& key : std::as_const(needed)) {
        const QString upper = key.toUpper();
        if (!m_values.contains(upper) && access().canRead(upper) && !m_stopDeaf)
            co_await _stopRead(upper, connection);
    }
    const std::optional<double> ramp = velocity ? quickStopRampSeconds(*velocity) : std::nullopt;
    if (!ramp)
        co_return m_stopTimeout;
    const auto wanted =
        std::chrono::milliseconds(qint64(std::ceil(*ramp * kRampMargin * 1000))) + kRampSlack;
    co_return std::clamp(wanted, std::min(kRampSlack, m_stopTimeout), m_stopTimeout);
}

QCoro::Task<void> DriveController::_awaitRest(quint64 connection) {
    const std::chrono::milliseconds limit =
        m_simulated ? m_stopTimeout : co_await _quickStopWait(connection);
    QElapsedTimer since;
    since.start();
    for (;;) {
        if (!m_connected || connection != m_connectionGeneration)
            throw StateError(QStringLiteral("COM is not connected"));
        if (m_simulated) {
            // The simulated drive leaves quick stop by itself once at rest.
            if (!m_simulatedQuickStop)
                co_return;
        } else {
            const std::optional<qint64> word =
                co_await _stopRead(driveobject::statusword, connection);
            if (!word) {
                // The drive fell silent on its ramp: nothing tells when the
                // motor is at rest, so the power stage goes off now.
                co_await _stopWrite(driveobject::controlword, controlword::disableVoltage,
                                    connection);
                co_return;
            }
            const std::optional<PowerState> state = powerStateOf(*word);
            if (state == PowerState::operationEnabled) {
                // The drive went on as if nothing was asked (a quick stop
                // option it does not honour): no ramp is coming, so it is
                // switched off at once rather than counted as at rest.
                log(QStringLiteral("The drive did not take the quick stop, disabling"));
                co_await _stopWrite(driveobject::controlword, controlword::disable, connection);
                co_return;
            }
            // Most drives drop to "switch on disabled" at the end of the
            // ramp; others hold the motor in quick stop active and say so
            // with target reached, and are switched off from there.
            if (state != PowerState::quickStopActive)
                co_return;
            if (*word & kTargetReached) {
                co_await _stopWrite(driveobject::controlword, controlword::disableVoltage,
                                    connection);
                co_return;
            }
        }
        if (since.elapsed() > limit.count()) {
            // The ramp takes too long (a deceleration of almost nothing, a
            // load that drives the motor): the power stage goes off
            // regardless. Only disable voltage leaves quick stop active.
            log(QStringLiteral("Quick stop did not end within %1 ms, disabling voltage")
                    .arg(limit.count()));
            co_await _stopWrite(driveobject::controlword, controlword::disableVoltage, connection);
            co_return;
        }
        const std::shared_ptr<const bool> alive = m_alive;
        co_await pauseFor(m_stopCheckPeriod);
        if (!*alive)
            throw ControllerGoneError();
    }
}
