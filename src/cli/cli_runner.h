#pragma once

#include "cli/cli_options.h"
#include "cli/record_output.h"
#include "core/async.h"
#include "drive/drive_controller.h"
#include "drive/parameter_compare.h"
#include "firmware/firmware_updater.h"

#include <QJsonValue>
#include <QObject>
#include <QStringList>
#include <QTextStream>

#include <qcoro/qcorotask.h>

#include <optional>

class DriveScanner;

// One run of molvane-cli: reads the command line, connects to the drive (or
// the simulator), carries out the command with the workbench's own controller
// operations and file readers and writers, and answers with an exit status.
// Everything it prints goes through the two streams it is given.
class CliRunner : public QObject {
    Q_OBJECT

public:
    enum ExitStatus { success = 0, failure = 1, usageError = 2 };

    // `programFolder` is where the shipped assets are looked for;
    // `errIsTerminal` allows the firmware progress bar on `err`.
    CliRunner(QStringList arguments, QString programFolder, QTextStream& out, QTextStream& err,
              bool errIsTerminal);

    QCoro::Task<int> run();

    // The user asked the program to stop (Ctrl-C, a terminating signal).
    // A watch ends normally, a firmware transfer is cancelled; false when the
    // running command has no clean way to stop and the program should just end.
    bool stop();
    // Ends a command that has no clean stop: the link is closed, so a request
    // that waits fails at once, and the command's next step fails. run() then
    // returns once every task it started has finished, so the program exits
    // with nothing left suspended.
    void abort();
    bool aborted() const { return m_aborted; }

private:
    QCoro::Task<void> _execute();
    void _loadCatalog();
    QCoro::Task<void> _connect();

    void _ports();
    void _objects();
    void _alarms();
    QCoro::Task<void> _read();
    QCoro::Task<void> _write();
    QCoro::Task<void> _watch();
    QCoro::Task<void> _alarm();
    QCoro::Task<void> _verify();
    QCoro::Task<void> _command();
    QCoro::Task<void> _export();
    QCoro::Task<void> _import();
    QCoro::Task<void> _flash();
    QCoro::Task<void> _scan();

    // A turn of the event loop between two steps of a long command: a stop
    // signal is only seen there, and simulated reads never wait for anything.
    // Fails once the command has been aborted.
    QCoro::Task<void> _checkpoint();
    QCoro::Task<void> _closeLink();

    // A line on stderr that only --verbose asks for.
    void _note(const QString& text);

    // One value as read or watch shows it: raw, in hexadecimal, or through
    // the object's unit formula, as the options say.
    struct ShownValue {
        QJsonValue value; // for CSV and JSON
        QString text;
        QString unit; // empty when the value is not in a unit
    };
    ShownValue _shown(const std::optional<DriveParameter>& object, double raw) const;
    // The unit --units shows the object in, or empty.
    QString _unitOf(const std::optional<DriveParameter>& object) const;
    // With --units: checks that every object the formulas of `objects` refer
    // to can be read, before anything is read, then reads each once so that
    // the conversions have their values.
    QCoro::Task<void> _readUnitReferences(QList<DriveParameter> objects);
    // With --verify: reads every written object back; names each one that
    // differs on stderr and fails when any does.
    QCoro::Task<void> _verifyWritten(QList<std::pair<QString, qint64>> entries,
                                     QStringList refused = {});
    // Fails unless the comparison went through the whole list (or stopped
    // where it was asked to).
    void _requireCompared(ParameterCompare::End end) const;

    // The columns of a watch line.
    struct WatchColumn {
        QString name;
        std::optional<DriveParameter> object;
        QString key; // the sample value shown; empty for time, enabled, mode and fault
    };
    void _printSample(const QList<WatchColumn>& columns, RecordPrinter* printer);
    void _showProgress(const FirmwareProgress& progress);

    QStringList m_arguments;
    QString m_programFolder;
    QTextStream& m_out;
    QTextStream& m_err;
    bool m_errIsTerminal;
    CliOptions m_options;
    DriveController m_controller;
    // Settled when a running watch should end; empty when none runs.
    std::optional<Completion<void>> m_watchEnd;
    // The search under way, so that an abort can end it at once.
    DriveScanner* m_scanner = nullptr;
    // The transfer under way, so that a stop request can cancel it.
    ZarnFirmwareUpdater* m_updater = nullptr;
    std::optional<FirmwareUpdateState> m_shownState;
    bool m_barShown = false;
    bool m_aborted = false;
    // Settled once the link that abort() closes is closed.
    std::optional<Completion<void>> m_linkClosed;
};
