#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// How read, watch, objects and alarms print their records: lines for a
// person, CSV with a header row, or one JSON object per line.
enum class OutputFormat { text, csv, json };

// What the command line asked for, after the checks that need neither a drive
// nor a file: option values, the command and its arguments.
struct CliOptions {
    QString port;
    bool simulator = false;
    qint64 baud = 115200;
    qint64 nodeId = 127;
    QString product = QStringLiteral("servo");
    QString catalog; // empty: the catalog shipped with the program
    bool verbose = false;
    // Names and dictionary texts in Korean (--lang ko); messages stay English.
    bool korean = false;
    bool help = false; // for the program when `command` is empty, else for the command
    bool version = false;

    QString command;
    QStringList arguments;
    // watch: stop after this many samples; none means until the program is stopped.
    std::optional<qint64> count;
    // write: the pairs in command-line order, values already read as integers.
    QList<std::pair<QString, qint64>> writes;
    // import, export: a row or listed object that has to be left out does not
    // fail the run, and neither does an empty result.
    bool allowSkip = false;
    // read, watch: values through the objects' unit formulas, or raw in hexadecimal.
    bool units = false;
    bool hex = false;
    OutputFormat format = OutputFormat::text;
    // watch: the wave file to record into; empty for none.
    QString record;
    // write, import: read every written object back and compare.
    bool verify = false;
    // scan: the drive IDs to ask, both ends included, and whether --baud was
    // given (without it every baud rate is tried).
    int scanFirstId = 1;
    int scanLastId = 255;
    bool baudGiven = false;

    bool needsDrive() const;
};

// A command line that cannot be run as written. `command` names the command
// whose usage to show with it, or is empty for the program's usage.
class UsageError : public std::runtime_error {
public:
    UsageError(QString message, QString command = {});
    const QString& message() const { return m_message; }
    const QString& command() const { return m_command; }

private:
    QString m_message;
    QString m_command;
};

// Reads the arguments that follow the program name. Global options come
// before the command: after it every word belongs to the command, so that a
// negative value ("write 60FF00 -500") is never taken for an option.
CliOptions parseCommandLine(const QStringList& arguments);

// The program's help, and the help of one command (the program's when the
// command is unknown).
QString programHelp();
QString commandHelp(const QString& command);
// The one-line usage of a command, or the program's usage lines.
QString usageText(const QString& command = {});

// The drive commands that `command NAME` accepts, in the order help lists them.
QStringList driveCommandNames();
