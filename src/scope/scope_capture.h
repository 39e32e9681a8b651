#pragma once

#include "scope/acquisition.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>

class DriveController;

struct CaptureSettings {
    std::array<QString, WaveData::kChannels> keys;
    TriggerSettings trigger;
    // Seconds from the start of one sample to the next; 0 reads as fast as
    // the line allows.
    double interval = 0;
    // The trigger compares gain · raw + offset of its source channel with
    // the level, so the level can be typed in the channel's own unit.
    double triggerGain = 1;
    double triggerOffset = 0;
    // Fire the trigger when the drive's error code rises from 0.
    bool onAlarm = false;
};

// A capture of four drive objects. On a drive it reads the channels back to
// back, as fast as the line allows or at the interval asked for, and times
// each sample by when its answers arrived; the controller's own poll steps
// back meanwhile. On the simulator it takes every tick's sample. The
// samples go through an Acquisition, which keeps the frames the trigger
// settings ask for.
class ScopeCapture : public QObject {
    Q_OBJECT

public:
    explicit ScopeCapture(DriveController& controller, QObject* parent = nullptr);
    ~ScopeCapture() override;

    // Throws StateError "COM is not connected" without a connection, and
    // the object access error of a channel that cannot be read.
    void start(CaptureSettings settings);
    void stop();
    bool running() const { return m_running; }

    const CaptureSettings& settings() const { return m_settings; }
    const Acquisition& acquisition() const { return m_acquisition; }
    // Samples per second received so far, and their mean spacing.
    double achievedRate() const;
    double meanPeriod() const;
    qsizetype received() const { return m_received; }
    // The error code that fired a capture on alarm, 0 until one did.
    qint64 alarmCode() const { return m_alarmCode; }
    // Why the capture ended early, empty when it did not.
    const QString& failure() const { return m_failure; }
    void forceTrigger() { m_acquisition.forceTrigger(); }

signals:
    // Gathering ended: the frame is complete, Stop was pressed, the
    // connection ended or the line failed (then failure() says why).
    void finished();

private:
    QCoro::Task<void> _readLoop(quint64 run);
    void _take(double time, const std::array<double, WaveData::kChannels>& values);
    void _end(const QString& failure = {});

    DriveController& m_controller;
    CaptureSettings m_settings;
    Acquisition m_acquisition;
    bool m_running = false;
    quint64 m_run = 0;
    quint64 m_connection = 0;
    QElapsedTimer m_clock;
    qsizetype m_received = 0;
    double m_firstTime = 0;
    double m_lastTime = 0;
    qint64 m_lastFault = 0;
    qint64 m_alarmCode = 0;
    QString m_failure;
    QMetaObject::Connection m_sampled;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
