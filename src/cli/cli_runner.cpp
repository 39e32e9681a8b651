#include "cli/cli_runner.h"

#include "cli/cli_runner_parts.h"
#include "cli/progress_bar.h"

#include "core/async.h"
#include "core/errors.h"
#include "core/field_text.h"
#include "core/file_io.h"
#include "core/text_file.h"
#include "drive/drive_scanner.h"
#include "files/parameter_files.h"
#include "firmware/serial_firmware_transport.h"
#include "link/serial_transport.h"
#include "workbench/asset_location.h"
#include "workbench/version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <qcoro/qcorotimer.h>

namespace cli {

QString reasonText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const MolvaneError& ours) {
        return ours.message();
    } catch (...) {
        return errorText(error);
    }
}

std::optional<QString> refusal(const ObjectAccess& access, const QString& key, bool write) {
    try {
        access.require(key, write);
        return std::nullopt;
    } catch (...) {
        return reasonText(std::current_exception());
    }
}

QString counted(qsizetype count, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

} // namespace cli

using namespace cli;

namespace {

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

} // namespace

CliRunner::CliRunner(QStringList arguments, QString programFolder, QTextStream& out,
                     QTextStream& err, bool errIsTerminal)
    : m_arguments(std::move(arguments)), m_programFolder(std::move(programFolder)), m_out(out),
      m_err(err), m_errIsTerminal(errIsTerminal) {
    // A script that reads or watches a drive somebody else runs must not
    // switch it off when it ends; one that enabled it itself is stopped.
    m_controller.setStopEnabledDriveOnDisconnect(false);
}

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
    // Closing switches off a drive this run enabled; when the drive does not
    // confirm that, the script must hear it.
    if (m_controller.connected()) {
        try {
            co_await m_controller.disconnect();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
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
        // Whatever a message quotes (a file's line, a drive's text), no
        // control byte of it reaches the terminal.
        m_err << textfile::quoted(errorText(failure), 4096) << Qt::endl;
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
    // A search opens the port itself, at one baud rate after another.
    if (command == QLatin1String("scan")) {
        co_await _scan();
        co_return;
    }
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
    m_controller.loadCatalog(textfile::decodeUtf8(fileio::readFile(path), path));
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

QCoro::Task<void> CliRunner::_write() {
    QList<std::pair<QString, qint64>> entries;
    for (const auto& [key, value] : std::as_const(m_options.writes))
        entries.append({key.toUpper(), value});
    co_await m_controller.writeParameters(entries);
    if (m_options.verify)
        co_await _verifyWritten(entries);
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
    if (m_scanner)
        m_scanner->cancel();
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
        const QString listText = textfile::decodeUtf8(fileio::readFile(listPath), listPath);
        const QList<ObjectMapping> mappings =
            textfile::namingFile(listPath, [&] { return ParameterCatalog::parseOparam(listText); });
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
        fileio::FileReplacement file(outPath);

        QList<ImportedParameter> records;
        for (const QString& key : std::as_const(keys)) {
            co_await _checkpoint();
            const DriveParameter object = *m_controller.parameter(key);
            const qint64 value = co_await m_controller.readParameter(object);
            ++read;
            // Read-only and command objects are listed for the record only:
            // importing the backup must not try to write them.
            records.append({object.listIdentifier(), QString::number(value),
                            m_controller.restorable(object.key())});
        }

        file.write(ImportedParameter::encode(records).toUtf8());
        file.commit();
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
    QStringList refused;
    // Printed however the import ends: a script's log then shows whether the
    // drive was changed at all, and how far.
    auto summary = [&] {
        if (!toWrite)
            m_err << "import: nothing written" << Qt::endl;
        else {
            m_err << "import: " << written << " of " << counted(*toWrite, "object", "objects")
                  << " written, ";
            if (!refused.isEmpty())
                m_err << refused.size() << " refused, ";
            m_err << skipped << " skipped, " << disabled << " disabled" << Qt::endl;
        }
    };
    std::exception_ptr failure;
    try {
        const QString text = textfile::decodeUtf8(fileio::readFile(path), path);
        const QList<ImportedParameter> rows =
            textfile::namingFile(path, [&] { return ImportedParameter::parse(text); });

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
                throw FormatError(QStringLiteral("%1: Invalid .iparam value: %2,%3")
                                      .arg(path, row.identifier, textfile::quoted(row.value)));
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
            // A write the drive refuses is its answer about that one object:
            // named, and the others still go.
            try {
                co_await m_controller.writeParameters(one);
                ++written;
            } catch (const DriveAbortError& error) {
                m_err << "Write refused " << entry.first << ": " << errorText(error) << Qt::endl;
                refused.append(entry.first);
            }
        }
        // Everything sent is read back, the refused ones too: what the drive
        // holds is what counts.
        if (m_options.verify)
            co_await _verifyWritten(entries, refused);
        else if (!refused.isEmpty())
            throw StateError(QStringLiteral("%1 refused by the drive")
                                 .arg(counted(refused.size(), "write", "writes")));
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
    const FirmwareImage image(fileio::readFile(path, FirmwareImage::maximumSize), path);
    SerialFirmwareTransport transport;
    try {
        transport.open(m_options.port, int(m_options.baud));
    } catch (...) {
        rethrowNamingPort(std::current_exception(), m_options.port);
    }
    ZarnFirmwareUpdater updater([this](const FirmwareProgress& p) { _showProgress(p); }, transport);
    updater.setBaudRate(int(m_options.baud));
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
