// The one stop path: ends all work under way and switches the drive off.
#include "drive/drive_controller.h"
#include "drive/drive_objects.h"
#include "drive/power_state.h"

#include "core/errors.h"
#include "link/uart_client.h"

#include <QElapsedTimer>

namespace {
// Statusword: the state bits of "quick stop active", and target reached,
// which a drive sets there once the motor is at rest.
constexpr qint64 kStateMask = 0x006F;
constexpr qint64 kQuickStopActive = 0x0007;
constexpr qint64 kTargetReached = 0x0400;
constexpr qint64 kOperationEnabled = 0x0004;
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

void DriveController::_endOperations() {
    ++m_stopGeneration;
    emit stopped();
}

bool DriveController::_hasQuickStop() {
    return parameter(driveobject::quickStopOption) &&
           parameter(driveobject::quickStopDeceleration) &&
           access().canWrite(driveobject::controlword) && access().canRead(driveobject::statusword);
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

QCoro::Task<void> DriveController::_stopWrite(QString key, qint64 value, quint64 connection) {
    co_await _writeParameter(access().require(key, true), value, Binding{connection, 0},
                             WriteKind::stop);
}

QCoro::Task<void> DriveController::_stopDrive(StopKind kind, quint64 connection) {
    // A drive that is off needs no ramp: it is disabled at once, which also
    // takes the place of the quick stop on products without one.
    const bool controlled =
        kind == StopKind::controlled && (m_enabled || m_mayMove) && _hasQuickStop();
    std::exception_ptr failure;
    try {
        if (controlled) {
            m_quickStopping = true;
            log(QStringLiteral("Quick stop requested"));
            emit changed();
            co_await _stopWrite(driveobject::controlword, controlword::quickStop, connection);
            if (m_simulated) {
                m_simulatedQuickStop = m_enabled;
                tick(0);
            }
            co_await _clearTargets(connection);
            co_await _awaitRest(connection);
        } else if (access().canWrite(driveobject::controlword)) {
            co_await _stopWrite(driveobject::controlword, controlword::disable, connection);
            co_await _clearTargets(connection);
        } else {
            // Without a controlword nothing here could have enabled the
            // drive, and nothing here can disable it: say so when it reports
            // itself enabled.
            co_await _clearTargets(connection);
            if (m_enabled)
                throw UnsupportedError(
                    QStringLiteral("%1 has no writable controlword").arg(m_productKind));
        }
    } catch (const ControllerGoneError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    m_quickStopping = false;
    m_simulatedQuickStop = false;
    if (failure) {
        // The poll shows what the drive really does; nothing here may claim
        // it is off.
        const QString reason = errorText(failure);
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
    // run waiting. The drive is off by now: a drive that refuses one of these
    // is logged, and the stop still stands.
    for (const QString& key : {driveobject::targetVelocity, driveobject::autoMode}) {
        if (!access().canWrite(key))
            continue;
        try {
            co_await _stopWrite(key, 0, connection);
        } catch (const ControllerGoneError&) {
            throw;
        } catch (const std::exception& error) {
            if (!m_connected || connection != m_connectionGeneration)
                throw;
            log(QStringLiteral("Stop could not clear %1: %2").arg(key, errorText(error)));
        }
    }
}

QCoro::Task<void> DriveController::_awaitRest(quint64 connection) {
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
            if (!m_client)
                throw StateError(QStringLiteral("COM is not connected"));
            const qint64 word = co_await _linkRead(access().require(driveobject::statusword), true);
            if (connection != m_connectionGeneration)
                throw StateError(QStringLiteral("COM is not connected"));
            m_values.insert(driveobject::statusword, word);
            m_enabled = (word & kOperationEnabled) != 0;
            if (powerStateOf(word) == PowerState::operationEnabled) {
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
            if ((word & kStateMask) != kQuickStopActive)
                co_return;
            if (word & kTargetReached) {
                co_await _stopWrite(driveobject::controlword, controlword::disableVoltage,
                                    connection);
                co_return;
            }
        }
        if (since.elapsed() > m_stopTimeout.count()) {
            // The ramp takes too long (a deceleration of almost nothing, a
            // load that drives the motor): it is switched off regardless.
            log(QStringLiteral("Quick stop did not end within %1 ms, disabling")
                    .arg(m_stopTimeout.count()));
            co_await _stopWrite(driveobject::controlword, controlword::disable, connection);
            co_return;
        }
        const std::shared_ptr<const bool> alive = m_alive;
        co_await pauseFor(m_stopCheckPeriod);
        if (!*alive)
            throw ControllerGoneError();
    }
}
