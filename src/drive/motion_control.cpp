// Motion series: enable, jog, position moves, alternation and automatic runs.
#include "drive/motion_control.h"

#include "catalog/unit_conversion.h"
#include "core/errors.h"
#include "drive/drive_controller.h"
#include "drive/drive_objects.h"

#include <QElapsedTimer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kEnableJog = 0x000F;
constexpr qint64 kEnablePosition = 0x002F;
constexpr qint64 kEnableAuto = 0x103F;
constexpr qint64 kStartMove = 0x003F;
constexpr qint64 kProfilePositionMode = 1;
constexpr qint64 kProfileVelocityMode = 3;

// Ready to switch on, switched on, operation enabled, fault, target reached.
constexpr qint64 kReachedMask = 0x040F;
constexpr qint64 kReachedState = 0x0407;

constexpr int kMaxRepeatCount = 100000;
constexpr qint64 kMaxHaltMs = 65535;

// Scaled values are truncated toward zero; targets are rounded to the
// nearest count, halves away from zero.
qint64 truncated(double value) {
    return UnitConversion::truncateToRaw(value);
}
qint64 rounded(double value) {
    return UnitConversion::roundToRaw(value);
}

QString durationText(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 == 0)
        return QStringLiteral("%1 s").arg(duration.count() / 1000);
    return QStringLiteral("%1 ms").arg(duration.count());
}
} // namespace

MotionControl::MotionControl(DriveController& controller) : MotionControl(controller, Timing{}) {}

MotionControl::MotionControl(DriveController& controller, Timing timing)
    : m_controller(controller), m_timing(timing) {}

// --- the queue -------------------------------------------------------------

QCoro::Task<void> MotionControl::_sequence(Steps steps,
                                           std::optional<DriveController::Binding> binding,
                                           Purpose purpose) {
    // Bound when queued: a stop drops what waits in the queue as well as
    // what runs.
    const DriveController::Binding queued = binding.value_or(m_controller.binding());
    // Bound to a local: a capturing lambda inside the co_await expression
    // would have its captures destroyed twice by our compiler.
    auto series = [this, steps, queued, purpose]() { return _runSeries(steps, queued, purpose); };
    co_await m_pending.run<void>(series);
}

QCoro::Task<void> MotionControl::_runSeries(Steps steps, DriveController::Binding binding,
                                            Purpose purpose) {
    // Checked when the series' turn comes, not only when it was queued: the
    // state may have changed while it waited, even to another connection.
    if (m_disposed)
        throw StateError(QStringLiteral("Motion control is disposed"));
    if (!m_controller.connected())
        throw StateError(QStringLiteral("COM is not connected"));
    m_controller.requireCurrent(binding);
    if (purpose == Purpose::motion)
        m_controller.requireMotionAllowed();
    m_seriesBinding = binding;
    co_await steps();
}

QCoro::Task<void> MotionControl::_write(QString key, qint64 value) {
    const DriveParameter object = m_controller.access().require(key, true);
    co_await m_controller.writeParameter(object, value, m_seriesBinding);
}

QCoro::Task<void> MotionControl::_writeAll(Writes writes) {
    // A series refused halfway could leave a drive turning at a velocity
    // written before the refusal: every value is checked before the first
    // goes out.
    ObjectAccess& access = m_controller.access();
    for (const auto& [key, value] : std::as_const(writes))
        access.requireWrite(key, value);
    // Each write refuses itself once the series is stale (a stop, another
    // connection), up to the moment its frame would go out.
    for (const auto& [key, value] : std::as_const(writes))
        co_await _write(key, value);
}

QCoro::Task<double> MotionControl::_reference(QString key) {
    const std::optional<DriveParameter> object = m_controller.parameter(key);
    if (!object)
        throw StateError(
            QStringLiteral("The selected product does not contain conversion object ") + key);
    const qint64 value = co_await m_controller.readParameter(*object);
    if (value <= 0)
        throw StateError(QStringLiteral("Conversion object %1 must be positive").arg(key));
    co_return double(value);
}

QCoro::Task<MotionControl::Scales> MotionControl::_scales(bool gear) {
    const QString kind = m_controller.productKind();
    if (kind == QLatin1String("brushless"))
        co_return Scales{10, 10};
    const double base = co_await _reference(QStringLiteral("641003"));
    double velocity = 1024 * base / 1875;
    double acceleration = 131072 * base / 4000000;
    if (gear && kind != QLatin1String("wheel")) {
        const double a1 = co_await _reference(QStringLiteral("609701"));
        const double a2 = co_await _reference(QStringLiteral("609702"));
        const double v1 = co_await _reference(QStringLiteral("609401"));
        const double v2 = co_await _reference(QStringLiteral("609402"));
        velocity = velocity * v2 / v1;
        acceleration = acceleration * a2 / a1;
    }
    co_return Scales{velocity, acceleration};
}

void MotionControl::_validate(double speed, double acceleration, double deceleration) const {
    if (!std::isfinite(speed) || !std::isfinite(acceleration) || !std::isfinite(deceleration) ||
        acceleration < 0 || deceleration < 0)
        throw InvalidArgumentError(QStringLiteral(
            "Speed must be finite; acceleration and deceleration must be finite and nonnegative"));
}

bool MotionControl::_isCurrent(int generation, const DriveController::Binding& binding) const {
    // A stop or a disconnect ends the run for good, whatever comes after.
    return !m_disposed && m_controller.isCurrent(binding) && m_generation == generation;
}

// --- enable and disable ------------------------------------------------------

QCoro::Task<void> MotionControl::setEnabled(bool enabled, QString mode) {
    if (!enabled) {
        if (mode != QLatin1String("jog") && mode != QLatin1String("position") &&
            mode != QLatin1String("auto"))
            throw InvalidArgumentError(QStringLiteral("mode"), mode);
        cancelAlternating();
        co_await m_controller.stop(DriveController::StopKind::immediate);
        co_return;
    }
    auto steps = [this, mode]() { return _enableSteps(mode); };
    co_await _sequence(steps);
}

QCoro::Task<void> MotionControl::_enableSteps(QString mode) {
    const bool jog = mode == QLatin1String("jog");
    const bool position = mode == QLatin1String("position");
    const bool automatic = mode == QLatin1String("auto");
    if (!jog && !position && !automatic)
        throw InvalidArgumentError(QStringLiteral("mode"), mode);

    DriveCapabilities& capabilities = m_controller.capabilities();
    if (automatic) {
        // Enabling for automatic runs needs only the objects of one mode the
        // product has; when it has none, mode 4 names what is missing.
        int autoMode = 4;
        for (int m = 1; m <= 4; ++m) {
            if (capabilities.supports(DriveFeature::autorun, m)) {
                autoMode = m;
                break;
            }
        }
        capabilities.require(DriveFeature::autorun, autoMode);
    } else {
        capabilities.require(position ? DriveFeature::position : DriveFeature::jog);
    }
    Writes writes;
    ObjectAccess& access = m_controller.access();
    if (!automatic) {
        writes.append({driveobject::modes, position ? kProfilePositionMode : kProfileVelocityMode});
    } else if (access.canWrite(driveobject::modes) &&
               m_controller.supportsMode(kProfileVelocityMode)) {
        // The automatic enable word carries the new-set-point bit: in profile
        // position mode it would send the motor to the last target written.
        // The automatic run chooses its own mode when it starts.
        writes.append({driveobject::modes, kProfileVelocityMode});
    }
    // A velocity left from before (a jog whose release never arrived) must
    // not turn the motor the moment it is enabled.
    if (!position && access.canWrite(driveobject::targetVelocity))
        writes.append({driveobject::targetVelocity, 0});
    // Nor an automatic run left selected: its enable word would start it.
    if (automatic && access.canWrite(driveobject::autoMode))
        writes.append({driveobject::autoMode, 0});
    writes.append({driveobject::controlword,
                   position ? kEnablePosition : (automatic ? kEnableAuto : kEnableJog)});
    co_await _writeAll(writes);
    if (m_controller.simulated()) {
        m_controller.setSimulatedEnabled(true);
        m_controller.tick(0);
    }
}

// --- jog ---------------------------------------------------------------------

QCoro::Task<void> MotionControl::startJog(double acceleration, double deceleration,
                                          double velocity) {
    auto steps = [this, acceleration, deceleration, velocity]() {
        return _jogSteps(acceleration, deceleration, velocity);
    };
    co_await _sequence(steps);
}

QCoro::Task<void> MotionControl::_jogSteps(double acceleration, double deceleration,
                                           double velocity) {
    // Mode and controlword are left alone: a jog runs on a drive enabled for
    // jogging beforehand.
    m_controller.capabilities().require(DriveFeature::jog);
    _validate(velocity, acceleration, deceleration);
    const Scales scales = co_await _scales();
    const Writes writes{{driveobject::acceleration, truncated(acceleration * scales.acceleration)},
                        {driveobject::deceleration, truncated(deceleration * scales.acceleration)},
                        {driveobject::targetVelocity, truncated(velocity * scales.velocity)}};
    co_await _writeAll(writes);
}

QCoro::Task<void> MotionControl::stopJog() {
    auto steps = [this]() { return _writeAll(Writes{{driveobject::targetVelocity, 0}}); };
    co_await _sequence(steps, std::nullopt, Purpose::halt);
}

// --- position moves -------------------------------------------------------------

QCoro::Task<void> MotionControl::startPosition(double acceleration, double deceleration,
                                               double target, double velocity) {
    auto steps = [this, acceleration, deceleration, target, velocity]() {
        return _positionSteps(acceleration, deceleration, target, velocity);
    };
    co_await _sequence(steps);
}

QCoro::Task<void> MotionControl::_positionSteps(double acceleration, double deceleration,
                                                double target, double velocity) {
    m_controller.capabilities().require(DriveFeature::position);
    _validate(velocity, acceleration, deceleration);
    if (!std::isfinite(target) || velocity < 0)
        throw InvalidArgumentError(
            QStringLiteral("Position must be finite and profile speed nonnegative"));
    const Scales scales = co_await _scales();
    const qint64 profileVelocity = truncated(velocity * scales.velocity);
    // A rising edge of the new-set-point bit starts the move.
    const Writes writes{{driveobject::acceleration, truncated(acceleration * scales.acceleration)},
                        {driveobject::deceleration, truncated(deceleration * scales.acceleration)},
                        {driveobject::profileVelocity, profileVelocity},
                        {driveobject::targetPosition, rounded(target)},
                        {driveobject::controlword, kStartMove},
                        {driveobject::controlword, kEnablePosition}};
    co_await _writeAll(writes);
    if (m_controller.simulated())
        m_controller.setSimulatedProfileVelocity(double(profileVelocity));
}

QCoro::Task<bool> MotionControl::_targetReached(qint64 target) {
    if (m_controller.simulated())
        co_return std::abs(m_controller.actualPosition() - double(target)) < 1 &&
            std::abs(m_controller.actualVelocity()) < 1;
    const DriveParameter status = m_controller.access().require(driveobject::statusword);
    const qint64 word = co_await m_controller.readParameter(status);
    co_return (word & kReachedMask) == kReachedState;
}

QCoro::Task<void> MotionControl::alternatePositions(int repeatCount,
                                                    std::chrono::milliseconds interval,
                                                    std::function<void(int)> progress,
                                                    double acceleration, double deceleration,
                                                    double left, double right, double velocity) {
    // Refused like any series: a run that cannot start must not look as if
    // it had run.
    if (m_disposed)
        throw StateError(QStringLiteral("Motion control is disposed"));
    if (!m_controller.connected())
        throw StateError(QStringLiteral("COM is not connected"));
    m_controller.requireMotionAllowed();
    m_controller.capabilities().require(DriveFeature::repeatPosition);
    _validate(velocity, acceleration, deceleration);
    if (repeatCount < 1 || repeatCount > kMaxRepeatCount || interval.count() < 0 ||
        m_timing.moveTimeout.count() <= 0)
        throw InvalidArgumentError(
            QStringLiteral("Invalid repeat count, interval or move timeout"));

    // The run belongs to this connection and ends with the next stop:
    // whatever connects or is enabled after it gets none of its moves.
    const DriveController::Binding binding = m_controller.binding();
    const int generation = ++m_generation;
    const double targets[] = {right, left};
    for (int done = 0; done < repeatCount;) {
        for (const double target : targets) {
            if (!_isCurrent(generation, binding))
                co_return;
            // Each move is a series of its own, so that whatever the user
            // queued meanwhile (a disable, say) runs before the next move.
            // A move or a statusword read that fails because the run was
            // ended meanwhile (a disconnect, dispose) ends it quietly, like
            // any other end of the run; only a failure of a current run is
            // the caller's.
            auto move = [this, acceleration, deceleration, target, velocity]() {
                return _positionSteps(acceleration, deceleration, target, velocity);
            };
            std::exception_ptr failure;
            try {
                co_await _sequence(move, binding);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure && !_isCurrent(generation, binding))
                co_return;
            if (failure)
                std::rethrow_exception(failure);

            const qint64 written = rounded(target);
            QElapsedTimer sinceMove;
            sinceMove.start();
            while (_isCurrent(generation, binding)) {
                bool reached = false;
                try {
                    reached = co_await _targetReached(written);
                } catch (...) {
                    failure = std::current_exception();
                }
                if (failure && !_isCurrent(generation, binding))
                    co_return;
                if (failure)
                    std::rethrow_exception(failure);
                if (reached)
                    break;
                if (sinceMove.elapsed() > m_timing.moveTimeout.count())
                    throw TimeoutError(QStringLiteral("Position target was not reached within %1")
                                           .arg(durationText(m_timing.moveTimeout)));
                co_await QCoro::sleepFor(m_timing.checkPeriod);
            }
            if (!_isCurrent(generation, binding))
                co_return;
            co_await QCoro::sleepFor(interval);
        }
        if (!_isCurrent(generation, binding))
            co_return;
        ++done;
        if (progress)
            progress(done);
    }
}

void MotionControl::cancelAlternating() {
    ++m_generation;
}

// --- automatic runs ---------------------------------------------------------------

QCoro::Task<void> MotionControl::startDriverAutorun(qint64 haltMs, qint64 modeIndex,
                                                    qint64 negativeValue, qint64 positiveValue,
                                                    double acceleration, double deceleration,
                                                    double velocity) {
    auto steps = [this, haltMs, modeIndex, negativeValue, positiveValue, acceleration, deceleration,
                  velocity]() {
        return _autorunSteps(haltMs, modeIndex, negativeValue, positiveValue, acceleration,
                             deceleration, velocity);
    };
    co_await _sequence(steps);
}

QCoro::Task<void> MotionControl::_autorunSteps(qint64 haltMs, qint64 modeIndex,
                                               qint64 negativeValue, qint64 positiveValue,
                                               double acceleration, double deceleration,
                                               double velocity) {
    // An index out of 1..4 is refused below; clamped here only so that a
    // huge one cannot wrap around to a valid mode on its way to int.
    const int checkedMode = int(std::clamp<qint64>(modeIndex, 0, 5));
    m_controller.capabilities().require(DriveFeature::autorun, checkedMode);
    _validate(velocity, acceleration, deceleration);
    if (modeIndex < 1 || modeIndex > 4)
        throw RangeError(QStringLiteral("modeIndex"), 1, 4, modeIndex);
    if (haltMs < 0 || haltMs > kMaxHaltMs)
        throw RangeError(QStringLiteral("haltMs"), 0, kMaxHaltMs, haltMs);

    const bool positionMode = modeIndex == 4;
    const Scales scales = co_await _scales(false);
    Writes writes{{driveobject::acceleration, truncated(acceleration * scales.acceleration)},
                  {driveobject::deceleration, truncated(deceleration * scales.acceleration)}};
    if (positionMode)
        writes.append({driveobject::autoHalt, haltMs});
    writes.append({driveobject::modes, positionMode ? kProfilePositionMode : kProfileVelocityMode});
    writes.append({positionMode ? driveobject::profileVelocity : driveobject::targetVelocity,
                   truncated(velocity * scales.velocity)});
    writes.append({driveobject::autoPositive, positiveValue});
    writes.append({driveobject::autoNegative, negativeValue});
    writes.append({driveobject::autoMode, modeIndex});
    co_await _writeAll(writes);
    m_controller.log(
        QStringLiteral("Driver automatic mode %1 requested").arg(modeIndex) +
        (autorunOnlyConfigures(m_controller)
             ? QStringLiteral(" (configuration only; driver firmware is not simulated)")
             : QString()));
}

QCoro::Task<void> MotionControl::stopDriverAutorun() {
    auto steps = [this]() { return _stopAutorunSteps(); };
    co_await _sequence(steps, std::nullopt, Purpose::halt);
}

QCoro::Task<void> MotionControl::_stopAutorunSteps() {
    // All three are checked first so that a product lacking one of them is
    // not left half stopped.
    const Writes writes{{driveobject::autoMode, 0},
                        {driveobject::targetVelocity, 0},
                        {driveobject::profileVelocity, 0}};
    co_await _writeAll(writes);
}

// --- end ------------------------------------------------------------------------

void MotionControl::dispose() {
    m_disposed = true;
    cancelAlternating();
}
