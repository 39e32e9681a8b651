// read and watch: values raw, in hexadecimal or through the unit formulas,
// as text, CSV or JSON, and the watch's recording.
#include "cli/cli_runner.h"
#include "cli/cli_runner_parts.h"
#include "core/file_io.h"

#include "catalog/unit_conversion.h"
#include "core/errors.h"
#include "core/text_file.h"
#include "files/wave_file.h"

#include <QTimer>

#include <cmath>

using namespace cli;

QCoro::Task<void> CliRunner::_read() {
    // A typing mistake in the last key should not cost a drive round trip for
    // every key before it.
    QList<DriveParameter> objects;
    for (const QString& key : std::as_const(m_options.arguments))
        objects.append(m_controller.access().require(key));
    if (m_options.units)
        co_await _readUnitReferences(objects);
    std::optional<RecordPrinter> printer;
    if (m_options.format != OutputFormat::text)
        printer.emplace(m_out, m_options.format);
    // A refused object is named and skipped: the others are still read, and
    // the command fails at the end.
    qsizetype refused = 0;
    for (const DriveParameter& object : std::as_const(objects)) {
        co_await _checkpoint();
        qint64 value = 0;
        try {
            value = co_await m_controller.readParameter(object);
        } catch (const DriveAbortError& error) {
            ++refused;
            m_err << object.key() << ": " << textfile::quoted(errorText(error), 4096) << Qt::endl;
            continue;
        }
        const ShownValue shown = _shown(object, double(value));
        if (printer) {
            Record record{{QStringLiteral("key"), object.key()},
                          {QStringLiteral("value"), shown.value}};
            if (m_options.units)
                record.append({QStringLiteral("unit"),
                               shown.unit.isEmpty() ? QJsonValue() : QJsonValue(shown.unit)});
            printer->print(record);
        } else {
            m_out << object.key() << " = " << shown.text
                  << (shown.unit.isEmpty() ? QString() : QLatin1Char(' ') + shown.unit) << Qt::endl;
        }
    }
    if (refused > 0)
        throw StateError(QStringLiteral("%1 of %2 objects refused by the drive")
                             .arg(refused)
                             .arg(objects.size()));
}

QString CliRunner::_unitOf(const std::optional<DriveParameter>& object) const {
    if (!m_options.units || !object)
        return QString();
    return UnitConversion::readUnit(*object).value_or(QString());
}

CliRunner::ShownValue CliRunner::_shown(const std::optional<DriveParameter>& object,
                                        double raw) const {
    if (const QString unit = _unitOf(object); !unit.isEmpty()) {
        const UnitConversion::Shown value = UnitConversion::shown(
            *UnitConversion::formula(*object, unit, false), m_controller.values(), raw);
        return {value.value, value.text, unit};
    }
    const qint64 whole = qint64(std::llround(raw));
    if (m_options.hex && object) {
        // The raw bits as the drive holds them: a negative value of a signed
        // object shows in its two's complement, as wide as the object.
        const int width = object->bitWidth();
        const quint64 mask = width >= 64 ? ~quint64(0) : (quint64(1) << width) - 1;
        const QString text = QStringLiteral("0x") +
                             QStringLiteral("%1")
                                 .arg(quint64(whole) & mask, (width + 3) / 4, 16, QLatin1Char('0'))
                                 .toUpper();
        return {text, text, QString()};
    }
    return {whole, QString::number(whole), QString()};
}

QCoro::Task<void> CliRunner::_readUnitReferences(QList<DriveParameter> objects) {
    QStringList references;
    for (const DriveParameter& object : std::as_const(objects)) {
        const QString unit = _unitOf(object);
        if (unit.isEmpty())
            continue;
        for (const QString& key :
             UnitConversion::dependencies(*UnitConversion::formula(object, unit, false))) {
            if (references.contains(key))
                continue;
            // Known before the first read: the conversion could never be made.
            if (const auto reason = refusal(m_controller.access(), key, false))
                throw StateError(QStringLiteral("Read %1 before converting units (%2 of %3: %4)")
                                     .arg(key, unit, object.key(), *reason));
            references.append(key);
        }
    }
    for (const QString& key : std::as_const(references)) {
        co_await _checkpoint();
        co_await m_controller.readParameter(*m_controller.parameter(key));
    }
}

void CliRunner::_printSample(const QList<WatchColumn>& columns, RecordPrinter* printer) {
    const DriveSample& sample = m_controller.samples().last();
    Record record;
    for (const WatchColumn& column : columns) {
        QJsonValue value;
        QString text;
        if (column.name == QLatin1String("time")) {
            text = QString::number(sample.time, 'f', 3);
            value = text.toDouble();
        } else if (column.name == QLatin1String("enabled")) {
            value = m_controller.enabled() ? 1 : 0;
            text = QString::number(value.toInt());
        } else if (column.name == QLatin1String("mode")) {
            value = m_controller.mode();
            text = QString::number(m_controller.mode());
        } else {
            const bool fault = column.name == QLatin1String("fault");
            const double raw =
                fault ? double(m_controller.faultCode()) : sampleValue(sample, column.key);
            // The fault is a code, not a quantity: it has no unit to show.
            const ShownValue shown =
                _shown(fault && m_options.units ? std::nullopt : column.object, raw);
            value = shown.value;
            text = shown.text;
        }
        record.append({column.name, value});
        if (!printer)
            m_out << (record.size() > 1 ? " " : "") << text;
    }
    if (printer)
        printer->print(record);
    else
        m_out << Qt::endl;
}

namespace {
// Three failed poll cycles (each costs the link's 2 s time-out) without a
// sample: the drive is gone as far as a script is concerned.
constexpr std::chrono::milliseconds kWatchStall{6000};
// A recording is saved whole this often while the watch runs, so that a
// killed run or a lost machine leaves every sample but the last second.
constexpr std::chrono::milliseconds kRecordingSavePeriod{1000};
// The waveform monitor's channels, which fill a recording's free channels.
const QStringList kScopeChannels = {QStringLiteral("606C00"), QStringLiteral("606300"),
                                    QStringLiteral("607800"), QStringLiteral("60FF00")};
} // namespace

QCoro::Task<void> CliRunner::_watch() {
    QStringList keys;
    QList<DriveParameter> objects;
    for (const QString& key : std::as_const(m_options.arguments)) {
        const DriveParameter object = m_controller.access().require(key);
        if (keys.contains(object.key()))
            continue;
        keys.append(object.key());
        objects.append(object);
    }
    QList<WatchColumn> columns{{QStringLiteral("time"), std::nullopt, QString()},
                               {QStringLiteral("enabled"), std::nullopt, QString()},
                               {QStringLiteral("mode"), std::nullopt, QString()}};
    const std::pair<const char*, const char*> fixed[] = {
        {"position", "606300"}, {"velocity", "606C00"}, {"current", "607800"}, {"fault", "603F00"}};
    for (const auto& [name, key] : fixed)
        columns.append(
            {QLatin1String(name), m_controller.parameter(QLatin1String(key)), QLatin1String(key)});
    for (const DriveParameter& object : std::as_const(objects))
        columns.append({object.key(), object, object.key()});
    QList<DriveParameter> converted;
    for (WatchColumn& column : columns) {
        if (column.name == QLatin1String("fault"))
            continue;
        if (const QString unit = _unitOf(column.object); !unit.isEmpty()) {
            converted.append(*column.object);
            column.name += QLatin1Char('[') + unit + QLatin1Char(']');
        }
    }

    // The recording's channels: the chosen objects, then the monitor's own
    // channels for the rest.
    QStringList channelKeys;
    QList<WaveChannel> channels;
    std::optional<fileio::FileReplacement> recording;
    if (!m_options.record.isEmpty()) {
        for (const QString& key : std::as_const(keys)) {
            const std::optional<DriveParameter> object = m_controller.parameter(key);
            channelKeys.append(key);
            channels.append(WaveChannel::of(&*object, true));
        }
        for (const QString& key : kScopeChannels) {
            if (channelKeys.size() == 4)
                break;
            if (channelKeys.contains(key))
                continue;
            const std::optional<DriveParameter> object =
                m_controller.access().canRead(key) ? m_controller.parameter(key) : std::nullopt;
            channelKeys.append(key);
            // Shown when they are all there is, so that a plain recording
            // imports as the monitor's own capture would.
            channels.append(WaveChannel::of(object ? &*object : nullptr, keys.isEmpty()));
        }
        // Opened before the first sample, so that an unwritable place fails
        // before the watch begins; the file appears with the first second's
        // samples and is saved again each second.
        recording.emplace(m_options.record);
    }
    if (m_options.units)
        co_await _readUnitReferences(converted);

    QStringList polled = keys;
    for (const QString& key : std::as_const(channelKeys)) {
        if (!polled.contains(key) && m_controller.access().canRead(key))
            polled.append(key);
    }
    m_controller.watch(polled);

    std::optional<RecordPrinter> printer;
    if (m_options.format != OutputFormat::text)
        printer.emplace(m_out, m_options.format);
    else if (!converted.isEmpty()) {
        QStringList names;
        for (const WatchColumn& column : std::as_const(columns))
            names.append(column.name);
        m_out << "# " << names.join(QLatin1Char(' ')) << Qt::endl;
    }
    QList<double> times;
    QList<QList<double>> rows;

    // A new sample shows as a longer history or, once the history is full, a
    // newer last entry; every sample is followed by one change notification.
    auto lastSeen = [this] {
        const QList<DriveSample>& samples = m_controller.samples();
        return std::pair<qsizetype, double>(samples.size(),
                                            samples.isEmpty() ? -1.0 : samples.last().time);
    };
    std::pair<qsizetype, double> seen = lastSeen();
    qint64 printed = 0;
    const Completion<void> end = m_watchEnd.emplace();
    // The controller ends a cycle quietly when the drive stops answering, so
    // without a watchdog a script would wait for its samples for ever.
    QTimer stalled;
    stalled.setSingleShot(true);
    stalled.setInterval(kWatchStall);
    connect(&stalled, &QTimer::timeout, this, [this] {
        m_watchEnd->fail(TimeoutError(QStringLiteral("No new sample from the drive for %1 s")
                                          .arg(kWatchStall.count() / 1000)));
    });
    stalled.start();
    const QMetaObject::Connection subscription =
        connect(&m_controller, &DriveController::changed, this, [&] {
            if (end.isDone())
                return;
            const auto now = lastSeen();
            if (now == seen || now.first == 0)
                return;
            seen = now;
            stalled.start();
            try {
                _printSample(columns, printer ? &*printer : nullptr);
            } catch (...) {
                m_watchEnd->fail(std::current_exception());
                return;
            }
            if (recording) {
                const DriveSample& sample = m_controller.samples().last();
                times.append(sample.time);
                QList<double> row;
                for (const QString& key : std::as_const(channelKeys))
                    row.append(sampleValue(sample, key));
                rows.append(row);
            }
            ++printed;
            if (m_options.count && printed >= *m_options.count)
                m_watchEnd->complete();
        });
    // The recording as it stands, saved whole through the one save path: a
    // file that is there is always a complete wave file.
    auto recordingBytes = [&] {
        return ZarnWave(ZarnWave::periodOf(times), rows.size(), channelKeys, channels, rows)
            .encode()
            .toUtf8();
    };
    qsizetype saved = 0;
    QTimer saving;
    saving.setInterval(kRecordingSavePeriod);
    if (recording) {
        connect(&saving, &QTimer::timeout, this, [&] {
            if (end.isDone() || rows.size() == saved)
                return;
            try {
                fileio::FileReplacement interim(m_options.record);
                interim.write(recordingBytes());
                interim.commit();
                saved = rows.size();
            } catch (...) {
                m_watchEnd->fail(std::current_exception());
            }
        });
        saving.start();
    }
    std::exception_ptr failure;
    try {
        co_await end.wait();
    } catch (...) {
        failure = std::current_exception();
    }
    stalled.stop();
    saving.stop();
    QObject::disconnect(subscription);
    m_watchEnd.reset();
    // What was recorded is kept even when the drive fell silent: that is
    // when a recording is wanted most.
    if (recording) {
        const QByteArray bytes = recordingBytes();
        try {
            recording->write(bytes);
            recording->commit();
            m_err << "watch: " << counted(rows.size(), "sample", "samples") << " saved to "
                  << m_options.record << Qt::endl;
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}
