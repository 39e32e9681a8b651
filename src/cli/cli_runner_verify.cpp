// Comparing the drive with what was meant to be there: verify, and the
// read-back of write --verify and import --verify.
#include "cli/cli_runner.h"
#include "cli/cli_runner_parts.h"

#include "core/errors.h"
#include "core/field_text.h"
#include "core/file_io.h"
#include "core/text_file.h"
#include "files/parameter_files.h"

using namespace cli;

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
            ImportedParameter::parse(textfile::decodeUtf8(fileio::readFile(path)));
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
