#pragma once

#include "core/async.h"
#include "drive/drive_controller.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

// Turns the user's motion requests into ordered series of object writes:
// enable and disable, jog, position moves, back-and-forth moves and the
// drive's own automatic runs. One series runs at a time; every check of a
// series is made before its first write.
class MotionControl {
public:
    // How often an alternation tests whether a move has arrived, and how long
    // it lets one move take. Tests shorten both.
    struct Timing {
        std::chrono::milliseconds moveTimeout = std::chrono::seconds(120);
        std::chrono::milliseconds checkPeriod = std::chrono::milliseconds(50);
    };

    // Factors from user velocity and acceleration to drive units.
    struct Scales {
        double velocity = 0;
        double acceleration = 0;
    };

    explicit MotionControl(DriveController& controller);
    MotionControl(DriveController& controller, Timing timing);
    MotionControl(const MotionControl&) = delete;
    MotionControl& operator=(const MotionControl&) = delete;

    DriveController& controller() const { return m_controller; }
    int generation() const { return m_generation; }
    bool disposed() const { return m_disposed; }
    const Timing& timing() const { return m_timing; }

    // `mode` is "jog", "position" or "auto". Enabling never sets the motor
    // going by itself; disabling is the controller's stop.
    QCoro::Task<void> setEnabled(bool enabled, QString mode);
    // The sign of the velocity is the direction.
    QCoro::Task<void> startJog(double acceleration, double deceleration, double velocity);
    QCoro::Task<void> stopJog();
    QCoro::Task<void> startPosition(double acceleration, double deceleration, double target,
                                    double velocity);
    // Moves to `right`, then to `left`, `repeatCount` times, waiting for each
    // target and then `interval`. Reports each completed cycle (1, 2, ...).
    // Not a series itself: other series may run between its moves.
    QCoro::Task<void> alternatePositions(int repeatCount, std::chrono::milliseconds interval,
                                         std::function<void(int)> progress, double acceleration,
                                         double deceleration, double left, double right,
                                         double velocity);
    // Ends a running alternation at its next check.
    void cancelAlternating();
    QCoro::Task<void> startDriverAutorun(qint64 haltMs, qint64 modeIndex, qint64 negativeValue,
                                         qint64 positiveValue, double acceleration,
                                         double deceleration, double velocity);
    QCoro::Task<void> stopDriverAutorun();
    // Whether an automatic run started on `controller` only stores its
    // settings: the simulator has no drive firmware to run the program, so
    // the motor stays where it is. The log and the window say so.
    static bool autorunOnlyConfigures(const DriveController& controller) {
        return controller.simulated();
    }
    // Refuses every later series and ends a running alternation.
    void dispose();

private:
    using Steps = std::function<QCoro::Task<void>()>;
    // Object key and raw value, in the order they go to the drive.
    using Writes = QList<std::pair<QString, qint64>>;

    // A series belongs to the connection and stop generation it was queued
    // under (an alternation's moves to the alternation's): when its turn
    // comes after a stop or on another connection it is refused, and a step
    // overtaken by either never writes.
    // A series that may set the motor going is refused while a stop runs or
    // the drive is in quick stop; one that only brings a velocity or a run to
    // an end (a released jog) never is.
    enum class Purpose { motion, halt };
    QCoro::Task<void> _sequence(Steps steps,
                                std::optional<DriveController::Binding> binding = std::nullopt,
                                Purpose purpose = Purpose::motion);
    QCoro::Task<void> _runSeries(Steps steps, DriveController::Binding binding, Purpose purpose);
    QCoro::Task<void> _write(QString key, qint64 value);
    // Checks every write of a series (writable, in range, a supported mode)
    // and only then writes them, one after another, while the connection the
    // series started on lasts.
    QCoro::Task<void> _writeAll(Writes writes);
    QCoro::Task<double> _reference(QString key);
    QCoro::Task<Scales> _scales(bool gear = true);
    void _validate(double speed, double acceleration, double deceleration) const;
    bool _isCurrent(int generation, const DriveController::Binding& binding) const;

    QCoro::Task<void> _enableSteps(QString mode);
    QCoro::Task<void> _jogSteps(double acceleration, double deceleration, double velocity);
    QCoro::Task<void> _positionSteps(double acceleration, double deceleration, double target,
                                     double velocity);
    QCoro::Task<void> _autorunSteps(qint64 haltMs, qint64 modeIndex, qint64 negativeValue,
                                    qint64 positiveValue, double acceleration, double deceleration,
                                    double velocity);
    QCoro::Task<void> _stopAutorunSteps();
    QCoro::Task<bool> _targetReached(qint64 target);

    DriveController& m_controller;
    Timing m_timing;
    // The queue of series; its tail is the last queued series.
    SerialChain m_pending;
    // What the running series belongs to (one runs at a time).
    DriveController::Binding m_seriesBinding;
    int m_generation = 0;
    bool m_disposed = false;
};
