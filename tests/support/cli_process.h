#pragma once

// Running the built molvane-cli program from a test, as a script would.
// Test programs get its path as MOLVANE_CLI_PROGRAM.

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

struct CliRun {
    int exitCode = -1; // -1: it crashed or did not finish
    QString out;
    QString err;
};

inline CliRun runCli(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(MOLVANE_CLI_PROGRAM), arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        qWarning() << "molvane-cli did not finish:" << arguments;
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        qWarning() << "molvane-cli crashed:" << arguments;
        return {};
    }
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// The last line of what the program printed: where its error stands.
inline QString lastLine(const QString& text) {
    return text.trimmed().section(QLatin1Char('\n'), -1);
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The file's bytes; empty when it cannot be read.
inline QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The drive log's lines without their time of day, in the order they were written.
inline QStringList logTexts(const QString& err) {
    static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d "));
    QStringList texts;
    for (const QString& line : err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (time.match(line).hasMatch())
            texts.append(line.mid(9));
    }
    return texts;
}

// What the program itself said on stderr: every line but the drive log's.
inline QStringList plainLines(const QString& err) {
    static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d "));
    QStringList lines;
    for (const QString& line : err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!time.match(line).hasMatch())
            lines.append(line);
    }
    return lines;
}
