/*
 * Carries the transfer list between the workbench state, the drive and files. The state holds the
 * listed keys in order and, apart from them, a map of values by key; writeSet() and readSet()
 * narrow the list to what the drive's object access allows. Reads and writes go object by object
 * under a Job, which marks the actions busy, counts progress and refreshes the state. Cancelling
 * only sets a flag that the loops look at between objects, and failures leave as exceptions.
 */
#include "app/screens/transfer_actions.h"

#include "app/file_dialogs.h"
#include "app/save_file.h"
#include "app/workbench_state.h"
#include "core/errors.h"
#include "files/parameter_files.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// A parameter list's value: 0x and hexadecimal digits, or decimal with an
// optional sign; white space around it does not count.
qint64 valueOf(const QString& text) {
    // The patterns decide the form before anything is converted, so " 0x1F " gives 31 and "-12"
    // gives -12, while "-0x10" and "12abc" match neither and are refused.
    static const QRegularExpression hex(QStringLiteral("^0[xX]([0-9A-Fa-f]+)$"));
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    bool ok = false;
    qint64 value = 0;
    if (const QRegularExpressionMatch match = hex.match(trimmed); match.hasMatch())
        value = match.captured(1).toLongLong(&ok, 16);
    else if (decimal.match(trimmed).hasMatch())
        value = trimmed.toLongLong(&ok, 10);
    // Also reached when the digits are well formed but the number does not fit in 64 signed bits,
    // as the conversion then clears ok.
    if (!ok)
        throw FormatError(QStringLiteral("Invalid parameter value: ") + text);
    return value;
}

} // namespace

TransferActions::TransferActions(WorkbenchState& state) : m_state(state) {}

// Looks the listed keys up in list order. A key the state has no parameter for is left out, so the
// result can be shorter than the list; a key listed twice appears twice.
QList<DriveParameter> TransferActions::objects() const {
    QList<DriveParameter> found;
    for (const QString& key : m_state.transferKeys)
        if (const std::optional<DriveParameter> object = m_state.parameter(key))
            found.append(*object);
    return found;
}

QList<DriveParameter> TransferActions::writeSet() const {
    QList<DriveParameter> set;
    ObjectAccess& access = m_state.controller()->access();
    // An object needs both write access and a value in the map. Presence is what counts, so a
    // value of 0 is written like any other.
    for (const DriveParameter& object : objects())
        if (access.canWrite(object.key()) && m_state.transferValues.contains(object.key()))
            set.append(object);
    return set;
}

QList<DriveParameter> TransferActions::readSet() const {
    QList<DriveParameter> set;
    ObjectAccess& access = m_state.controller()->access();
    for (const DriveParameter& object : objects())
        if (access.canRead(object.key()))
            set.append(object);
    return set;
}

bool TransferActions::canWrite() const {
    return !m_busy && m_state.controller()->connected() && !writeSet().isEmpty();
}

bool TransferActions::canRead() const {
    return !m_busy && m_state.controller()->connected() && !readSet().isEmpty();
}

bool TransferActions::canSaveInEeprom() const {
    return !m_busy && m_state.controller()->connected() &&
           m_state.feature(DriveFeature::saveEeprom);
}

// Marks the actions busy for one job's life, however it ends.
class TransferActions::Job {
public:
    Job(TransferActions& actions, qsizetype total) : m_actions(actions) {
        m_actions.m_busy = true;
        // Cleared for each job, so that a cancel meant for an earlier one cannot stop this one.
        m_actions.m_cancelled = false;
        m_actions.m_done = 0;
        m_actions.m_total = total;
        m_actions.m_state.refresh();
    }
    ~Job() {
        // Cleared before the refresh, so that whatever is redrawn already sees the actions as
        // idle.
        m_actions.m_busy = false;
        m_actions.m_state.refresh();
    }
    // A copy would clear the busy flag on its own destruction, while the job was still running.
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    void advance() {
        ++m_actions.m_done;
        m_actions.m_state.refresh();
    }

private:
    TransferActions& m_actions;
};

// Does nothing when idle. The object being transferred is still finished; the loop stops before
// the next one.
void TransferActions::cancel() {
    if (m_busy)
        m_cancelled = true;
}

void TransferActions::requireIdle() const {
    if (m_busy)
        throw StateError(QStringLiteral("A parameter transfer is running"));
}

// Returns true when the job was cancelled and the message is out, so the caller leaves out its
// own. A cancel during the last object counts too, and then reports for example 5 of 5.
bool TransferActions::reportCancelled() {
    if (!m_cancelled)
        return false;
    // arg() fills the lowest numbered marker first, so the done count goes to %1 even in the
    // Korean text, where %2 stands before it.
    m_state.notify(m_state
                       .tr(QStringLiteral("Cancelled: %1 of %2 parameters processed"),
                           QString::fromUtf8("취소됨: %2개 중 %1개 파라미터 처리"))
                       .arg(m_done)
                       .arg(m_total));
    return true;
}

void TransferActions::reportProcessed(qsizetype count) {
    m_state.notify(QString::number(count) + QLatin1Char(' ') +
                   m_state.tr(QStringLiteral("parameters processed"),
                              QString::fromUtf8("개 파라미터 처리 완료")));
}

QCoro::Task<void> TransferActions::write() {
    requireIdle();
    const QList<DriveParameter> set = writeSet();
    // A key listed twice is written once, at its first place, with the value
    // the list gave last (the value map already holds that one).
    QList<std::pair<QString, qint64>> entries;
    for (const DriveParameter& object : set) {
        const bool seen = std::any_of(entries.cbegin(), entries.cend(), [&](const auto& entry) {
            return entry.first == object.key();
        });
        if (!seen)
            entries.append({object.key(), m_state.transferValues.value(object.key())});
    }
    DriveController* controller = m_state.controller();
    // Every entry is checked before the first is written, so a bad value
    // changes nothing on the drive.
    for (const auto& [key, value] : std::as_const(entries))
        controller->access().requireWrite(key, value);
    if (!controller->connected())
        throw StateError(QStringLiteral("COM is not connected"));
    // The whole list belongs to this connection and ends with a stop.
    const DriveController::Binding started = controller->binding();
    // Starts only after the checks above, so a refused write never shows as a running job.
    Job job(*this, entries.size());
    for (const auto& [key, value] : std::as_const(entries)) {
        if (m_cancelled)
            break;
        co_await controller->writeParameter(controller->access().require(key, true), value,
                                            started);
        job.advance();
    }
    if (!reportCancelled())
        reportProcessed(set.size());
}

QCoro::Task<void> TransferActions::read() {
    requireIdle();
    const QList<DriveParameter> set = readSet();
    // A copy to compare with after each await, when other code may have changed the list.
    const QStringList keys = m_state.transferKeys;
    Job job(*this, set.size());
    for (const DriveParameter& object : set) {
        if (m_cancelled)
            break;
        const qint64 value = co_await m_state.controller()->readParameter(object);
        // A list replaced meanwhile (a project opened) is not this read's.
        if (m_state.transferKeys != keys)
            throw StateError(QStringLiteral("The transfer list changed; reading stopped"));
        // Stored as each object arrives, so the values read before a cancel or an error are kept.
        m_state.transferValues.insert(object.key(), value);
        job.advance();
    }
    if (!reportCancelled())
        reportProcessed(set.size());
}

QCoro::Task<void> TransferActions::saveInEeprom() {
    requireIdle();
    co_await m_state.controller()->saveToEeprom();
}

QCoro::Task<void> TransferActions::saveToFile(QWidget* parent) {
    requireIdle();
    QList<ImportedParameter> records;
    DriveController* controller = m_state.controller();
    const DriveValues& values = controller->values();
    qsizetype unknown = 0;
    for (const DriveParameter& object : objects()) {
        // A value neither read from the drive nor loaded from a file is not
        // known: its row keeps the file's shape but is switched off, so that
        // writing the backup back never sends an invented 0.
        std::optional<qint64> value;
        // The transfer value goes before the one last known from the drive: with 5 in the list and
        // 7 from the drive, 5 is saved.
        if (const auto found = m_state.transferValues.constFind(object.key());
            found != m_state.transferValues.constEnd())
            value = *found;
        else if (const auto known = values.constFind(object.key()); known != values.constEnd())
            value = *known;
        if (!value)
            ++unknown;
        // A row is switched on only if its value is known and the object is restorable. A known
        // value that is not restorable is saved but switched off, and does not add to the unknown
        // count.
        records.append({object.listIdentifier(), QString::number(value.value_or(0)),
                        value && controller->restorable(object.key())});
    }
    const QString name = QStringLiteral("parameters.iparam");
    if (!co_await saveFile(m_state, parent, name, ImportedParameter::encode(records)))
        co_return;
    if (unknown > 0)
        m_state.notify(
            m_state
                .tr(QStringLiteral("Saved: %1 (%2 never read, saved switched off)"),
                    QString::fromUtf8("저장 완료: %1 (읽지 않은 %2개는 비활성으로 저장)"))
                .arg(name)
                .arg(unknown));
}

QCoro::Task<void> TransferActions::importParameters(bool writeTab, QWidget* parent) {
    requireIdle();
    const std::optional<QString> opened = co_await openTextFile(*m_state.fileDialogs, parent);
    if (!opened)
        co_return;
    // Checked again because a job may have started while the dialog was open, and it would be
    // working through the list replaced below.
    requireIdle();
    const QString& text = *opened;

    // Keys and values are gathered in locals and handed over at the end, so a parse error or a bad
    // value leaves the present list untouched.
    QStringList keys;
    QMap<QString, qint64> values;
    ObjectAccess& access = m_state.controller()->access();
    if (writeTab) {
        for (const ImportedParameter& record : ImportedParameter::parse(text)) {
            if (!record.enabled)
                continue;
            const QString key = record.identifier.left(6).toUpper();
            if (!access.canWrite(key))
                continue;
            // Rows that are disabled or not writable were skipped before this, so a bad value in
            // them does not fail the import. A repeated key keeps its last value, yet is listed
            // again.
            values.insert(key, valueOf(record.value));
            keys.append(key);
        }
    } else {
        for (const ObjectMapping& mapping : ParameterCatalog::parseOparam(text)) {
            // Four hexadecimal digits of index and two of sub-index, padded with zeros: index
            // 0x60FF with sub-index 3 gives "60FF03".
            const QString key = QStringLiteral("%1%2")
                                    .arg(mapping.index, 4, 16, QLatin1Char('0'))
                                    .arg(mapping.subIndex, 2, 16, QLatin1Char('0'))
                                    .toUpper();
            if (access.canRead(key))
                keys.append(key);
        }
    }
    m_state.transferKeys = keys;
    // Empty after a mapping import, so values loaded or read earlier are dropped with the old
    // list.
    m_state.transferValues = values;
    m_state.notify(
        QString::number(keys.size()) + QLatin1Char(' ') +
        m_state.tr(QStringLiteral("objects loaded"), QString::fromUtf8("개 객체를 불러왔습니다.")));
}
