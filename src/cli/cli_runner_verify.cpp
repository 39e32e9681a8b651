// Comparing the drive with what was meant to be there: verify, and the
// read-back of write --verify and import --verify. The comparison itself is
// the engine's, the same one the window's Compare uses; here it is only
// printed.
#include "cli/cli_runner.h"
#include "cli/cli_runner_parts.h"

#include "core/errors.h"
#include "core/field_text.h"
#include "core/file_io.h"
#include "core/text_file.h"
#include "drive/parameter_compare.h"
#include "files/parameter_files.h"

#include <QHash>

using namespace cli;

void CliRunner::_requireCompared(ParameterCompare::End end) const {
    using ParameterCompare::End;
    // Only an interruption ends a comparison early here: the tool neither
    // cancels nor reconnects on its own.
    if (end == End::cancelled || (end == End::connectionChanged && m_aborted))
        throw StateError(QStringLiteral("Interrupted"));
    if (end == End::connectionChanged)
        throw StateError(QStringLiteral("COM is not connected"));
}

QCoro::Task<void> CliRunner::_verifyWritten(QList<std::pair<QString, qint64>> entries,
                                            QStringList refused) {
    // A key written twice is compared with its last value; the first object
    // that cannot be read back ends the check with that read's own error. A
    // refused write is read back too: it shows what the drive kept.
    qsizetype differ = 0;
    ParameterCompare::Options options;
    options.cancelled = [this] { return m_aborted; };
    options.stopAtUnread = true;
    options.compared = [this, &differ, &refused](const ParameterCompare::Row& row) {
        if (refused.contains(row.key)) {
            m_err << "Read back " << row.key << " = " << *row.actual << " (write refused)"
                  << Qt::endl;
            return;
        }
        if (row.state != ParameterCompare::State::differs)
            return;
        m_err << "Read back " << row.key << " = " << *row.actual << ", written " << row.expected
              << Qt::endl;
        ++differ;
    };
    const ParameterCompare::Result result =
        co_await ParameterCompare::compare(m_controller, entries, options);
    if (result.end == ParameterCompare::End::stoppedAtUnread)
        std::rethrow_exception(result.rows.constLast().error);
    _requireCompared(result.end);
    QStringList faults;
    if (!refused.isEmpty())
        faults.append(QStringLiteral("%1 refused by the drive")
                          .arg(counted(refused.size(), "write", "writes")));
    if (differ > 0)
        faults.append(QStringLiteral("%1 read back differently")
                          .arg(counted(differ, "written object", "written objects")));
    if (!faults.isEmpty())
        throw StateError(faults.join(QStringLiteral(", ")));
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
        const QString text = textfile::decodeUtf8(fileio::readFile(path), path);
        const QList<ImportedParameter> rows =
            textfile::namingFile(path, [&] { return ImportedParameter::parse(text); });
        // The values import would write: enabled rows, a key's last value.
        ParameterCompare::Entries entries;
        QHash<QString, QString> texts; // each key's value as the file writes it
        for (const ImportedParameter& row : rows) {
            if (!row.enabled)
                continue;
            const QString key = row.identifier.left(6).toUpper();
            const std::optional<qint64> value = fieldtext::readInteger(row.value);
            if (!value)
                throw FormatError(QStringLiteral("%1: Invalid .iparam value: %2,%3")
                                      .arg(path, row.identifier, textfile::quoted(row.value)));
            entries.append({key, *value});
            texts.insert(key, row.value.trimmed());
        }
        entries = ParameterCompare::lastValues(entries);
        listed = entries.size();
        if (entries.isEmpty())
            throw StateError(
                QStringLiteral("%1 has no enabled row; nothing was compared").arg(path));

        ParameterCompare::Options options;
        options.cancelled = [this] { return m_aborted; };
        options.compared = [&](const ParameterCompare::Row& row) {
            switch (row.state) {
            case ParameterCompare::State::notRead:
                m_out << row.key << ": file " << texts.value(row.key)
                      << ", not read: " << reasonText(row.error) << Qt::endl;
                ++unread;
                break;
            case ParameterCompare::State::differs:
                m_out << row.key << ": file " << texts.value(row.key) << ", drive " << *row.actual
                      << Qt::endl;
                ++differ;
                break;
            case ParameterCompare::State::same:
                ++same;
                break;
            }
        };
        const ParameterCompare::Result result =
            co_await ParameterCompare::compare(m_controller, entries, options);
        _requireCompared(result.end);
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
