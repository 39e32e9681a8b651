/*
 * Runs oscilloscope captures of drive objects and turns their frames into what is plotted,
 * measured, saved or imported. Form values become CaptureSettings, beginCapture hands these to the
 * one ScopeCapture that is reused, and finishCapture copies its frame into state.monitor.wave,
 * from which display, export and measurement work. The shared state is state.monitor: its running
 * and paused flags decide which frame shownWave returns and whether startScope starts or stops.
 * Samples stay raw; channelUnit supplies the gain and offset that convert them for display, CSV
 * and measurement. stepTest builds on all of this: it arms a capture, writes a velocity step,
 * writes the old value back and measures the response.
 */
#include "workbench/monitor_session.h"
#include "workbench/routes.h"

#include "catalog/unit_conversion.h"
#include "core/async.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/text_file.h"
#include "drive/drive_objects.h"
#include "files/wave_file.h"
#include "workbench/workbench_state.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace scope {

namespace {

// Object index and sub-index as six upper-case hex digits, the form all channel keys take here.
// This is the object stepTest writes and the one measureStep looks for to find out when a step was
// commanded.
const QString kTargetVelocity = QStringLiteral("60FF00");
// The measured velocity: stepTest insists on a channel showing it, because that channel's response
// is what gets measured.
const QString kActualVelocity = QStringLiteral("606C00");
// Velocity mode: the only one in which a velocity step means what it says.
constexpr qint64 kVelocityMode = 3;
// The share of a step test's capture that comes before the step.
constexpr double kStepPretrigger = 0.1;
// Seconds an automatic trigger waits before it takes a frame anyway.
constexpr double kAutoTimeout = 1.0;

// Returns a copy of the form values, so inserting into it changes nothing in the state; a write
// has to go through state.formValues, as stepTest does for the step channel.
QVariantMap store(const WorkbenchState& state) {
    return state.formValues.value(routes::monitor);
}

// The initial value stands in only while the field has no entry at all. A field that was cleared
// gives an empty string, which number() then refuses.
QString text(const QVariantMap& values, const char* name, const char* initial) {
    return values.value(QLatin1String(name), QLatin1String(initial)).toString().trimmed();
}

// A typed number, or a message naming the field: a value the engineer did
// not type is never put in its place.
double number(const WorkbenchState& state, const QVariantMap& values, const char* name,
              const char* initial, const QString& english, const QString& korean) {
    bool ok = false;
    const double value = text(values, name, initial).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        throw StateError(state.tr(english + QStringLiteral(" must be a number"),
                                  korean + QString::fromUtf8("에는 숫자를 입력하세요.")));
    return value;
}

// Clearing running is what marks a capture as over: shownWave then turns to the copied wave, and
// the finished handler does nothing more. Copy the frame before calling this.
void stopTimer(WorkbenchState& state) {
    state.cancelScopeTimer();
    state.monitor.running = false;
    state.monitor.paused = false;
}

// Creates the capture on first use and hands back the same object from then on. The state is its
// parent and deletes it, so callers must not.
ScopeCapture& captureOf(WorkbenchState& state) {
    if (!state.monitor.capture)
        state.monitor.capture = new ScopeCapture(*state.controller(), &state);
    return *state.monitor.capture;
}

// Keeps the low 16 bits and pads to four digits: 7 gives "0007" and 0x12310 gives "2310". The cast
// to unsigned makes the mask well defined for a negative code, so -1 gives "FFFF".
QString hex4(qint64 code) {
    return QStringLiteral("%1").arg(quint64(code) & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
}

// A capture on alarm keeps its frame in the folder the engineer chose,
// named by when and what happened.
void saveAlarmCapture(WorkbenchState& state, const WaveData& wave, qint64 code) {
    // The folder is read when the alarm is saved, not when the capture started, so a folder
    // changed in between is the one used. If it has been emptied since, the home directory takes
    // its place.
    const QString folder = store(state).value(QLatin1String(scope::key::alarmFolder)).toString();
    const QString name = QStringLiteral("alarm_") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                         QStringLiteral("_") + hex4(code) + QStringLiteral(".wave");
    const QString path = QDir(folder.isEmpty() ? QDir::homePath() : folder).filePath(name);
    try {
        // A failed write is reported rather than thrown: this runs inside finishCapture, often
        // from a signal handler, and the refresh that follows must still happen.
        fileio::replaceFile(path, waveText(state, wave).toUtf8());
    } catch (const std::exception& error) {
        state.notify(errorText(error));
        return;
    }
    state.say([&] {
        return state
            .tr(QStringLiteral("Alarm 0x%1 captured: %2"),
                QString::fromUtf8("알람 0x%1 파형 저장: %2"))
            .arg(hex4(code), QDir::toNativeSeparators(path));
    });
}

// The capture ended: its frame becomes the capture on show.
void finishCapture(WorkbenchState& state) {
    // Reached from the capture's finished signal or from startScope when it stops a capture by
    // hand. Either way it must run once per capture, which the callers ensure by testing running
    // first.
    ScopeCapture& capture = captureOf(state);
    state.monitor.wave = capture.acquisition().frame();
    // The keys come from the settings the capture ran with, not from the channel selection, which
    // may have changed while it was running.
    state.monitor.wave.keys = capture.settings().keys;
    state.monitor.trigger = capture.acquisition().triggerIndex();
    state.monitor.rate = capture.achievedRate();
    stopTimer(state);
    // A failure takes precedence: its message is shown and no alarm file is written, even if an
    // alarm code was seen. An alarm without a completed frame saves nothing either.
    if (!capture.failure().isEmpty())
        state.say([&] {
            return state.tr(QStringLiteral("Capture ended: "), QString::fromUtf8("수집 중단: ")) +
                   capture.failure();
        });
    else if (capture.alarmCode() != 0 && capture.acquisition().frames() > 0)
        saveAlarmCapture(state, state.monitor.wave, capture.alarmCode());
    state.refresh();
}

// Callers do all their checks before this point, because from here on the previous capture is
// discarded. The settings are taken by value so that they can be moved into the capture.
void beginCapture(WorkbenchState& state, CaptureSettings settings) {
    DriveController* controller = state.controller();
    ScopeCapture& capture = captureOf(state);
    // Keys stay watched after the capture, so the live history carries them.
    QStringList keys;
    // Copies the keys into the list type that watch takes. This has to come before the settings
    // are moved from below.
    for (const QString& key : settings.keys)
        keys.append(key);
    controller->watch(keys);
    controller->clearScope();
    capture.start(std::move(settings));

    // Drops the previous result, so its samples, trigger mark and rate cannot be taken for those
    // of the new capture.
    state.monitor.wave = WaveData();
    // The counter goes up here and in importWave, where a different recording takes over.
    // finishCapture leaves it alone, since it only keeps the frame that was already on show.
    ++state.monitor.frame;
    state.monitor.trigger.reset();
    state.monitor.rate = 0;
    state.monitor.running = true;
    state.monitor.paused = false;
    // The capture object outlives a single run, so without this each new start would add another
    // handler to the same signal.
    QObject::disconnect(state.monitor.finished);
    QPointer<WorkbenchState> owner(&state);
    // The test of running keeps the end of a capture from being handled twice: startScope calls
    // stop() and then finishes the capture itself if this handler has not already done so.
    state.monitor.finished = QObject::connect(&capture, &ScopeCapture::finished, &state, [owner] {
        if (owner && owner->monitor.running)
            finishCapture(*owner);
    });
    // The screen follows the capture at the refresh rate, not per sample.
    delete state.monitor.timer;
    state.monitor.timer = new QTimer(&state);
    state.monitor.timer->setInterval(kCapturePeriodMs);
    QObject::connect(state.monitor.timer, &QTimer::timeout, &state, [owner] {
        // The simulator's tick refreshes the window by itself, as often.
        if (owner && !owner->controller()->simulated())
            owner->refresh();
    });
    state.monitor.timer->start();
    state.refresh();
}

// Gives the first channel with this key, or -1. measureStep passes the channel under test as the
// exception, so that a channel never serves as its own reference.
int channelShowing(const WaveData& wave, const QString& key, int except = -1) {
    for (int channel = 0; channel < WaveData::kChannels; ++channel)
        if (channel != except && wave.keys[size_t(channel)] == key)
            return channel;
    return -1;
}

// Converts the half-open range [first, last) of one channel; last must not be below first, since
// the difference is used as a size.
std::vector<double> inUnit(const WaveData& wave, int channel, const ChannelUnit& unit,
                           qsizetype first, qsizetype last) {
    std::vector<double> values;
    values.reserve(size_t(last - first));
    for (qsizetype i = first; i < last; ++i)
        values.push_back(unit.toUnit(wave.channels[size_t(channel)][size_t(i)]));
    return values;
}

// Declared early because channelUnit, which caches its results, comes before the definition.
ChannelUnit unitOf(WorkbenchState& state, const QString& key);

} // namespace

// Builds a frame from the controller's sample history for the channels selected now. The whole
// history is copied on each call, and a channel without a selection gets an empty key.
WaveData liveWave(WorkbenchState& state) {
    const QList<DriveSample>& samples = state.controller()->samples();
    WaveData wave;
    for (int channel = 0; channel < WaveData::kChannels; ++channel)
        wave.keys[size_t(channel)] = state.monitor.channels.value(channel);
    wave.reserve(samples.size());
    for (const DriveSample& sample : samples) {
        std::array<double, WaveData::kChannels> values{};
        for (int channel = 0; channel < WaveData::kChannels; ++channel)
            values[size_t(channel)] = sampleValue(sample, wave.keys[size_t(channel)]);
        wave.append(sample.time, values);
    }
    return wave;
}

// Picks the frame by state: the frozen copy while paused, the kept wave once a capture has ended
// or a file was imported, the growing frame during a capture, and otherwise the live history. The
// result is a reference into the state, so it must not be held across a change of capture or
// another call.
const WaveData& shownWave(WorkbenchState& state) {
    if (state.monitor.paused || (!state.monitor.running && !state.monitor.wave.empty()))
        return state.monitor.wave;
    if (state.monitor.running && state.monitor.capture)
        return state.monitor.capture->acquisition().frame();
    // Stored in the state because a reference to a local frame would dangle. The next call that
    // gets here overwrites it.
    state.monitor.live = liveWave(state);
    return state.monitor.live;
}

// Unlike number(), this does not throw: text that is not a whole number, such as "2.5", or one too
// large for 64 bits falls back to the default. Any other number is clamped into the allowed range,
// which also makes the cast to int fit.
int captureTarget(const WorkbenchState& state) {
    const QVariantMap values = store(state);
    qint64 target = kDefaultTarget;
    if (values.contains(QLatin1String(scope::key::sampleCount))) {
        bool ok = false;
        const qint64 number = values.value(QLatin1String(scope::key::sampleCount))
                                  .toString()
                                  .trimmed()
                                  .toLongLong(&ok, 10);
        if (ok)
            target = number;
    }
    return int(std::clamp<qint64>(target, kMinimumTarget, kMaximumTarget));
}

ChannelUnit channelUnit(WorkbenchState& state, const QString& key) {
    // The plot, the read-out and the trigger ask many times a refresh; the
    // formulas only change with the values they refer to (and the product).
    const DriveValues& values = state.controller()->values();
    // The cached copy shares its data with the controller's values until those are modified and
    // detach. Comparing the sharing therefore shows a change without comparing entries, and one
    // change drops all cached units.
    if (!state.monitor.unitValues.isSharedWith(values) ||
        state.monitor.unitProduct != state.controller()->productKind()) {
        state.monitor.units.clear();
        state.monitor.unitValues = values;
        state.monitor.unitProduct = state.controller()->productKind();
    }
    const auto known = state.monitor.units.constFind(key);
    if (known != state.monitor.units.constEnd())
        return *known;
    // An empty result is cached too, so a channel without a usable formula is not evaluated again
    // until the values change.
    const ChannelUnit unit = unitOf(state, key);
    state.monitor.units.insert(key, unit);
    return unit;
}

namespace {

// Each way of failing returns a default ChannelUnit with an empty unit name, which csvText labels
// "raw".
ChannelUnit unitOf(WorkbenchState& state, const QString& key) {
    const std::optional<DriveParameter> object = state.parameter(key);
    if (!object)
        return {};
    const std::optional<QString> unit = UnitConversion::readUnit(*object);
    if (!unit)
        return {};
    const std::optional<QString> expression = UnitConversion::formula(*object, *unit, false);
    if (!expression)
        return {};
    try {
        const DriveValues& values = state.controller()->values();
        // Three points test the formula for being linear. With x * 0.1 + 5 they give 5, 5.1 and
        // 105: the gain is 0.1 and the line predicts 105, so it is accepted. With x * x they give
        // 0, 1 and 1000000, while the line predicts 1000, so it is refused.
        const double at0 = UnitConversion::evaluate(*expression, values, 0);
        const double at1 = UnitConversion::evaluate(*expression, values, 1);
        const double at1000 = UnitConversion::evaluate(*expression, values, 1000);
        // A gain of 0 is refused below as well: a constant has no way back from a displayed value
        // to a raw one.
        const double gain = at1 - at0;
        // Only a straight line can be drawn as an axis; anything else stays raw.
        if (!std::isfinite(gain) || gain == 0 ||
            std::abs(at1000 - (at0 + 1000 * gain)) > 1e-6 * std::max(1.0, std::abs(at1000)))
            return {};
        return {*unit, gain, at0};
    } catch (const std::exception&) {
        // The formula refers to objects not read yet: raw values, not guesses.
        return {};
    }
}

} // namespace

// Reads the whole form and throws a StateError at the first field that cannot be used, before
// anything has been started. stepTest starts from the same settings and replaces the trigger.
CaptureSettings captureSettings(WorkbenchState& state) {
    const QVariantMap values = store(state);
    CaptureSettings settings;
    // Keys are upper-cased so that they compare equal to constants such as kTargetVelocity.
    for (int channel = 0; channel < WaveData::kChannels; ++channel)
        settings.keys[size_t(channel)] = state.monitor.channels.value(channel).toUpper();

    // Typed in milliseconds and stored in seconds: "5" becomes 0.005. The test for negative values
    // must come before the shortcut below, which would otherwise turn -3 into 0.
    const double interval =
        number(state, values, scope::key::sampleInterval, "1", QStringLiteral("Sample interval"),
               QString::fromUtf8("샘플 주기"));
    if (interval < 0)
        throw StateError(state.tr(QStringLiteral("Sample interval cannot be negative"),
                                  QString::fromUtf8("샘플 주기는 0 이상이어야 합니다.")));
    // 1 ms (the start value) or less: as fast as the line allows.
    settings.interval = interval <= 1 ? 0 : interval / 1000;

    TriggerSettings& trigger = settings.trigger;
    // Set before the pretrigger, whose upper bound depends on it.
    trigger.count = captureTarget(state);
    const double pretrigger =
        number(state, values, scope::key::pretrigger, "100", QStringLiteral("Pretrigger samples"),
               QString::fromUtf8("트리거 이전 샘플"));
    if (pretrigger < 0 || pretrigger != std::floor(pretrigger))
        throw StateError(state.tr(QStringLiteral("Pretrigger samples must be a whole number "
                                                 "of 0 or more"),
                                  QString::fromUtf8("트리거 이전 샘플은 0 이상의 정수여야 "
                                                    "합니다.")));
    // Leaves room for at least one sample from the trigger on: with a count of 1000, a typed 5000
    // becomes 999. The minimum is taken as a double, so a huge number cannot overflow the cast.
    trigger.pretrigger = int(std::min<double>(pretrigger, trigger.count - 1));
    // The position in kModeValues is used directly as the enum value, so both must keep the same
    // order. Unknown text gives -1 and is raised to the first mode.
    const int mode = int(kModeValues.indexOf(
        values.value(QLatin1String(scope::key::triggerMode), kModeValues.first()).toString()));
    trigger.mode = TriggerMode(std::max(mode, 0));
    // The same rule ties kEdgeValues to TriggerEdge.
    const int edge = int(kEdgeValues.indexOf(
        values.value(QLatin1String(scope::key::triggerEdge), kEdgeValues.first()).toString()));
    trigger.edge = TriggerEdge(std::max(edge, 0));
    // Text that is not a number reads as 0, the first channel. The clamp keeps the value usable as
    // an index into the keys below.
    trigger.source =
        std::clamp(values.value(QLatin1String(scope::key::triggerSource), 0).toInt(), 0, 3);
    trigger.level = number(state, values, scope::key::triggerLevel, "0",
                           QStringLiteral("Trigger level"), QString::fromUtf8("트리거 기준값"));
    // Only the size of the band counts, so a minus sign is dropped.
    trigger.hysteresis =
        std::abs(number(state, values, scope::key::hysteresis, "0", QStringLiteral("Hysteresis"),
                        QString::fromUtf8("히스테리시스")));
    trigger.autoTimeout = kAutoTimeout;
    // The level is typed in the source channel's displayed unit, so that channel's gain and offset
    // travel with it. The lookup needs a real channel index and so has to come before the alarm
    // case sets the source to -1.
    const ChannelUnit unit = channelUnit(state, settings.keys[size_t(trigger.source)]);
    settings.triggerGain = unit.gain;
    settings.triggerOffset = unit.offset;

    if (values.value(QLatin1String(scope::key::alarmCapture)).toBool()) {
        // A rolling buffer until the error code rises, then the rest of the
        // frame, once.
        settings.onAlarm = true;
        // Replaces what the form chose, but only after the form was read: an invalid trigger level
        // still throws with alarm capture ticked.
        trigger.mode = TriggerMode::single;
        trigger.source = -1;
    }
    return settings;
}

// True during a capture, because startScope then acts as the stop command. Otherwise the drive
// must be connected and each selected object readable.
bool canStart(const WorkbenchState& state) {
    if (state.monitor.running)
        return true;
    DriveController* controller = state.controller();
    if (!controller->connected())
        return false;
    ObjectAccess& access = controller->access();
    return std::all_of(state.monitor.channels.cbegin(), state.monitor.channels.cend(),
                       [&access](const QString& key) { return access.canRead(key); });
}

// A toggle: during a capture it stops and keeps the frame, otherwise it starts a new one. Code
// that only wants to stop must test running first, as the end of stepTest does.
void startScope(WorkbenchState& state) {
    if (state.monitor.running) {
        // stop() may already have led to finishCapture through the finished signal, hence the
        // second look at running.
        captureOf(state).stop();
        if (state.monitor.running)
            finishCapture(state);
        return;
    }
    DriveController* controller = state.controller();
    if (!controller->connected())
        throw StateError(state.tr(QStringLiteral("COM is not connected"),
                                  QString::fromUtf8("드라이브 통신이 연결되지 않았습니다.")));
    for (const QString& key : state.monitor.channels)
        controller->access().require(key);
    // Both this and the folder check can throw, and they come before beginCapture so that a
    // refused start leaves the previous capture on show.
    CaptureSettings settings = captureSettings(state);
    if (settings.onAlarm &&
        store(state).value(QLatin1String(scope::key::alarmFolder)).toString().isEmpty())
        throw StateError(state.tr(QStringLiteral("Choose a folder for alarm captures first"),
                                  QString::fromUtf8("알람 파형을 저장할 폴더를 먼저 "
                                                    "선택하세요.")));
    beginCapture(state, std::move(settings));
}

// Pausing freezes only the display. The capture itself is not told, goes on collecting, and is
// shown again as it stands on resuming.
void togglePause(WorkbenchState& state) {
    if (!state.monitor.running)
        return;
    if (state.monitor.paused) {
        state.monitor.paused = false;
    } else if (captureOf(state).settings().trigger.mode == TriggerMode::single) {
        // A single capture has nothing to come back to: pausing ends it.
        startScope(state);
        return;
    } else {
        // A copy, since the acquisition's own frame keeps changing. shownWave returns it for as
        // long as paused is set.
        state.monitor.wave = captureOf(state).acquisition().frame();
        state.monitor.wave.keys = captureOf(state).settings().keys;
        state.monitor.paused = true;
    }
    state.refresh();
}

// The switch has no default, so a compiler can warn when a state is added; stopped leaves it for
// the shared return at the end.
QString acquisitionText(const WorkbenchState& state) {
    if (!state.monitor.running || !state.monitor.capture)
        return state.tr(QStringLiteral("Stopped"), QString::fromUtf8("정지"));
    switch (state.monitor.capture->acquisition().state()) {
    case AcquisitionState::armed:
        return state.tr(QStringLiteral("Armed"), QString::fromUtf8("트리거 대기"));
    case AcquisitionState::triggered:
        return state.tr(QStringLiteral("Triggered"), QString::fromUtf8("트리거됨"));
    case AcquisitionState::autoRun:
        return state.tr(QStringLiteral("Auto"), QString::fromUtf8("자동"));
    case AcquisitionState::stopped:
        break;
    }
    return state.tr(QStringLiteral("Stopped"), QString::fromUtf8("정지"));
}

// After a capture this is the rate finishCapture kept. An imported wave gives 0, as does the live
// history.
double achievedRate(const WorkbenchState& state) {
    if (state.monitor.running && state.monitor.capture)
        return state.monitor.capture->achievedRate();
    return state.monitor.wave.empty() ? 0 : state.monitor.rate;
}

// Encodes a frame with raw sample values, not converted ones. Whether each channel is visible is
// written too, so importWave can restore it.
QString waveText(const WorkbenchState& state, const WaveData& wave) {
    QList<WaveChannel> channels;
    QStringList keys;
    for (int channel = 0; channel < WaveData::kChannels; ++channel) {
        const QString& stored = wave.keys[size_t(channel)];
        const QString key = stored.isEmpty() ? state.monitor.channels.value(channel) : stored;
        keys.append(key);
        const std::optional<DriveParameter> object = state.parameter(key);
        const bool visible = !state.monitor.hidden.contains(channel);
        // An object that this product lacks but an imported file named is written back with the
        // file's full text, because the key holds only its first six characters.
        if (!object && state.monitor.foreign.contains(key))
            channels.append(WaveChannel(visible, state.monitor.foreign.value(key)));
        else
            channels.append(WaveChannel::of(object ? &*object : nullptr, visible));
    }
    QList<QList<double>> rows;
    // The frame holds one array per channel while the file wants one row per sample, so the data
    // is turned around here.
    rows.reserve(wave.size());
    for (qsizetype i = 0; i < wave.size(); ++i) {
        QList<double> row;
        row.reserve(WaveData::kChannels);
        for (int channel = 0; channel < WaveData::kChannels; ++channel)
            row.append(wave.channels[size_t(channel)][size_t(i)]);
        rows.append(row);
    }
    return ZarnWave(ZarnWave::periodOf(std::span<const double>(wave.times)), wave.size(), keys,
                    channels, rows)
        .encode();
}

// Writes an optional line of step results, a header and one row per sample, in displayed units. It
// takes the state as non-const because looking up units fills the cache.
QString csvText(WorkbenchState& state, const WaveData& wave) {
    QString out;
    const QString end = QStringLiteral("\r\n");
    for (int channel = 0; channel < WaveData::kChannels; ++channel) {
        // Only the channel chosen as the step channel gets a line, and only if a step can be
        // measured on it, so there is one such line at most.
        const std::optional<StepMeasurement> step = measureStep(state, wave, channel);
        if (!step || channel != state.formValues.value(routes::monitor)
                                    .value(QLatin1String(scope::key::stepChannel), 0)
                                    .toInt())
            continue;
        const wave::StepResponse& r = step->response;
        // Settling time and steady-state error may be absent, and a dash then keeps their place in
        // the line.
        out += QStringLiteral("# CH%1 step: rise time %2 s, overshoot %3 %, settling time %4 s, "
                              "steady-state error %5 %6")
                   .arg(channel + 1)
                   .arg(r.riseTime, 0, 'g', 6)
                   .arg(r.overshootPercent, 0, 'f', 2)
                   .arg(r.settlingTime ? QString::number(*r.settlingTime, 'g', 6)
                                       : QStringLiteral("-"))
                   .arg(r.steadyStateError ? QString::number(*r.steadyStateError, 'g', 6)
                                           : QStringLiteral("-"))
                   .arg(step->unit) +
               end;
    }
    std::array<ChannelUnit, WaveData::kChannels> units;
    out += QStringLiteral("Time (s)");
    for (int channel = 0; channel < WaveData::kChannels; ++channel) {
        // The conditional yields a new string, and binding it to a const reference keeps it alive
        // to the end of the loop body.
        const QString& key = wave.keys[size_t(channel)].isEmpty()
                                 ? state.monitor.channels.value(channel)
                                 : wave.keys[size_t(channel)];
        // Looked up once per column and kept for the rows below. A header cell reads, for example,
        // "CH1 606C00 (raw)".
        units[size_t(channel)] = channelUnit(state, key);
        const QString unit = units[size_t(channel)].unit.isEmpty() ? QStringLiteral("raw")
                                                                   : units[size_t(channel)].unit;
        out += QStringLiteral(",CH%1 %2 (%3)").arg(channel + 1).arg(key, unit);
    }
    out += end;
    for (qsizetype i = 0; i < wave.size(); ++i) {
        // QString::number writes a point as the decimal mark whatever the locale, so a number
        // cannot bring in an extra comma. Six decimals resolve a microsecond.
        out += QString::number(wave.times[size_t(i)], 'f', 6);
        for (int channel = 0; channel < WaveData::kChannels; ++channel)
            out += QLatin1Char(',') +
                   QString::number(
                       units[size_t(channel)].toUnit(wave.channels[size_t(channel)][size_t(i)]),
                       'g', 10);
        out += end;
    }
    return out;
}

// Parses and checks the whole file before touching the state, so a malformed file leaves the
// capture on show as it was.
void importWave(WorkbenchState& state, const QString& text, const QString& fileName) {
    const ZarnWave wave = textfile::namingFile(fileName, [&] { return ZarnWave::parse(text); });

    QStringList keys;
    for (qsizetype channel = 0; channel < wave.channels.size(); ++channel) {
        const QString& object = wave.channels.at(channel).object;
        // Six characters name the object; the file's channel lines are its
        // third to sixth.
        if (object.size() < 6)
            throw FormatError(
                QStringLiteral("%1: line %2: wave channel object shorter than six characters: %3")
                    .arg(fileName)
                    .arg(channel + 3)
                    .arg(textfile::quoted(object)));
        // Anything after the sixth character is dropped from the key: "606c0010" becomes "606C00".
        // The full text is kept further down for objects this product does not have.
        keys.append(object.left(6).toUpper());
    }
    WaveData samples;
    for (qsizetype channel = 0; channel < keys.size() && channel < WaveData::kChannels; ++channel)
        samples.keys[size_t(channel)] = keys.at(channel);
    samples.reserve(wave.samples.size());
    for (qsizetype i = 0; i < wave.samples.size(); ++i) {
        const QList<double>& row = wave.samples.at(i);
        // Starts at zero, so a row with too few columns fills the missing channels with 0; surplus
        // columns are ignored. Values are rounded to whole raw counts, 12.6 to 13.
        std::array<double, WaveData::kChannels> values{};
        for (qsizetype channel = 0; channel < row.size() && channel < WaveData::kChannels;
             ++channel)
            values[size_t(channel)] = double(std::llround(row.at(channel)));
        // Each time is computed from the index rather than by adding up periods, so rounding
        // errors do not accumulate. The first sample is at 0.
        samples.append(double(wave.samplePeriod) * ZarnWave::kTick * double(i), values);
    }

    state.monitor.wave = std::move(samples);
    ++state.monitor.frame;
    // The trigger position and rate on record belong to an earlier capture and say nothing about
    // the imported samples.
    state.monitor.trigger.reset();
    state.monitor.rate = 0;
    for (qsizetype channel = 0; channel < keys.size() && channel < 4; ++channel) {
        // The file's object, whether or not this product has it: only it
        // names the samples truly.
        const QString& key = keys.at(channel);
        // Indexing does not grow the list, so the selection must already have an entry for this
        // channel.
        state.monitor.channels[channel] = key;
        // Filed under the short key with the file's full object text, which is what waveText looks
        // up when it saves the wave again.
        if (!state.parameter(key))
            state.monitor.foreign.insert(key, wave.channels.at(channel).object);
        if (wave.channels.at(channel).visible)
            state.monitor.hidden.remove(int(channel));
        else
            state.monitor.hidden.insert(int(channel));
    }
    state.say([&] {
        return QString::number(state.monitor.wave.size()) + QLatin1Char(' ') +
               state.tr(QStringLiteral("samples imported"),
                        QString::fromUtf8("개 샘플을 불러왔습니다."));
    });
}

ScopeCursors cursors(const WorkbenchState& state) {
    const QVariantMap values = store(state);
    // A cursor exists only while its box is ticked. Its place is a fraction from 0 to 1 and is
    // clamped, so 1.3 becomes 1; text that is not a number becomes 0.
    auto at = [&values](const char* box, const char* place,
                        double initial) -> std::optional<double> {
        if (!values.value(QLatin1String(box)).toBool())
            return std::nullopt;
        return std::clamp(values.value(QLatin1String(place), initial).toDouble(), 0.0, 1.0);
    };
    return {at("X1", scope::key::cursorX1, 0.5), at("X2", scope::key::cursorX2, 0.75),
            at("Y1", scope::key::cursorY1, 0.75), at("Y2", scope::key::cursorY2, 0.25)};
}

std::optional<double> cursor(const WorkbenchState& state) {
    // X1 wins when both vertical cursors are on.
    const ScopeCursors shown = cursors(state);
    return shown.x1 ? shown.x1 : shown.x2;
}

// Finds the first step, cuts the frame off before the next one and passes that part to
// stepResponse in the channel's unit. Returns nothing for a bad channel index, fewer than four
// samples, no step or no response.
std::optional<StepMeasurement> measureStep(WorkbenchState& state, const WaveData& wave,
                                           int channel) {
    if (channel < 0 || channel >= WaveData::kChannels || wave.size() < 4)
        return std::nullopt;
    const ChannelUnit unit = channelUnit(state, wave.keys[size_t(channel)]);
    // Where the step is: the target channel's jump when the capture has
    // one, else the channel's own largest jumps.
    const int reference = channelShowing(wave, kTargetVelocity, channel);
    std::vector<qsizetype> edges;
    std::optional<double> target;
    // With a target channel in the frame, only its jumps count: if it stays flat, nothing is
    // measured even though this channel moves. A jump is judged against a quarter of the range, so
    // a target going from 0 to 1000 uses a threshold of 250.
    if (reference >= 0) {
        const std::span<const double> ref = wave.channel(reference);
        const auto [low, high] = std::minmax_element(ref.begin(), ref.end());
        if (*high - *low > 0)
            edges = wave::stepEdges(ref, (*high - *low) / 4);
    } else {
        const std::span<const double> own = wave.channel(channel);
        const auto [low, high] = std::minmax_element(own.begin(), own.end());
        if (*high - *low > 0)
            edges = wave::stepEdges(own, (*high - *low) / 4);
    }
    if (edges.empty())
        return std::nullopt;
    const qsizetype first = edges.front();
    // A second jump ends the stretch being measured. In a step test that is the return to the old
    // target, whose response must not count as part of the first one.
    const qsizetype last = edges.size() > 1 ? edges.at(1) : wave.size();
    // The step happened between the sample before the edge and the edge.
    const double stepTime = wave.times[size_t(first - 1)];
    // The target is usable only if both channels share a unit, since it is compared with this
    // channel's values. Otherwise stepResponse is given none.
    if (reference >= 0) {
        const ChannelUnit referenceUnit = channelUnit(state, wave.keys[size_t(reference)]);
        if (referenceUnit.unit == unit.unit)
            target = referenceUnit.toUnit(wave.channels[size_t(reference)][size_t(first)]);
    }
    // Starts at sample 0 and stops at last, just like the time span passed along, so the two have
    // equal length.
    const std::vector<double> values = inUnit(wave, channel, unit, 0, last);
    const std::optional<wave::StepResponse> response = wave::stepResponse(
        std::span<const double>(wave.times.data(), size_t(last)), values, stepTime, target);
    if (!response)
        return std::nullopt;
    return StepMeasurement{channel, *response, unit.unit};
}

// All conditions are checked before the first write, so a refused test leaves the drive and the
// last capture untouched. From the first co_await on, the state may be gone when the coroutine
// resumes, so each wait is followed by a test of owner before state is used.
QCoro::Task<void> stepTest(WorkbenchState& state) {
    DriveController* controller = state.controller();
    if (!controller->connected())
        throw StateError(state.tr(QStringLiteral("COM is not connected"),
                                  QString::fromUtf8("드라이브 통신이 연결되지 않았습니다.")));
    if (state.monitor.running || state.monitor.stepTestRunning)
        throw StateError(state.tr(QStringLiteral("Stop the running capture first"),
                                  QString::fromUtf8("진행 중인 수집을 먼저 정지하세요.")));
    if (controller->motionHeld())
        throw StateError(
            state.tr(QStringLiteral("The drive is stopping or in quick stop"),
                     QString::fromUtf8("드라이브가 정지 중이거나 급정지 상태입니다.")));
    if (!controller->enabled())
        throw StateError(state.tr(QStringLiteral("The step test needs the drive enabled"),
                                  QString::fromUtf8("스텝 시험은 드라이브가 활성화된 상태에서만 "
                                                    "할 수 있습니다.")));
    if (controller->mode() != kVelocityMode)
        throw StateError(state.tr(QStringLiteral("The step test needs velocity mode (3)"),
                                  QString::fromUtf8("스텝 시험은 속도 모드(3)에서만 할 수 "
                                                    "있습니다.")));
    // The trigger watches this channel, so the written target itself starts the frame rather than
    // the motor's reaction to it.
    const int targetChannel = int(state.monitor.channels.indexOf(kTargetVelocity));
    if (targetChannel < 0 || !state.monitor.channels.contains(kActualVelocity))
        throw StateError(state.tr(QStringLiteral("The step test needs channels showing 606C00 "
                                                 "and 60FF00"),
                                  QString::fromUtf8("스텝 시험에는 606C00과 60FF00을 보여 주는 "
                                                    "채널이 필요합니다.")));

    const QVariantMap values = store(state);
    const ChannelUnit unit = channelUnit(state, kTargetVelocity);
    const double size = number(state, values, scope::key::stepSize, "100",
                               QStringLiteral("Step size"), QString::fromUtf8("스텝 크기"));
    const double limit = number(state, values, scope::key::stepLimit, "500",
                                QStringLiteral("Largest step"), QString::fromUtf8("최대 스텝"));
    const double hold = number(state, values, scope::key::stepHold, "1000",
                               QStringLiteral("Hold time"), QString::fromUtf8("유지 시간"));
    // The limit guards against a mistyped step. Signs are ignored in the comparison, so a step of
    // -100 passes with a limit of 500.
    if (size == 0 || std::abs(size) > std::abs(limit))
        throw StateError(state
                             .tr(QStringLiteral("The step must be non-zero and no larger than "
                                                "the largest step (%1)"),
                                 QString::fromUtf8("스텝은 0이 아니어야 하며 최대 스텝(%1)을 "
                                                   "넘을 수 없습니다."))
                             .arg(std::abs(limit)));
    if (hold <= 0 || hold > 60000)
        throw StateError(state.tr(QStringLiteral("Hold time must be 1 to 60000 ms"),
                                  QString::fromUtf8("유지 시간은 1-60000 ms여야 합니다.")));

    const DriveParameter object = controller->access().require(kTargetVelocity, true);
    // The target to return to: the value last read from the object or, if there is none, the
    // controller's own target velocity.
    const qint64 previous = controller->values().value(
        kTargetVelocity, qint64(std::llround(controller->targetVelocity())));
    // Only the gain is applied, because a step is a difference and an offset would cancel out.
    // With a gain of 0.1 a step of 100 adds 1000 raw counts.
    const qint64 stepped =
        previous + UnitConversion::roundToRaw(unit.gain != 0 ? size / unit.gain : size);
    // Both writes are checked against the object's range before the first.
    controller->access().requireWrite(kTargetVelocity, stepped);
    controller->access().requireWrite(kTargetVelocity, previous);

    // Keeps the form's channels, interval and sample count; the trigger fields that matter to the
    // test are replaced below, including what alarm capture may have set.
    CaptureSettings settings = captureSettings(state);
    settings.onAlarm = false;
    TriggerSettings& trigger = settings.trigger;
    trigger.mode = TriggerMode::single;
    trigger.source = targetChannel;
    trigger.edge = TriggerEdge::either;
    // The level below is in raw counts, so the unit conversion from captureSettings has to be
    // neutralised.
    settings.triggerGain = 1;
    settings.triggerOffset = 0;
    // Halfway between the two targets, with a quarter of the step as hysteresis: going from 0 to
    // 1000 gives a level of 500 and a band of 250. Either direction fires, since the edge is set
    // to both.
    trigger.level = (double(previous) + double(stepped)) / 2;
    trigger.hysteresis = std::abs(double(stepped - previous)) / 4;
    // A tenth of the frame, so 100 of 1000 samples, but at least one: measureStep takes the step's
    // time from the sample before the jump.
    trigger.pretrigger = std::max(1, int(trigger.count * kStepPretrigger));
    // Stands for the connection as it is now. The waits and both writes carry it, so a test begun
    // on one connection does not go on over a later one.
    const DriveController::Binding binding = controller->binding();
    beginCapture(state, settings);
    // The state owns this object and reuses it, so the pointer holds for as long as owner does.
    ScopeCapture* capture = state.monitor.capture;
    state.monitor.stepTestRunning = true;
    QPointer<WorkbenchState> owner(&state);
    // Ends the test: the capture stops with it, and nothing more is written.
    auto end = [owner] {
        if (!owner)
            return;
        // The test of running matters here: startScope is a toggle and would begin a new capture
        // if the old one had already ended.
        owner->monitor.stepTestRunning = false;
        if (owner->monitor.running)
            startScope(*owner);
        owner->refresh();
    };
    // Waits while the test is still wanted; a stop, a lost connection or a
    // stopped capture ends it at once.
    auto wait = [owner, controller, binding](std::chrono::milliseconds duration,
                                             auto done) -> QCoro::Task<bool> {
        // Polls every 10 ms. True means that the condition was met or the time ran out; false
        // means that the state is gone or the connection has changed.
        const auto until = std::chrono::steady_clock::now() + duration;
        while (owner && controller->isCurrent(binding) && !done() &&
               std::chrono::steady_clock::now() < until)
            co_await pauseFor(std::chrono::milliseconds(10));
        co_return owner && controller->isCurrent(binding);
    };
    // Holds a plain reference to the state for its translated text, so call it only after owner
    // has been tested.
    const auto stopped = [&state] {
        return StoppedError(state.tr(QStringLiteral("Step test stopped"),
                                     QString::fromUtf8("스텝 시험이 중단되었습니다.")));
    };
    // The pretrigger fills before the step, so the frame shows the level
    // the step starts from.
    // Conditions are bound to locals first: g++ 12 destroys the captures of
    // a lambda written inside a co_await expression twice.
    const auto armed = [owner, capture] {
        return !owner || !owner->monitor.running || capture->acquisition().ready();
    };
    // Used for the hold time, so that a frame filling up early neither shortens the step nor skips
    // writing the old target back.
    const auto never = [] { return false; };
    const auto captured = [owner] { return !owner || !owner->monitor.running; };
    bool going = co_await wait(std::chrono::minutes(1), armed);
    if (!owner)
        co_return;
    // Nothing has been written yet, so stopping the capture is all there is to undo.
    if (!going || !state.monitor.running) {
        end();
        throw stopped();
    }
    try {
        // This write moves the target across the trigger level and so fires the capture. The old
        // value follows only if the connection is still the same after the hold.
        co_await controller->writeParameter(object, stepped, binding);
        going = co_await wait(std::chrono::milliseconds(qint64(hold)), never);
        if (going)
            co_await controller->writeParameter(object, previous, binding);
    } catch (...) {
        // A stop (or a lost link) ends the test; the stop path has already
        // cleared the target, so nothing is written back.
        end();
        throw;
    }
    if (!owner)
        co_return;
    if (!going) {
        end();
        throw stopped();
    }
    // The rest of the frame: the response settling back.
    going = co_await wait(std::chrono::hours(1), captured);
    if (!owner)
        co_return;
    if (!going) {
        end();
        throw stopped();
    }
    // finishCapture has put the full frame into monitor.wave by now. If no step can be measured in
    // it, the run is not kept.
    const std::optional<StepMeasurement> measured = measureStep(
        state, state.monitor.wave, int(state.monitor.channels.indexOf(kActualVelocity)));
    // Earlier runs move in time so that every step falls where this one's did.
    if (measured) {
        const double step = measured->response.stepTime;
        // All kept runs share one step time. If it was 0.50 s and this run stepped at 0.52 s, each
        // earlier run moves by 0.02 s. The new run is appended afterwards and so keeps its own
        // times.
        const double shift = step - state.monitor.stepRunsStep;
        for (WaveData& run : state.monitor.stepRuns)
            for (double& time : run.times)
                time += shift;
        state.monitor.stepRunsStep = step;
        state.monitor.stepRuns.append(state.monitor.wave);
        // Drops the oldest runs first, so the newest stays last, where isLastStepRun looks for it.
        while (state.monitor.stepRuns.size() > kStepRunsKept)
            state.monitor.stepRuns.removeFirst();
    }
    if (measured)
        state.formValues[routes::monitor].insert(QLatin1String(scope::key::stepChannel),
                                                 measured->channel);
    // Normally the capture has already ended, and this only clears the test flag and refreshes. If
    // the last wait ran out of time, it also stops the capture.
    end();
}

// The key a channel of this capture holds.
QString channelKey(const WorkbenchState& state, const WaveData& wave, int channel) {
    // A frame without its own keys is described by the current channel selection.
    const QString& key = wave.keys[size_t(channel)];
    return key.isEmpty() ? state.monitor.channels.value(channel) : key;
}

// Whether the capture on show is the last step test's run, whose earlier
// runs are drawn behind it.
bool isLastStepRun(const WorkbenchState& state, const WaveData& wave) {
    if (state.monitor.stepRuns.isEmpty() || wave.empty())
        return false;
    const WaveData& last = state.monitor.stepRuns.last();
    // Equal length and equal first and last times count as the same run. This works because the
    // newest run is stored unshifted, and comparing the sizes first ensures that the stored run
    // has a front and a back.
    return last.size() == wave.size() && last.times.front() == wave.times.front() &&
           last.times.back() == wave.times.back();
}

// Gathers what the plot needs to place each trace. Units follow the keys in the frame, so a kept
// or imported wave keeps its own units after the selection changes.
scopemap::Setup plotSetup(WorkbenchState& state, const WaveData& wave, ScopeView::Axes axes) {
    scopemap::Setup setup;
    setup.axes = axes;
    setup.hidden = state.monitor.hidden;
    setup.scales = state.monitor.scales;
    setup.offsets = state.monitor.offsets;
    for (int channel = 0; channel < WaveData::kChannels; ++channel)
        setup.units[size_t(channel)] = channelUnit(state, channelKey(state, wave, channel));
    return setup;
}

} // namespace scope
