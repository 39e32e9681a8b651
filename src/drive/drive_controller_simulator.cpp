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
constexpr qint64 kStatusEnabled = 0x0027;
constexpr qint64 kStatusSwitchOnDisabled = 0x0040;
constexpr qint64 kStatusQuickStopActive = 0x0007;
// The quick-stop ramp when the product gives no deceleration: four times
// the ordinary lag, so that the motor stops well before it would coast down.
constexpr double kQuickStopLagRate = 32; // 1/s
// Below this the motor counts as at rest.
constexpr double kRestVelocity = 1;

// The motor on the simulated drive, in revolutions and shares of its rated
// torque (the rated current drives the rated torque).
// The rated torque accelerates motor and load by this much, in rev/s².
constexpr double kRatedAcceleration = 200;
// Friction: a share of the rated torque that sets in over the first few
// rpm (smoothly, so that a motor holding still does not chatter between
// signs), and a share that grows with the speed, per rev/s.
constexpr double kStaticFriction = 0.03;
constexpr double kFrictionOnset = 0.1; // rev/s
constexpr double kViscousFriction = 0.002;
// In torque mode the motor runs up to where the load takes the torque: this
// speed, in rev/s, at the rated torque (0x6071 counts per mille of it).
constexpr double kTorqueModeSpeed = 50;
// The peak current as a multiple of the rated one, when the product has no
// current limit to say.
constexpr double kPeakToRated = 3;
// A motor with Hall sensors counts six steps per pole pair; the simulated
// one has four pole pairs.
constexpr int kPolePairs = 4;
constexpr int kHallStepsPerPolePair = 6;

// The drive and motor the simulator stands for on each product kind, as
// such a drive reports itself: a mains-fed servo, and brushless and wheel
// drives on a 48 V battery.
struct Hardware {
    qint64 busMillivolts;
    qint64 undervoltageDecivolts;
    qint64 motorRatedMilliamps;
    qint64 maxCurrentPerMille;
    qint64 driveRatedMilliamps;
    qint64 drivePeakMilliamps;
};

Hardware hardwareOf(const QString& kind) {
    if (kind == QLatin1String("brushless"))
        return {48000, 360, 5000, 2000, 6000, 12000};
    if (kind == QLatin1String("wheel"))
        return {48000, 360, 8000, 2500, 10000, 25000};
    return {310000, 2000, 2800, 3000, 3000, 9000};
}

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

// The motor's rated and peak current in A: its nameplate current (0x6075, mA)
// and the current limit (0x6073, per mille of it), within the drive's own
// peak (0x6510/02, mA). The simulated motor's where the product has none.
struct CurrentLimits {
    double rated = 0;
    double peak = 0;

    CurrentLimits(const DriveController& c, const Hardware& hardware) {
        const DriveValues& v = c.values();
        const qint64 nameplate = v.value(QStringLiteral("607500"), 0);
        rated = double(nameplate > 0 ? nameplate : hardware.motorRatedMilliamps) / 1000;
        const qint64 limit = v.value(QStringLiteral("607300"), 0);
        peak = limit > 0 ? rated * double(limit) / 1000 : rated * kPeakToRated;
        const qint64 drivePeak = v.value(QStringLiteral("651002"), 0);
        if (drivePeak > 0)
            peak = std::min(peak, double(drivePeak) / 1000);
    }
};

// A current in A as the raw value of 0x6078: through its formula, else in
// per mille of the rated current as the other current objects count.
double rawCurrent(const DriveController& c, const CurrentLimits& limits, double amperes) {
    if (const std::optional<double> raw =
            converted(c, QStringLiteral("607800"), QStringLiteral("Ap"), true, amperes))
        return *raw;
    return amperes / limits.rated * 1000;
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
    m_values.insert(QStringLiteral("641002"), kPolePairs);
    m_values.insert(QStringLiteral("609401"), 1);
    m_values.insert(QStringLiteral("609402"), 1);
    m_values.insert(QStringLiteral("609701"), 1);
    m_values.insert(QStringLiteral("609702"), 1);
    m_values.insert(QStringLiteral("651003"), 100);
    // What a drive of this kind reads at power-up, so that the window shows
    // a live bus and tuned loops rather than zeros.
    const Hardware hardware = hardwareOf(m_productKind);
    m_values.insert(QStringLiteral("607900"), hardware.busMillivolts);
    m_values.insert(QStringLiteral("202003"), hardware.undervoltageDecivolts);
    m_values.insert(QStringLiteral("607500"), hardware.motorRatedMilliamps);
    m_values.insert(QStringLiteral("607300"), hardware.maxCurrentPerMille);
    m_values.insert(QStringLiteral("651001"), hardware.driveRatedMilliamps);
    m_values.insert(QStringLiteral("651002"), hardware.drivePeakMilliamps);
    m_values.insert(QStringLiteral("200001"), 300);  // position loop: 30.0 /s
    m_values.insert(QStringLiteral("200002"), 80);   // velocity loop: 80 Hz
    m_values.insert(QStringLiteral("200003"), 150);  // velocity integral: 15.0 ms
    m_values.insert(QStringLiteral("200009"), 1000); // current loop: 1 kHz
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
    const CurrentLimits limits(*this, hardwareOf(m_productKind));
    const double before = m_actualVelocity;
    const bool torqueMode = m_mode == 4;
    // The share of the rated torque the torque mode asks for, within what
    // the current limit allows.
    const double peakShare = limits.peak / limits.rated;
    const double torqueShare = std::clamp(m_targetTorque / 1000, -peakShare, peakShare);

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
            commanded = kTorqueModeSpeed * torqueShare / units.revolutionsPerRaw;
            break;
        default:
            commanded = m_targetVelocity;
            break;
        }
    }
    if (!m_simulatedQuickStop)
        m_actualVelocity += (commanded - m_actualVelocity) * (1 - std::exp(-kVelocityLagRate * dt));
    m_actualPosition += dt * m_actualVelocity * units.countsPerRaw();

    if (!m_enabled || m_faultCode != 0) {
        // The power stage is off: the motor coasts and draws nothing.
        m_actualCurrent = 0;
    } else if (dt > 0) {
        // The current the motor draws: in torque mode the torque asked for;
        // otherwise what accelerates motor and load and what friction takes,
        // never more than the current limit.
        double share = torqueShare;
        if (!torqueMode || m_simulatedQuickStop) {
            const double speed = m_actualVelocity * units.revolutionsPerRaw;
            const double acceleration = (m_actualVelocity - before) / dt * units.revolutionsPerRaw;
            share = acceleration / kRatedAcceleration +
                    kStaticFriction * std::tanh(speed / kFrictionOnset) + kViscousFriction * speed;
        }
        const double amperes = std::clamp(share * limits.rated, -limits.peak, limits.peak);
        m_actualCurrent = rawCurrent(*this, limits, amperes);
    }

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
