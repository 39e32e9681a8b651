// The simulated drive: a simple motor model advanced every 50 ms.
#include "catalog/unit_conversion.h"
#include "drive/drive_controller.h"
#include "drive/drive_objects.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {
constexpr int kTickMilliseconds = 50;
constexpr double kTickSeconds = 0.05;
constexpr double kVelocityLagRate = 8; // 1/s: time constant 0.125 s
constexpr double kPositionGain = 3;    // 1/s
// The slowest a position move runs when it has no profile velocity, in
// position counts per second.
constexpr double kMinimumMoveSpeed = 1000;
constexpr double kCurrentFactor = 0.05;
constexpr qint64 kStatusEnabled = 0x0027;
constexpr qint64 kStatusSwitchOnDisabled = 0x0040;
constexpr qint64 kStatusQuickStopActive = 0x0007;
// The quick-stop ramp when the product gives no deceleration: four times
// the ordinary lag, so that the motor stops well before it would coast down.
constexpr double kQuickStopLagRate = 32; // 1/s
// Below this the motor counts as at rest.
constexpr double kRestVelocity = 1;

// In torque mode the motor runs up to where the load takes the torque: this
// speed, in rev/s, at the rated torque (0x6071 counts per mille of it).
constexpr double kTorqueModeSpeed = 50;
// A motor with Hall sensors counts six steps per pole pair; the simulated
// one has four pole pairs.
constexpr int kPolePairs = 4;
constexpr int kHallStepsPerPolePair = 6;

// The value of `raw` of the object in `unit` (read direction) or of an
// amount in `unit` as raw (write direction), through the product's formula
// and the values the drive holds now. None when the product has no such
// object or formula, or when the values give no finite result (a factor of 0).
std::optional<double> converted(const DriveController& c, const QString& key, const QString& unit,
                                bool write, double n) {
    const std::optional<DriveParameter> object = c.parameter(key);
    if (!object)
        return std::nullopt;
    const std::optional<QString> expression = UnitConversion::formula(*object, unit, write);
    if (!expression)
        return std::nullopt;
    try {
        return UnitConversion::evaluate(*expression, c.values(), n);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// How the motor's revolutions show in the product's raw values, worked out
// on every tick: a write of a factor or of the encoder resolution changes
// them, as it does on a drive.
struct MotorUnits {
    // Position counts (0x6063) per motor revolution.
    double countsPerRevolution = 1;
    // Rev/s of one raw velocity (0x606C).
    double revolutionsPerRaw = 1;

    explicit MotorUnits(const DriveController& c) {
        // What the window shows the position in revolutions with; else the
        // encoder resolution; else a Hall step counter.
        const std::optional<double> revolutions =
            converted(c, QStringLiteral("606300"), QStringLiteral("rev"), false, 1);
        const qint64 resolution = c.values().value(QStringLiteral("641003"), 0);
        if (revolutions && *revolutions > 0)
            countsPerRevolution = 1 / *revolutions;
        else if (resolution > 0)
            countsPerRevolution = double(resolution);
        else
            countsPerRevolution = kPolePairs * kHallStepsPerPolePair;
        // The velocity the window shows in rpm is the one the position
        // follows. A velocity without a unit counts position counts per second.
        const std::optional<double> rpm =
            converted(c, driveobject::actualVelocity, QStringLiteral("rpm"), false, 1);
        revolutionsPerRaw = rpm && *rpm > 0 ? *rpm / 60 : 1 / countsPerRevolution;
    }

    double countsPerRaw() const { return countsPerRevolution * revolutionsPerRaw; }
};

// Rev/s² of a raw deceleration of 0x6085; one without a unit is taken in
// raw velocity per second.
double revolutionsPerSecondSquared(const DriveController& c, const MotorUnits& units,
                                   double deceleration) {
    const std::optional<double> rate = converted(c, driveobject::quickStopDeceleration,
                                                 QStringLiteral("rps/s"), false, deceleration);
    return rate && *rate >= 0 ? *rate : deceleration * units.revolutionsPerRaw;
}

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
    m_values.insert(QStringLiteral("641002"), kPolePairs);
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
    const MotorUnits units(*this);

    double commanded = 0;
    if (m_simulatedQuickStop) {
        // On the quick-stop ramp: down to rest at the deceleration of 0x6085
        // when the product has one set, then switched off, as a drive with
        // the usual quick-stop option does.
        const double deceleration = double(m_values.value(driveobject::quickStopDeceleration, 0));
        if (deceleration > 0) {
            const double step = revolutionsPerSecondSquared(*this, units, deceleration) * dt /
                                units.revolutionsPerRaw;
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
            // Targets are in position counts, the motor turns at a raw
            // velocity: the loop works in counts and hands on a velocity.
            const double countsPerRaw = units.countsPerRaw();
            const double limit =
                std::max(std::abs(m_profileVelocity) * countsPerRaw, kMinimumMoveSpeed);
            commanded =
                std::clamp(kPositionGain * (m_targetPosition - m_actualPosition), -limit, limit) /
                countsPerRaw;
            break;
        }
        case 4:
            commanded = kTorqueModeSpeed * m_targetTorque / 1000 / units.revolutionsPerRaw;
            break;
        default:
            commanded = m_targetVelocity;
            break;
        }
    }
    if (!m_simulatedQuickStop)
        m_actualVelocity += (commanded - m_actualVelocity) * (1 - std::exp(-kVelocityLagRate * dt));
    m_actualPosition += dt * m_actualVelocity * units.countsPerRaw();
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
