/*
 * Feeds an Acquisition with samples from the drive controller until its frame is done or something
 * else ends the run. On the simulator a signal delivers them; on a drive a coroutine asks for each
 * object in turn. Both paths meet in _take(), which works out the trigger value and pushes the
 * sample, and a run ends through _end(), or silently in the destructor. Each start and each end
 * raises m_run, so a loop resuming after a wait can tell that its run is over.
 */
#include "scope/scope_capture.h"

#include "core/async.h"
#include "core/errors.h"
#include "drive/drive_controller.h"

#include <chrono>

namespace {
const QString kErrorCode = QStringLiteral("603F00");
} // namespace

ScopeCapture::ScopeCapture(DriveController& controller, QObject* parent)
    : QObject(parent), m_controller(controller) {
    // A connection that ends or is replaced ends the capture with it.
    connect(&m_controller, &DriveController::stopped, this, [this] {
        if (m_running && m_controller.connectionGeneration() != m_connection)
            _end();
    });
}

// Does not emit finished(). The loop may still be suspended in a read, so the flag it shares is
// cleared to stop it touching this object.
ScopeCapture::~ScopeCapture() {
    *m_alive = false;
    if (m_running)
        m_controller.setCaptureKeys({});
}

void ScopeCapture::start(CaptureSettings settings) {
    // The old capture ends, with its finished() signal, before the checks below; if one throws,
    // that capture stays ended.
    stop();
    if (!m_controller.connected())
        throw StateError(QStringLiteral("COM is not connected"));
    for (const QString& key : settings.keys)
        m_controller.access().require(key);

    m_settings = std::move(settings);
    m_acquisition = Acquisition(m_settings.trigger);
    m_received = 0;
    m_firstTime = m_lastTime = 0;
    m_alarmCode = 0;
    m_failure.clear();
    // Starting from the present code keeps a standing alarm from firing: with codes 5, 5, 0, 7
    // only the 7 does.
    m_lastFault = m_controller.faultCode();
    m_connection = m_controller.connectionGeneration();
    m_running = true;
    const quint64 run = ++m_run;
    m_clock.start();

    if (m_controller.simulated()) {
        // The simulated drive makes one sample a tick; every one is taken.
        m_sampled = connect(&m_controller, &DriveController::sampled, this, [this] {
            const QList<DriveSample>& samples = m_controller.samples();
            if (samples.isEmpty())
                return;
            std::array<double, WaveData::kChannels> values{};
            for (int channel = 0; channel < WaveData::kChannels; ++channel)
                values[size_t(channel)] =
                    sampleValue(samples.last(), m_settings.keys[size_t(channel)]);
            _take(samples.last().time, values);
        });
        return;
    }
    QStringList keys;
    for (const QString& key : m_settings.keys)
        keys.append(key.toUpper());
    if (m_settings.onAlarm)
        keys.append(kErrorCode);
    m_controller.setCaptureKeys(keys);
    // A QCoro task starts running at once and goes on without its handle, so the loop has to catch
    // its own errors.
    _readLoop(run);
}

void ScopeCapture::stop() {
    if (!m_running)
        return;
    _end();
}

void ScopeCapture::_end(const QString& failure) {
    if (!m_running)
        return;
    m_running = false;
    ++m_run;
    m_failure = failure;
    disconnect(m_sampled);
    m_controller.setCaptureKeys({});
    if (!m_acquisition.finished())
        m_acquisition.stop();
    // Comes last because a slot may call start() straight away, which must find this run fully
    // closed.
    emit finished();
}

// Counts intervals, not samples: 5 samples over 2 s are 4 intervals, so 2 per second.
double ScopeCapture::achievedRate() const {
    const double span = m_lastTime - m_firstTime;
    return m_received > 1 && span > 0 ? double(m_received - 1) / span : 0;
}

double ScopeCapture::meanPeriod() const {
    const double rate = achievedRate();
    return rate > 0 ? 1 / rate : 0;
}

void ScopeCapture::_take(double time, const std::array<double, WaveData::kChannels>& values) {
    if (!m_running)
        return;
    if (m_received == 0)
        m_firstTime = time;
    m_lastTime = time;
    ++m_received;
    if (m_settings.onAlarm) {
        const qint64 code = m_controller.faultCode();
        if (code != 0 && m_lastFault == 0 && m_alarmCode == 0) {
            m_alarmCode = code;
            // Set before push() below, so the sample that showed the alarm is itself the trigger.
            // Only the first alarm of a run gets here, as m_alarmCode then stays set.
            m_acquisition.forceTrigger();
        }
        m_lastFault = code;
    }
    const int source = m_settings.trigger.source;
    const double triggerValue =
        source >= 0 && source < WaveData::kChannels
            ? m_settings.triggerGain * values[size_t(source)] + m_settings.triggerOffset
            : 0;
    m_acquisition.push(time, values, triggerValue);
    if (m_acquisition.finished())
        _end();
}

QCoro::Task<void> ScopeCapture::_readLoop(quint64 run) {
    // A copy held by the coroutine outlives the object, so after each wait it is tested first,
    // before any member is read.
    const std::shared_ptr<const bool> alive = m_alive;
    // Each channel's object once, even when two channels show the same one.
    QStringList distinct;
    for (const QString& key : m_settings.keys) {
        if (!distinct.contains(key.toUpper()))
            distinct.append(key.toUpper());
    }
    // Its answer goes into no channel; _take() asks the controller for faultCode() instead.
    if (m_settings.onAlarm && !distinct.contains(kErrorCode) &&
        m_controller.access().canRead(kErrorCode))
        distinct.append(kErrorCode);
    QList<double> read(distinct.size());
    const auto interval = std::chrono::duration<double>(m_settings.interval);
    try {
        while (true) {
            const double began = double(m_clock.nsecsElapsed()) / 1e9;
            for (qsizetype i = 0; i < distinct.size(); ++i) {
                const qint64 value = co_await m_controller.readSample(distinct.at(i));
                if (!*alive || m_run != run)
                    co_return;
                read[i] = double(value);
            }
            // The answers may straddle two connections, so this sample is dropped.
            if (m_controller.connectionGeneration() != m_connection) {
                _end();
                co_return;
            }
            // The sample's time is when its last answer came in.
            const double time = double(m_clock.nsecsElapsed()) / 1e9;
            std::array<double, WaveData::kChannels> values{};
            for (int channel = 0; channel < WaveData::kChannels; ++channel)
                values[size_t(channel)] =
                    read.at(distinct.indexOf(m_settings.keys[size_t(channel)].toUpper()));
            _take(time, values);
            // _take() may have ended the run, and a slot on finished() may have started another,
            // so the number is compared rather than m_running.
            if (m_run != run)
                co_return;
            // Measured from the start of the reads: at an interval of 10 ms, reads taking 4 ms
            // leave a pause of 6. An interval of 0 gives a negative wait and no pause.
            const double wait = began + interval.count() - double(m_clock.nsecsElapsed()) / 1e9;
            if (wait > 0.0005) {
                co_await pauseFor(std::chrono::milliseconds(qint64(wait * 1000)));
                if (!*alive || m_run != run)
                    co_return;
            }
        }
    } catch (const ControllerGoneError&) {
        co_return;
    } catch (const std::exception& error) {
        if (!*alive || m_run != run)
            co_return;
        // A connection that ended took the capture with it; anything else
        // is the line failing, which the engineer must hear about.
        if (m_controller.connectionGeneration() != m_connection || !m_controller.connected())
            _end();
        else
            _end(errorText(error));
    }
}
