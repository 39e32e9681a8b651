#include "cli/cli_runner.h"

#include "cli/progress_bar.h"

#include "app/asset_location.h"
#include "app/version.h"
#include "catalog/alarm_dictionary.h"
#include "catalog/unit_conversion.h"
#include "core/async.h"
#include "core/errors.h"
#include "core/field_text.h"
#include "core/text_file.h"
#include "files/parameter_files.h"
#include "files/wave_file.h"
#include "firmware/serial_firmware_transport.h"
#include "link/serial_transport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

#include <cmath>

#include <qcoro/qcorotimer.h>

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

// The words of an error without the kind in front ("Bad state: "): the
// reason a row was skipped, or what went wrong opening a port.
QString reasonText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const MolvaneError& ours) {
        return ours.message();
    } catch (...) {
        return errorText(error);
    }
}

// The reason the product cannot read (or write) the object, or nothing when it can.
std::optional<QString> refusal(const ObjectAccess& access, const QString& key, bool write) {
    try {
        access.require(key, write);
        return std::nullopt;
    } catch (...) {
        return reasonText(std::current_exception());
    }
}

// Names the port in a failure to open it: the system's reason alone ("No such
// file or directory") leaves a script's log guessing which device was meant.
[[noreturn]] void rethrowNamingPort(const std::exception_ptr& failure, const QString& port) {
    const QString reason = reasonText(failure);
    if (reason.contains(port))
        std::rethrow_exception(failure);
    int code = 0;
    try {
        std::rethrow_exception(failure);
    } catch (const SerialError& serial) {
        code = serial.code();
    } catch (...) {
    }
    throw SerialError(code, QStringLiteral("Could not open %1: %2").arg(port, reason));
}

QString counted(qsizetype count, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

} // namespace

CliRunner::CliRunner(QStringList arguments, QString programFolder, QTextStream& out,
                     QTextStream& err, bool errIsTerminal)
    : m_arguments(std::move(arguments)), m_programFolder(std::move(programFolder)), m_out(out),
      m_err(err), m_errIsTerminal(errIsTerminal) {}

QCoro::Task<int> CliRunner::run() {
    try {
        m_options = parseCommandLine(m_arguments);
    } catch (const UsageError& error) {
        m_err << "molvane-cli: " << error.message() << '\n'
              << usageText(error.command()) << "Try \"molvane-cli --help\" for more information."
              << Qt::endl;
        co_return usageError;
    }
    if (m_options.help) {
        m_out << (m_options.command.isEmpty() ? programHelp() : commandHelp(m_options.command))
              << Qt::flush;
        co_return success;
    }
    if (m_options.version) {
        m_out << "molvane-cli " << molvaneVersion() << Qt::endl;
        co_return success;
    }
    if (m_options.verbose)
        connect(&m_controller, &DriveController::logged, this, &CliRunner::_note);

    std::exception_ptr failure;
    try {
        co_await _execute();
    } catch (...) {
        failure = std::current_exception();
    }
    if (m_linkClosed)
        co_await m_linkClosed->wait();
    // A command that failed half-way still closes the link the proper way.
    if (m_controller.connected())
        co_await m_controller.disconnect();
    if (m_aborted) {
        // The exit status tells the signal; the error the abort caused
        // ("Disconnected") would only mislead.
        m_err << "Interrupted" << Qt::endl;
        co_return ExitStatus::failure;
    }
    if (!failure)
        co_return success;
    try {
        std::rethrow_exception(failure);
    } catch (const UsageError& error) {
        // Some command lines can only be judged once the catalog is loaded.
        m_err << "molvane-cli: " << error.message() << '\n'
              << usageText(error.command()) << "Try \"molvane-cli --help\" for more information."
              << Qt::endl;
        co_return usageError;
    } catch (...) {
        m_err << errorText(failure) << Qt::endl;
        co_return ExitStatus::failure;
    }
}

QCoro::Task<void> CliRunner::_execute() {
    const QString& command = m_options.command;
    if (command == QLatin1String("ports")) {
        _ports();
        co_return;
    }
    // The bootloader knows nothing of objects: a transfer needs no catalog.
    if (command == QLatin1String("flash")) {
        co_await _flash();
        co_return;
    }
    _loadCatalog();
    // The dictionaries are the catalog's: no drive needed.
    if (command == QLatin1String("objects")) {
        _objects();
        co_return;
    }
    if (command == QLatin1String("alarms")) {
        _alarms();
        co_return;
    }
    co_await _connect();
    if (command == QLatin1String("read"))
        co_await _read();
    else if (command == QLatin1String("write"))
        co_await _write();
    else if (command == QLatin1String("watch"))
        co_await _watch();
    else if (command == QLatin1String("command"))
        co_await _command();
    else if (command == QLatin1String("export"))
        co_await _export();
    else if (command == QLatin1String("import"))
        co_await _import();
    else if (command == QLatin1String("alarm"))
        co_await _alarm();
    else if (command == QLatin1String("verify"))
        co_await _verify();
}

void CliRunner::_loadCatalog() {
    const QString path = m_options.catalog.isEmpty()
                             ? QDir(locateDataFolder(m_programFolder))
                                   .filePath(QStringLiteral("assets/data/catalog.json"))
                             : m_options.catalog;
    m_controller.loadCatalog(textfile::decodeUtf8(readFile(path)));
    // A kind the catalog lacks is a mistake on the command line, not in the catalog.
    if (!m_controller.products().contains(m_options.product))
        throw UsageError(
            QStringLiteral("unknown --product \"%1\"; the catalog has %2")
                .arg(m_options.product, m_controller.products().keys().join(QStringLiteral(", "))),
            m_options.command);
    if (m_options.product != m_controller.productKind())
        m_controller.selectProduct(m_options.product);
}

QCoro::Task<void> CliRunner::_connect() {
    if (m_options.simulator) {
        m_controller.connectSimulator();
        co_return;
    }
    // The command line has checked the drive ID, so opening the port is all
    // that can go wrong here.
    std::exception_ptr failure;
    try {
        co_await m_controller.connectSerial(m_options.port, int(m_options.baud),
                                            int(m_options.nodeId));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        rethrowNamingPort(failure, m_options.port);
}

void CliRunner::_note(const QString& text) {
    m_err << text << Qt::endl;
}

void CliRunner::_ports() {
    for (const QString& name : ZarnSerialTransport::availablePorts())
        m_out << name << '\n';
    m_out << Qt::flush;
}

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
    for (const DriveParameter& object : std::as_const(objects)) {
        co_await _checkpoint();
        const qint64 value = co_await m_controller.readParameter(object);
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
}

QCoro::Task<void> CliRunner::_write() {
    QList<std::pair<QString, qint64>> entries;
    for (const auto& [key, value] : std::as_const(m_options.writes))
        entries.append({key.toUpper(), value});
    co_await m_controller.writeParameters(entries);
    if (m_options.verify)
        co_await _verifyWritten(entries);
}

QCoro::Task<void> CliRunner::_verifyWritten(QList<std::pair<QString, qint64>> entries) {
    // A key written twice is compared with its last value.
    QList<std::pair<QString, qint64>> last;
    for (const auto& entry : std::as_const(entries)) {
        auto same = std::find_if(last.begin(), last.end(), [&entry](const auto& other) {
            return other.first == entry.first;
        });
        if (same != last.end())
            same->second = entry.second;
        else
            last.append(entry);
    }
    qsizetype differ = 0;
    for (const auto& [key, written] : std::as_const(last)) {
        co_await _checkpoint();
        const qint64 read = co_await m_controller.readParameter(*m_controller.parameter(key));
        if (read != written) {
            m_err << "Read back " << key << " = " << read << ", written " << written << Qt::endl;
            ++differ;
        }
    }
    if (differ > 0)
        throw StateError(QStringLiteral("%1 read back differently")
                             .arg(counted(differ, "written object", "written objects")));
}

QString CliRunner::_unitOf(const std::optional<DriveParameter>& object) const {
    if (!m_options.units || !object)
        return QString();
    return UnitConversion::readUnit(*object).value_or(QString());
}

CliRunner::ShownValue CliRunner::_shown(const std::optional<DriveParameter>& object,
                                        double raw) const {
    if (const QString unit = _unitOf(object); !unit.isEmpty()) {
        const double value = UnitConversion::evaluate(
            *UnitConversion::formula(*object, unit, false), m_controller.values(), raw);
        return {value, numberText(value), unit};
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
    std::optional<QSaveFile> recording;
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
        // before the watch begins; the file itself only appears at commit.
        recording.emplace(m_options.record);
        if (!recording->open(QIODevice::WriteOnly))
            throw FileError(QStringLiteral("Cannot write %1: %2")
                                .arg(m_options.record, recording->errorString()));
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
    std::exception_ptr failure;
    try {
        co_await end.wait();
    } catch (...) {
        failure = std::current_exception();
    }
    stalled.stop();
    QObject::disconnect(subscription);
    m_watchEnd.reset();
    // What was recorded is kept even when the drive fell silent: that is
    // when a recording is wanted most.
    if (recording) {
        const QByteArray bytes =
            ZarnWave(ZarnWave::periodOf(times), rows.size(), channelKeys, channels, rows)
                .encode()
                .toUtf8();
        if (recording->write(bytes) != bytes.size() || !recording->commit()) {
            if (!failure)
                failure = std::make_exception_ptr(
                    FileError(QStringLiteral("Cannot write %1: %2")
                                  .arg(m_options.record, recording->errorString())));
        } else {
            m_err << "watch: " << counted(rows.size(), "sample", "samples") << " saved to "
                  << m_options.record << Qt::endl;
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

bool CliRunner::stop() {
    if (m_watchEnd) {
        m_watchEnd->complete();
        return true;
    }
    if (m_updater && m_updater->running()) {
        m_updater->cancel();
        return true;
    }
    return false;
}

void CliRunner::abort() {
    if (m_aborted)
        return;
    m_aborted = true;
    if (m_controller.connected()) {
        m_linkClosed.emplace();
        _closeLink();
    }
}

QCoro::Task<void> CliRunner::_closeLink() {
    try {
        co_await m_controller.disconnect();
    } catch (...) {
        // Closing reports nothing worth more than the interruption itself.
    }
    m_linkClosed->complete();
}

QCoro::Task<void> CliRunner::_checkpoint() {
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (m_aborted)
        throw StateError(QStringLiteral("Interrupted"));
}

QCoro::Task<void> CliRunner::_command() {
    const QString& name = m_options.arguments.first();
    if (name == QLatin1String("save"))
        co_await m_controller.saveToEeprom();
    else if (name == QLatin1String("save-motor"))
        co_await m_controller.saveMotorParameters();
    else if (name == QLatin1String("save-control"))
        co_await m_controller.saveControlParameters();
    else if (name == QLatin1String("init-control"))
        co_await m_controller.initializeControl();
    else if (name == QLatin1String("reboot"))
        co_await m_controller.reboot();
    else if (name == QLatin1String("reset-fault"))
        co_await m_controller.resetFault();
    else if (name == QLatin1String("disable"))
        co_await m_controller.disable();
}

QCoro::Task<void> CliRunner::_export() {
    const QString listPath = m_options.arguments.at(0);
    const QString outPath = m_options.arguments.at(1);
    qsizetype read = 0;
    std::optional<qsizetype> listed; // known once the list is checked
    qsizetype skipped = 0;
    bool saved = false;
    // Printed however the export ends, so that a log shows how far it got.
    auto summary = [&] {
        if (!listed)
            m_err << "export: nothing read, " << outPath << " not written" << Qt::endl;
        else
            m_err << "export: " << read << " of " << counted(*listed, "object", "objects")
                  << " read, " << skipped << " skipped, "
                  << (saved ? QStringLiteral("saved ") + outPath : outPath + " not written")
                  << Qt::endl;
    };
    std::exception_ptr failure;
    try {
        const QList<ObjectMapping> mappings =
            ParameterCatalog::parseOparam(textfile::decodeUtf8(readFile(listPath)));
        QStringList keys;
        for (const ObjectMapping& mapping : mappings) {
            const QString key = DriveParameter::makeKey(mapping.index, mapping.subIndex);
            if (const auto reason = refusal(m_controller.access(), key, false)) {
                m_err << "Skipped " << key << ": " << *reason << Qt::endl;
                ++skipped;
            } else {
                keys.append(key);
            }
        }
        listed = keys.size();
        // A backup missing objects must not look like a complete one.
        if (!m_options.allowSkip && skipped > 0)
            throw StateError(QStringLiteral("%1 skipped; nothing was saved (give --allow-skip to "
                                            "save the others)")
                                 .arg(counted(skipped, "listed object", "listed objects")));
        if (!m_options.allowSkip && keys.isEmpty())
            throw StateError(QStringLiteral("%1 lists no object; nothing was saved").arg(listPath));

        // Opened before the reads so that an unwritable place fails before the
        // drive is asked anything; the file itself only appears at commit.
        QSaveFile file(outPath);
        if (!file.open(QIODevice::WriteOnly))
            throw FileError(QStringLiteral("Cannot write %1: %2").arg(outPath, file.errorString()));

        QList<ImportedParameter> records;
        for (const QString& key : std::as_const(keys)) {
            co_await _checkpoint();
            const DriveParameter object = *m_controller.parameter(key);
            const qint64 value = co_await m_controller.readParameter(object);
            ++read;
            const QString width =
                QStringLiteral("%1").arg(object.bitWidth(), 2, 16, QLatin1Char('0')).toUpper();
            records.append({object.key() + width, QString::number(value), true});
        }

        const QByteArray bytes = ImportedParameter::encode(records).toUtf8();
        if (file.write(bytes) != bytes.size() || !file.commit())
            throw FileError(QStringLiteral("Cannot write %1: %2").arg(outPath, file.errorString()));
        saved = true;
    } catch (...) {
        failure = std::current_exception();
    }
    summary();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> CliRunner::_import() {
    const QString path = m_options.arguments.at(0);
    qsizetype written = 0;
    std::optional<qsizetype> toWrite; // known once the list is checked
    qsizetype skipped = 0;
    qsizetype disabled = 0;
    // Printed however the import ends: a script's log then shows whether the
    // drive was changed at all, and how far.
    auto summary = [&] {
        if (!toWrite)
            m_err << "import: nothing written" << Qt::endl;
        else
            m_err << "import: " << written << " of " << counted(*toWrite, "object", "objects")
                  << " written, " << skipped << " skipped, " << disabled << " disabled" << Qt::endl;
    };
    std::exception_ptr failure;
    try {
        const QList<ImportedParameter> rows =
            ImportedParameter::parse(textfile::decodeUtf8(readFile(path)));

        // The order of first appearance, with the last value given for each
        // key: a key listed twice is written once.
        QList<std::pair<QString, qint64>> entries;
        for (const ImportedParameter& row : rows) {
            // The list's own choice, not a failure.
            if (!row.enabled) {
                ++disabled;
                continue;
            }
            const QString key = row.identifier.left(6);
            if (const auto reason = refusal(m_controller.access(), key, true)) {
                m_err << "Skipped " << key << ": " << *reason << Qt::endl;
                ++skipped;
                continue;
            }
            const std::optional<qint64> value = fieldtext::readInteger(row.value);
            if (!value)
                throw FormatError(
                    QStringLiteral("Invalid .iparam value: %1,%2").arg(row.identifier, row.value));
            auto same = std::find_if(entries.begin(), entries.end(),
                                     [&key](const auto& entry) { return entry.first == key; });
            if (same != entries.end())
                same->second = *value;
            else
                entries.append({key, *value});
        }
        // Every value is checked before the first write, as the controller's
        // own list write does; the writes then go one by one so that a failure
        // half-way can say how many reached the drive.
        for (const std::pair<QString, qint64>& entry : std::as_const(entries))
            m_controller.access().requireWrite(entry.first, entry.second);
        toWrite = entries.size();

        // `import list && command save` must not store a list that only
        // partly arrived.
        if (!m_options.allowSkip && skipped > 0)
            throw StateError(
                QStringLiteral(
                    "%1 skipped; nothing was written (give --allow-skip to write the others)")
                    .arg(counted(skipped, "enabled row", "enabled rows")));
        if (!m_options.allowSkip && entries.isEmpty())
            throw StateError(
                QStringLiteral("%1 has no enabled row; nothing was written").arg(path));

        for (const std::pair<QString, qint64>& entry : std::as_const(entries)) {
            co_await _checkpoint();
            // A braced list inside co_await trips g++ 12: build it first.
            const QList<std::pair<QString, qint64>> one{entry};
            co_await m_controller.writeParameters(one);
            ++written;
        }
        if (m_options.verify)
            co_await _verifyWritten(entries);
    } catch (...) {
        failure = std::current_exception();
    }
    summary();
    if (failure)
        std::rethrow_exception(failure);
}

void CliRunner::_showProgress(const FirmwareProgress& progress) {
    const QString step = firmwareUpdateStateName(progress.state());
    if (m_errIsTerminal) {
        m_err << progressLine(step, progress.bytesSent(), progress.bytesTotal()) << Qt::flush;
        m_barShown = true;
    } else if (m_options.verbose && progress.state() != m_shownState) {
        // Without a terminal to redraw on, one line per step is enough.
        m_err << step << ' ' << progress.bytesSent() << '/' << progress.bytesTotal() << Qt::endl;
    }
    m_shownState = progress.state();
}

QCoro::Task<void> CliRunner::_flash() {
    const QString path = m_options.arguments.first();
    // Judged by its size before a byte is read: a mistyped path to a huge
    // file, or to a device that never ends, must not be pulled into memory.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        throw FileError(QStringLiteral("Cannot read %1: not a regular file").arg(path));
    if (info.exists() && (info.size() < 1 || info.size() > FirmwareImage::maximumSize))
        throw InvalidArgumentError(QStringLiteral("Firmware must contain 1–99,999,999 bytes."));
    const FirmwareImage image(readFile(path), path);
    SerialFirmwareTransport transport;
    try {
        transport.open(m_options.port, int(m_options.baud));
    } catch (...) {
        rethrowNamingPort(std::current_exception(), m_options.port);
    }
    ZarnFirmwareUpdater updater([this](const FirmwareProgress& p) { _showProgress(p); }, transport);
    m_updater = &updater;
    std::exception_ptr failure;
    try {
        co_await updater.flash(image);
    } catch (...) {
        failure = std::current_exception();
    }
    m_updater = nullptr;
    transport.close();
    if (m_barShown) {
        m_err << Qt::endl;
        m_barShown = false;
    }
    if (failure)
        std::rethrow_exception(failure);
}

namespace {

// The columns a text takes on a terminal: Hangul and the other wide East
// Asian characters take two.
qsizetype displayWidth(const QString& text) {
    qsizetype width = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
                          (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
                          (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                          (u >= 0xFFE0 && u <= 0xFFE6);
        width += wide ? 2 : 1;
    }
    return width;
}

// Lines of cells, each column but the last padded to its widest cell, so
// that the columns line up on a terminal in either language.
QString alignedLines(const QList<QStringList>& lines) {
    QList<qsizetype> widths;
    for (const QStringList& cells : lines) {
        for (qsizetype i = 0; i < cells.size(); ++i) {
            if (widths.size() <= i)
                widths.append(0);
            widths[i] = std::max(widths[i], displayWidth(cells[i]));
        }
    }
    QString text;
    for (const QStringList& cells : lines) {
        QString line;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            line += cells[i];
            if (i + 1 < cells.size())
                line += QString(widths[i] + 2 - displayWidth(cells[i]), QLatin1Char(' '));
        }
        // A last column left empty leaves only padding behind.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        text += line + QLatin1Char('\n');
    }
    return text;
}

} // namespace

void CliRunner::_objects() {
    const QString search = m_options.arguments.join(QLatin1Char(' '));
    std::optional<RecordPrinter> printer;
    if (m_options.format != OutputFormat::text)
        printer.emplace(m_out, m_options.format);
    QList<QStringList> lines;
    for (const DriveParameter& object : m_controller.objects()) {
        if (!object.matchesSearch(search))
            continue;
        const QString name = object.label(m_options.korean);
        if (printer) {
            const bool numeric = object.numeric();
            printer->print(
                {{QStringLiteral("key"), object.key()},
                 {QStringLiteral("name"), name},
                 {QStringLiteral("type"), object.type()},
                 {QStringLiteral("access"), object.access()},
                 {QStringLiteral("minimum"), numeric ? QJsonValue(object.minimum()) : QJsonValue()},
                 {QStringLiteral("maximum"), numeric ? QJsonValue(object.maximum()) : QJsonValue()},
                 {QStringLiteral("unitFormula"), object.unitFormula()}});
            continue;
        }
        QStringList formula;
        for (const QString& line : object.unitFormula().split(QLatin1Char('\n'))) {
            if (!line.trimmed().isEmpty())
                formula.append(line.trimmed());
        }
        lines.append({object.key(), object.access(), object.type(),
                      object.numeric()
                          ? QStringLiteral("%1 … %2").arg(object.minimum()).arg(object.maximum())
                          : QStringLiteral("—"),
                      name, formula.join(QStringLiteral("; "))});
    }
    m_out << alignedLines(lines) << Qt::flush;
}

void CliRunner::_alarms() {
    const AlarmDictionary dictionary = AlarmDictionary::fromProduct(m_controller.productSpec());
    const bool korean = m_options.korean;
    std::optional<RecordPrinter> printer;
    if (m_options.format != OutputFormat::text)
        printer.emplace(m_out, m_options.format);
    QList<QStringList> lines;
    for (const int row : dictionary.matchingRows(m_options.arguments.join(QLatin1Char(' ')))) {
        const QString code = dictionary.text(row, AlarmDictionary::code);
        const QString name = dictionary.text(row, AlarmDictionary::nameEnglish, korean);
        const QString reset = dictionary.text(row, AlarmDictionary::resetEnglish, korean);
        if (printer)
            printer->print({{QStringLiteral("code"), code},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("cause"),
                             dictionary.text(row, AlarmDictionary::causeEnglish, korean)},
                            {QStringLiteral("remedy"),
                             dictionary.text(row, AlarmDictionary::remedyEnglish, korean)},
                            {QStringLiteral("resettable"), reset}});
        else
            lines.append({code, name, QLatin1Char('[') + reset + QLatin1Char(']')});
    }
    m_out << alignedLines(lines) << Qt::flush;
}

QCoro::Task<void> CliRunner::_alarm() {
    const DriveParameter object = m_controller.access().require(QStringLiteral("603F00"));
    const qint64 code = co_await m_controller.readParameter(object);
    const AlarmDictionary dictionary = AlarmDictionary::fromProduct(m_controller.productSpec());
    const bool korean = m_options.korean;
    auto tr = [korean](const char* english, const char* hangul) {
        return korean ? QString::fromUtf8(hangul) : QString::fromUtf8(english);
    };
    const int row = code == 0 ? -1 : dictionary.rowOfCode(code);
    const QString codeText =
        row >= 0 ? dictionary.text(row, AlarmDictionary::code)
                 : QStringLiteral("0x") +
                       QStringLiteral("%1").arg(code, 4, 16, QLatin1Char('0')).toUpper();
    // The labels are the alarm screen's own.
    m_out << tr("Code", "알람 코드") << ": " << codeText << '\n';
    if (code == 0) {
        m_out << tr("No alarm", "알람 없음") << Qt::endl;
        co_return;
    }
    if (row < 0) {
        m_out << tr("Not in the alarm dictionary", "알람 사전에 없는 코드") << Qt::endl;
        co_return;
    }
    m_out << tr("Error Name", "알람 내용") << ": "
          << dictionary.text(row, AlarmDictionary::nameEnglish, korean) << '\n'
          << tr("Error Cause", "발생 원인") << ": "
          << dictionary.text(row, AlarmDictionary::causeEnglish, korean) << '\n'
          << tr("Solution", "조치 방법") << ": "
          << dictionary.text(row, AlarmDictionary::remedyEnglish, korean) << '\n'
          << tr("Resettable?", "해제 가능") << ": "
          << dictionary.text(row, AlarmDictionary::resetEnglish, korean) << Qt::endl;
}

QCoro::Task<void> CliRunner::_verify() {
    const QString path = m_options.arguments.at(0);
    qsizetype same = 0;
    qsizetype differ = 0;
    qsizetype unread = 0;
    std::optional<qsizetype> listed; // known once the list is read
    auto summary = [&] {
        if (!listed)
            m_err << "verify: nothing compared" << Qt::endl;
        else
            m_err << "verify: " << same << " of " << counted(*listed, "object", "objects")
                  << " match, " << differ << " differ, " << unread << " not read" << Qt::endl;
    };
    std::exception_ptr failure;
    try {
        const QList<ImportedParameter> rows =
            ImportedParameter::parse(textfile::decodeUtf8(readFile(path)));
        // The values import would write: enabled rows, a key's last value.
        QList<std::pair<QString, qint64>> entries;
        QStringList texts; // each value as the file writes it
        for (const ImportedParameter& row : rows) {
            if (!row.enabled)
                continue;
            const QString key = row.identifier.left(6).toUpper();
            const std::optional<qint64> value = fieldtext::readInteger(row.value);
            if (!value)
                throw FormatError(
                    QStringLiteral("Invalid .iparam value: %1,%2").arg(row.identifier, row.value));
            auto found = std::find_if(entries.begin(), entries.end(),
                                      [&key](const auto& entry) { return entry.first == key; });
            if (found != entries.end()) {
                found->second = *value;
                texts[found - entries.begin()] = row.value.trimmed();
            } else {
                entries.append({key, *value});
                texts.append(row.value.trimmed());
            }
        }
        listed = entries.size();
        if (entries.isEmpty())
            throw StateError(
                QStringLiteral("%1 has no enabled row; nothing was compared").arg(path));

        for (qsizetype i = 0; i < entries.size(); ++i) {
            const auto& [key, expected] = entries.at(i);
            co_await _checkpoint();
            std::optional<qint64> actual;
            std::exception_ptr readFailure;
            try {
                const DriveParameter object = m_controller.access().require(key);
                actual = co_await m_controller.readParameter(object);
            } catch (...) {
                readFailure = std::current_exception();
            }
            // An interruption is no fact about this object.
            if (m_aborted)
                throw StateError(QStringLiteral("Interrupted"));
            if (readFailure) {
                m_out << key << ": file " << texts.at(i)
                      << ", not read: " << reasonText(readFailure) << Qt::endl;
                ++unread;
            } else if (*actual != expected) {
                m_out << key << ": file " << texts.at(i) << ", drive " << *actual << Qt::endl;
                ++differ;
            } else {
                ++same;
            }
        }
        if (differ + unread > 0)
            throw StateError(QStringLiteral("%1 of %2 do not match the drive")
                                 .arg(differ + unread)
                                 .arg(counted(*listed, "listed object", "listed objects")));
    } catch (...) {
        failure = std::current_exception();
    }
    summary();
    if (failure)
        std::rethrow_exception(failure);
}
