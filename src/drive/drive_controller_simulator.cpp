// The simulated drive: a simple motor model advanced every 50 ms.
#include "catalog/unit_conversion.h"
#include "drive/drive_controller.h"
#include "drive/drive_objects.h"

#include <cmath>

namespace {
constexpr int kTickMilliseconds = 50;
constexpr double kTickSeconds = 0.05;
constexpr double kVelocityLagRate = 8; // 1/s: time constant 0.125 s
constexpr double kPositionGain = 3;    // 1/s
constexpr double kMinimumMoveSpeed = 1000;
constexpr double kTorqueToVelocity = 4;
constexpr double kCurrentFactor = 0.05;
constexpr qint64 kStatusEnabled = 0x0027;
constexpr qint64 kStatusSwitchOnDisabled = 0x0040;
constexpr qint64 kStatusQuickStopActive = 0x0007;
// The quick-stop ramp when the product gives no deceleration: four times
// the ordinary lag, so that the motor stops well before it would coast down.
constexpr double kQuickStopLagRate = 32; // 1/s
// Below this the motor counts as at rest.
constexpr double kRestVelocity = 1;

} // namespace

void DriveController::_keepCatalogValues() {
    for (auto it = m_values.begin(); it != m_values.end();) {
        if (parameter(it.key()))
            ++it;
        else
            it = m_values.erase(it);
    }
}

void DriveController::connectSimulator() {
    if (m_connected)
        return;
    _nextConnection();
    m_connected = true;
    m_simulated = true;
    m_lostPort.clear();
    m_lostReason.clear();
    m_enabled = false;
    m_simulatedQuickStop = false;
    m_faultCode = 0;
    m_actualPosition = m_actualVelocity = m_actualCurrent = 0;
    m_elapsed = 0;
    m_values.clear();
    m_samples.clear();
    m_values.insert(QStringLiteral("606000"), m_mode);
    m_values.insert(QStringLiteral("606100"), m_mode);
    m_values.insert(QStringLiteral("604100"), kStatusSwitchOnDisabled);
    m_values.insert(QStringLiteral("604000"), controlword::disable);
    m_values.insert(QStringLiteral("641003"), 131072);
    m_values.insert(QStringLiteral("609401"), 1);
    m_values.insert(QStringLiteral("609402"), 1);
    m_values.insert(QStringLiteral("609701"), 1);
    m_values.insert(QStringLiteral("609702"), 1);
    m_values.insert(QStringLiteral("651003"), 100);
    _keepCatalogValues();
    m_factoryValues = m_values;
    log(QStringLiteral("Simulator connected — no physical device"));
    _startTimer(kTickMilliseconds, [this] { tick(kTickSeconds); });
    emit changed();
}

void DriveController::tick(double dt) {
    if (!m_connected || !m_simulated)
        return;
    m_elapsed += dt;

    double commanded = 0;
    if (m_simulatedQuickStop) {
        // On the quick-stop ramp: down to rest at the deceleration of 0x6085
        // when the product has one set, then switched off, as a drive with
        // the usual quick-stop option does.
        const double deceleration = double(m_values.value(QStringLiteral("608500"), 0));
        if (deceleration > 0) {
            const double step = deceleration * dt;
            m_actualVelocity = std::abs(m_actualVelocity) <= step
                                   ? 0
                                   : m_actualVelocity - std::copysign(step, m_actualVelocity);
        } else {
            m_actualVelocity *= std::exp(-kQuickStopLagRate * dt);
        }
        if (std::abs(m_actualVelocity) < kRestVelocity) {
            m_actualVelocity = 0;
            m_simulatedQuickStop = false;
            m_enabled = false;
        }
    } else if (m_enabled && m_faultCode == 0) {
        switch (m_mode) {
        case 1:
        case 6: {
            const double limit = std::max(std::abs(m_profileVelocity), kMinimumMoveSpeed);
            commanded =
                std::clamp(kPositionGain * (m_targetPosition - m_actualPosition), -limit, limit);
            break;
        }
        case 4:
            commanded = kTorqueToVelocity * m_targetTorque;
            break;
        default:
            commanded = m_targetVelocity;
            break;
        }
    }
    if (!m_simulatedQuickStop)
        m_actualVelocity += (commanded - m_actualVelocity) * (1 - std::exp(-kVelocityLagRate * dt));
    m_actualPosition += dt * m_actualVelocity;
    m_actualCurrent =
        m_enabled ? (commanded - m_actualVelocity) * kCurrentFactor + m_targetTorque : 0;

    m_values.insert(QStringLiteral("606000"), m_mode);
    m_values.insert(QStringLiteral("606100"), m_mode);
    m_values.insert(QStringLiteral("604100"), m_simulatedQuickStop ? kStatusQuickStopActive
                                              : m_enabled          ? kStatusEnabled
                                                                   : kStatusSwitchOnDisabled);
    m_values.insert(QStringLiteral("606C00"), UnitConversion::roundToRaw(m_actualVelocity));
    m_values.insert(QStringLiteral("606300"), UnitConversion::roundToRaw(m_actualPosition));
    m_values.insert(QStringLiteral("607800"), UnitConversion::roundToRaw(m_actualCurrent));
    _keepCatalogValues();
    _sample();
    emit changed();
}
