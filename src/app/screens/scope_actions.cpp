/*
 * Captures by polling: a timer owned by the workbench state copies the controller's sample history
 * into the shared capture at a fixed period until a target size is reached, the connection drops
 * or the user stops it. The running flag, timer, channel keys and samples live in the state, so
 * the functions here keep nothing between calls. The same channel list and samples are turned into
 * wave file text, and a wave file read back replaces the capture and its channels.
 */
#include "app/screens/scope_actions.h"

#include "app/file_dialogs.h"
#include "app/screens/scope_painter.h"
#include "app/workbench_state.h"
#include "core/errors.h"
#include "files/wave_file.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace scope {

namespace {

QVariantMap store(const WorkbenchState& state) {
    return state.formValues.value(QLatin1String(kRoute));
}

// Stops the timer but leaves the object alive, because this also runs inside that timer's own
// timeout handler. startScope deletes it before the next capture.
void stopTimer(WorkbenchState& state) {
    if (state.scopeTimer)
        state.scopeTimer->stop();
    state.scopeRunning = false;
}

} // namespace

QList<DriveSample> shownSamples(const WorkbenchState& state) {
    return state.scopeSamples.isEmpty() ? state.controller()->samples() : state.scopeSamples;
}

int captureTarget(const WorkbenchState& state) {
    const QVariantMap values = store(state);
    qint64 target = kDefaultTarget;
    if (values.contains(QStringLiteral("smp_c_tb"))) {
        bool ok = false;
        // The text " 2000 " parses and is clamped to 1000 below, while "12.5" or an empty text
        // fails and leaves 500. The clamp works on 64 bits, so a huge number cannot overflow the
        // int.
        const qint64 number =
            values.value(QStringLiteral("smp_c_tb")).toString().trimmed().toLongLong(&ok, 10);
        if (ok)
            target = number;
    }
    return int(std::clamp<qint64>(target, kMinimumTarget, kMaximumTarget));
}

bool canStart(const WorkbenchState& state) {
    // Tested first so that a running capture can still be stopped after the connection or the
    // access to a channel is lost.
    if (state.scopeRunning)
        return true;
    DriveController* controller = state.controller();
    if (!controller->connected())
        return false;
    ObjectAccess& access = controller->access();
    return std::all_of(state.scopeChannels.cbegin(), state.scopeChannels.cend(),
                       [&access](const QString& key) { return access.canRead(key); });
}

void startScope(WorkbenchState& state) {
    if (state.scopeRunning) {
        stopTimer(state);
        state.refresh();
        return;
    }
    // Both checks come before the first change, so a start that throws leaves the earlier capture
    // and the running flag as they were.
    DriveController* controller = state.controller();
    if (!controller->connected())
        throw StateError(state.tr(QStringLiteral("COM is not connected"),
                                  QString::fromUtf8("드라이브 통신이 연결되지 않았습니다.")));
    for (const QString& key : state.scopeChannels)
        controller->access().require(key);

    controller->watch(state.scopeChannels);
    controller->clearScope();

    // Until the first tick the capture is empty, and shownSamples falls back to the controller's
    // history.
    state.scopeSamples.clear();
    state.scopeRunning = true;
    // Read once and captured by value below: a sample count edited during a run counts from the
    // next start.
    const int target = captureTarget(state);

    // A fresh timer for every capture, so no earlier capture's target lingers.
    delete state.scopeTimer;
    state.scopeTimer = new QTimer(&state);
    state.scopeTimer->setInterval(kCapturePeriodMs);
    QPointer<WorkbenchState> owner(&state);
    QObject::connect(state.scopeTimer, &QTimer::timeout, &state, [owner, target] {
        if (!owner)
            return;
        WorkbenchState& state = *owner;
        DriveController* controller = state.controller();
        // The copy replaces the previous one and is not trimmed, so samples arriving between two
        // ticks can take the capture past its target.
        state.scopeSamples = controller->samples();
        if (state.scopeSamples.size() >= target || !controller->connected())
            stopTimer(state);
        state.refresh();
    });
    state.scopeTimer->start();
    state.refresh();
}

QString waveText(const WorkbenchState& state, const QList<DriveSample>& samples) {
    QList<double> times;
    times.reserve(samples.size());
    for (const DriveSample& sample : samples)
        times.append(sample.time);
    QList<WaveChannel> channels;
    for (int channel = 0; channel < state.scopeChannels.size(); ++channel) {
        const QString& key = state.scopeChannels.at(channel);
        const std::optional<DriveParameter> object = state.parameter(key);
        const bool visible = !state.hiddenChannels.contains(channel);
        // An imported object this product lacks is written with the text kept at import, so
        // exporting it again does not lose it.
        if (!object && state.foreignChannels.contains(key))
            channels.append(WaveChannel(visible, state.foreignChannels.value(key)));
        else
            channels.append(WaveChannel::of(object ? &*object : nullptr, visible));
    }
    QList<QList<double>> rows;
    rows.reserve(samples.size());
    for (const DriveSample& sample : samples) {
        QList<double> row;
        row.reserve(state.scopeChannels.size());
        for (const QString& key : state.scopeChannels)
            row.append(sampleValue(sample, key));
        rows.append(row);
    }
    return ZarnWave(ZarnWave::periodOf(times), samples.size(), state.scopeChannels, channels, rows)
        .encode();
}

QCoro::Task<void> importWave(WorkbenchState& state, QWidget* parent) {
    const std::optional<QString> text = co_await openTextFile(*state.fileDialogs, parent);
    if (!text)
        co_return;
    // Parsing and the key checks finish before the state is touched, so a bad file leaves the
    // current capture in place.
    const ZarnWave wave = ZarnWave::parse(*text);

    QStringList keys;
    for (const WaveChannel& channel : wave.channels) {
        if (channel.object.size() < 6)
            throw RangeError(QStringLiteral("end"), 0, channel.object.size(), 6);
        keys.append(channel.object.left(6).toUpper());
    }
    QList<DriveSample> samples;
    samples.reserve(wave.samples.size());
    for (qsizetype i = 0; i < wave.samples.size(); ++i) {
        const QList<double>& row = wave.samples.at(i);
        DriveSample sample;
        // Values are rounded to whole numbers, so 12.5 is stored as 13. A row shorter than the
        // channel list leaves its last channels without a value.
        for (qsizetype channel = 0; channel < keys.size() && channel < row.size(); ++channel)
            sample.values.insert(keys.at(channel), std::llround(row.at(channel)));
        sample.time = double(wave.samplePeriod) * ZarnWave::kTick * double(i);
        sample.velocity = double(sample.values.value(QStringLiteral("606C00")));
        sample.position = double(sample.values.value(QStringLiteral("606300")));
        sample.current = double(sample.values.value(QStringLiteral("607800")));
        samples.append(sample);
    }

    state.scopeSamples = samples;
    // A file with fewer than four channels leaves the remaining ones with their present object and
    // visibility.
    for (qsizetype channel = 0; channel < keys.size() && channel < 4; ++channel) {
        // The file's object, whether or not this product has it: its samples
        // are stored under that key, and only it names them truly.
        const QString& key = keys.at(channel);
        state.scopeChannels[channel] = key;
        if (!state.parameter(key))
            state.foreignChannels.insert(key, wave.channels.at(channel).object);
        if (wave.channels.at(channel).visible)
            state.hiddenChannels.remove(int(channel));
        else
            state.hiddenChannels.insert(int(channel));
    }
    state.notify(
        QString::number(samples.size()) + QLatin1Char(' ') +
        state.tr(QStringLiteral("samples imported"), QString::fromUtf8("개 샘플을 불러왔습니다.")));
}

std::optional<double> cursor(const WorkbenchState& state) {
    const QVariantMap values = store(state);
    if (!values.value(QStringLiteral("X1")).toBool() &&
        !values.value(QStringLiteral("X2")).toBool())
        return std::nullopt;
    // A cursor switched on but not yet placed stands in the middle.
    return std::clamp(values.value(QStringLiteral("cursorX"), 0.5).toDouble(), 0.0, 1.0);
}

} // namespace scope
