// Connection state, the log, samples and faults of the drive controller.
#include "services/drive_controller.h"

#include "core/errors.h"

#include <QTime>
#include <QTimer>

namespace {
constexpr int kLogLines = 300;
constexpr int kSamples = 1000;
} // namespace

// The newest line goes to the front, so the 301st pushes the oldest off the back. Nothing is
// emitted here; a caller that wants listeners to see the line emits changed() itself.
void DriveController::log(const QString& text) {
    m_logLines.prepend(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) +
                       QLatin1Char(' ') + text);
    if (m_logLines.size() > kLogLines)
        m_logLines.removeLast();
}

// Unlike the log, samples run oldest first, so the excess leaves from the front.
void DriveController::_sample() {
    m_samples.append(
        DriveSample{m_elapsed, m_actualVelocity, m_actualPosition, m_actualCurrent, m_values});
    if (m_samples.size() > kSamples)
        m_samples.removeFirst();
}

void DriveController::_setFault(qint64 code) {
    // Only a switch to another non-zero code is recorded, so a fault reported repeatedly gives one
    // entry. Once 0 has been stored, the same fault counts as new. A code of 0x80 is written
    // "0x0080".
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
    // Deleted later, not at once, because a tick handler may end up here while the timer is still
    // emitting timeout.
    m_pollTimer->deleteLater();
    m_pollTimer = nullptr;
}

bool DriveController::timerRunning() const {
    return m_pollTimer && m_pollTimer->isActive();
}

QCoro::Task<void> DriveController::disconnect() {
    _stopTimer();
    m_connected = false;
    m_enabled = false;
    m_actualVelocity = 0;
    m_actualCurrent = 0;
    log(QStringLiteral("Disconnected"));
    emit changed();
    co_return;
}

QCoro::Task<qint64> DriveController::_linkRead(const DriveParameter&) {
    // The co_return below is never reached but makes this a coroutine, so the error is held in the
    // task and thrown where the caller awaits it.
    throw StateError(QStringLiteral("COM is not connected"));
    co_return 0;
}

QCoro::Task<void> DriveController::_linkWrite(const DriveParameter&, qint64) {
    throw StateError(QStringLiteral("COM is not connected"));
    co_return;
}
