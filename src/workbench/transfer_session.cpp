/*
 * Moves a list of parameter values between the workbench, files and the drive, and keeps what each
 * comparison found. The public keys and values hold the list; the sets and entries derived from
 * them on each call decide which actions are possible and what a job sends. Writing, reading and
 * comparing run as coroutines under one Job, which holds the busy flag, the progress and a fresh
 * cancel flag. A write is followed by a read-back through the same comparison path, whose results
 * land in m_compared. They are checked against the present list and connection whenever they are
 * shown or used.
 */
#include "workbench/transfer_session.h"

#include "catalog/unit_conversion.h"
#include "core/errors.h"
#include "core/text_file.h"
#include "files/parameter_files.h"
#include "workbench/workbench_state.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// A parameter list's value: 0x and hexadecimal digits, or decimal with an
// optional sign; white space around it does not count.
qint64 valueOf(const QString& text) {
    // The patterns decide what counts as a number before any conversion. Hexadecimal takes no
    // sign, so "-0x10" matches neither pattern.
    static const QRegularExpression hex(QStringLiteral("^0[xX]([0-9A-Fa-f]+)$"));
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    bool ok = false;
    qint64 value = 0;
    // " 0x1F " is trimmed and gives 31 from its digits "1F"; "-5" goes the decimal way. "1F"
    // without the prefix is refused.
    if (const QRegularExpressionMatch match = hex.match(trimmed); match.hasMatch())
        value = match.captured(1).toLongLong(&ok, 16);
    else if (decimal.match(trimmed).hasMatch())
        value = trimmed.toLongLong(&ok, 10);
    // ok is still false when neither pattern matched, and also when the digits overflow qint64, as
    // sixteen hexadecimal Fs do. The message quotes the text as it came, untrimmed.
    if (!ok)
        throw FormatError(QStringLiteral("Invalid parameter value: ") + textfile::quoted(text));
    return value;
}

} // namespace

TransferSession::TransferSession(WorkbenchState& state) : m_state(state) {}

// Follows the list's order. Keys the product lacks are left out, and a key listed twice yields its
// object twice.
QList<DriveParameter> TransferSession::objects() const {
    QList<DriveParameter> found;
    for (const QString& key : this->keys)
        if (const std::optional<DriveParameter> object = m_state.parameter(key))
            found.append(*object);
    return found;
}

// An object needs both write access and a value in the list. One listed without a value is left
// out here, so no default 0 is sent for it.
QList<DriveParameter> TransferSession::writeSet() const {
    QList<DriveParameter> set;
    ObjectAccess& access = m_state.controller()->access();
    for (const DriveParameter& object : objects())
        if (access.canWrite(object.key()) && this->values.contains(object.key()))
            set.append(object);
    return set;
}

// Unlike writeSet, this asks for no listed value: reading is what fills the values in.
QList<DriveParameter> TransferSession::readSet() const {
    QList<DriveParameter> set;
    ObjectAccess& access = m_state.controller()->access();
    for (const DriveParameter& object : objects())
        if (access.canRead(object.key()))
            set.append(object);
    return set;
}

bool TransferSession::canWrite() const {
    return !m_busy && m_state.controller()->connected() && !writeSet().isEmpty();
}

bool TransferSession::canRead() const {
    return !m_busy && m_state.controller()->connected() && !readSet().isEmpty();
}

bool TransferSession::canSaveInEeprom() const {
    return !m_busy && m_state.controller()->connected() &&
           m_state.feature(DriveFeature::saveEeprom);
}

// Listed objects that have a value, reduced by lastValues so that a key listed twice is compared
// once.
ParameterCompare::Entries TransferSession::compareEntries() const {
    ParameterCompare::Entries entries;
    for (const DriveParameter& object : objects())
        if (const auto found = this->values.constFind(object.key());
            found != this->values.constEnd())
            entries.append({object.key(), *found});
    return ParameterCompare::lastValues(entries);
}

// Hands out a kept result only while it still applies. Results are not erased when the list or the
// connection changes; they are filtered here instead, so callers should not look into m_compared
// directly.
std::optional<ComparedValue> TransferSession::compared(const QString& key) const {
    const auto found = m_compared.constFind(key);
    if (found == m_compared.constEnd())
        return std::nullopt;
    // A value compared for another list's value says nothing about this one.
    const auto listed = this->values.constFind(key);
    // For example, a result kept for an expected 100 is dropped once the list says 200, and shows
    // again if the list goes back to 100 on the same connection.
    if (listed == this->values.constEnd() || *listed != found->expected)
        return std::nullopt;
    // What was read stays shown after a disconnect, but a new connection may
    // be another drive.
    const DriveController* controller = m_state.controller();
    // While disconnected the generation is not compared, so the old result stays visible; after a
    // reconnect it is hidden until the next comparison.
    if (controller->connected() && controller->connectionGeneration() != found->connection)
        return std::nullopt;
    return *found;
}

// Each compared entry falls in exactly one of same, differ and unread. With 10 entries of which 3
// match, 2 differ, 1 could not be read and 4 were never compared, listed is 10 and compared is 6.
TransferSession::CompareCounts TransferSession::compareCounts() const {
    CompareCounts counts;
    for (const auto& entry : compareEntries()) {
        ++counts.listed;
        const std::optional<ComparedValue> value = compared(entry.first);
        if (!value)
            continue;
        ++counts.compared;
        // A refused write leaves what the drive held: it may match the list.
        if (value->state == ComparedValue::State::same ||
            (value->state == ComparedValue::State::writeRefused &&
             value->actual == value->expected))
            ++counts.same;
        else if (value->differs())
            ++counts.differ;
        else
            ++counts.unread;
    }
    return counts;
}

QString TransferSession::compareSummary() const {
    const CompareCounts counts = compareCounts();
    if (counts.compared == 0)
        return m_state.tr(QStringLiteral("Not compared yet"),
                          QString::fromUtf8("아직 비교하지 않았습니다"));
    // The arguments go by number, not by place: same, listed, differ fill %1, %2 and %3 in both
    // languages, though the Korean text puts %2 first. Keep this order when changing either text.
    QString text = m_state
                       .tr(QStringLiteral("%1 of %2 objects match, %3 differ"),
                           QString::fromUtf8("%2개 중 %1개 일치, %3개 다름"))
                       .arg(counts.same)
                       .arg(counts.listed)
                       .arg(counts.differ);
    if (counts.unread > 0)
        text += m_state.tr(QStringLiteral(", %1 not read"), QString::fromUtf8(", %1개 읽지 못함"))
                    .arg(counts.unread);
    return text;
}

bool TransferSession::canCompare() const {
    return !m_busy && m_state.controller()->connected() && !compareEntries().isEmpty();
}

// Applies the same test as writeDifferences, so the action is offered only when that would find at
// least one entry to write.
bool TransferSession::canWriteDifferences() const {
    DriveController* controller = m_state.controller();
    if (m_busy || !controller->connected())
        return false;
    for (const auto& entry : compareEntries()) {
        const std::optional<ComparedValue> value = compared(entry.first);
        if (value && value->differs() && controller->access().canWrite(entry.first))
            return true;
    }
    return false;
}

// Marks the actions busy for one job's life, however it ends.
class TransferSession::Job {
public:
    // Clears the cancel flag too, so a cancel meant for an earlier job cannot stop this one.
    // Callers make the Job after their checks, since nothing here tests whether another one is
    // running.
    Job(TransferSession& actions, Step step, qsizetype total) : m_actions(actions) {
        m_actions.m_busy = true;
        m_actions.m_cancelled = false;
        begin(step, total);
    }
    // Runs on a normal end, an early co_return and an exception alike. The flag falls before the
    // refresh, so the redraw sees the actions available again.
    ~Job() {
        m_actions.m_busy = false;
        m_actions.m_state.refresh();
    }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // A new step of the same job, counted from 0.
    void begin(Step step, qsizetype total) {
        // The cancel flag is left alone here: a cancel that arrives between two steps still ends
        // the second one.
        m_actions.m_step = step;
        m_actions.m_done = 0;
        m_actions.m_total = total;
        m_actions.m_state.refresh();
    }
    void advance() {
        ++m_actions.m_done;
        m_actions.m_state.refresh();
    }

private:
    TransferSession& m_actions;
};

// Only raises a flag. The jobs look at it between objects, so a read or write already under way is
// finished first.
void TransferSession::cancel() {
    if (m_busy)
        m_cancelled = true;
}

// The jobs call this before anything else. In a coroutine the error reaches the caller when it
// awaits the task.
void TransferSession::requireIdle() const {
    if (m_busy)
        throw StateError(m_state.tr(QStringLiteral("A parameter transfer is running"),
                                    QString::fromUtf8("파라미터 전송이 진행 중입니다")));
}

bool TransferSession::reportCancelled() {
    if (!m_cancelled)
        return false;
    // Takes its numbers from the current step, so it has to be called before begin() sets the
    // count back to 0.
    m_state.say([&] {
        return m_state
            .tr(QStringLiteral("Cancelled: %1 of %2 parameters processed"),
                QString::fromUtf8("취소됨: %2개 중 %1개 파라미터 처리"))
            .arg(m_done)
            .arg(m_total);
    });
    return true;
}

void TransferSession::reportProcessed(qsizetype count) {
    m_state.say([&] {
        return QString::number(count) + QLatin1Char(' ') +
               m_state.tr(QStringLiteral("parameters processed"),
                          QString::fromUtf8("개 파라미터 처리 완료"));
    });
}

// The message counts list rows, not writes: for keys A, B, A two entries go out and 3 parameters
// are reported as processed.
QCoro::Task<void> TransferSession::write() {
    requireIdle();
    const QList<DriveParameter> set = writeSet();
    // A key listed twice is written once, at its first place, with the value
    // the list gave last (the value map already holds that one).
    ParameterCompare::Entries entries;
    for (const DriveParameter& object : set)
        entries.append({object.key(), this->values.value(object.key())});
    co_await writeAndReadBack(ParameterCompare::lastValues(entries), set.size());
}

QCoro::Task<void> TransferSession::writeDifferences() {
    requireIdle();
    // What the user sees as different is what goes out, and nothing else.
    ParameterCompare::Entries entries;
    // The differences are worked out afresh from the present list and connection, so a result that
    // has gone stale since the screen was drawn is not written.
    ObjectAccess& access = m_state.controller()->access();
    for (const auto& [key, value] : compareEntries()) {
        const std::optional<ComparedValue> found = compared(key);
        if (found && found->differs() && access.canWrite(key))
            entries.append({key, value});
    }
    if (entries.isEmpty())
        throw StateError(m_state.tr(QStringLiteral("No compared object differs from the list"),
                                    QString::fromUtf8("목록과 다른 비교 객체가 없습니다")));
    co_await writeAndReadBack(entries, entries.size());
}

// The entries are taken by value because the coroutine uses them across suspensions, when the
// caller's list may already have changed.
QCoro::Task<void> TransferSession::writeAndReadBack(ParameterCompare::Entries entries,
                                                    qsizetype processed) {
    DriveController* controller = m_state.controller();
    // Every entry is checked before the first is written, so a bad value
    // changes nothing on the drive.
    for (const auto& [key, value] : std::as_const(entries))
        controller->access().requireWrite(key, value);
    if (!controller->connected())
        throw StateError(QStringLiteral("COM is not connected"));
    // The whole list belongs to this connection and ends with a stop.
    const DriveController::Binding started = controller->binding();
    // Made only after the checks above, so a rejected list never shows as a running job.
    Job job(*this, Step::writing, entries.size());
    // A write the drive refuses is its answer about that one object: the
    // others still go, and the read-back shows what it holds instead.
    QMap<QString, QString> refused;
    QString firstRefused;
    for (const auto& [key, value] : std::as_const(entries)) {
        // Tested before each write. What was written before the cancel stays on the drive; nothing
        // is rolled back here.
        if (m_cancelled)
            break;
        // Only the drive's own refusal is caught. Other errors leave the loop and end the whole
        // job, with the busy flag cleared by the Job.
        try {
            co_await controller->writeParameter(controller->access().require(key, true), value,
                                                started);
        } catch (const DriveAbortError& error) {
            // The map sorts by key, so the first refusal in writing order has to be remembered
            // separately for the message.
            if (refused.isEmpty())
                firstRefused = key;
            refused.insert(key, errorText(error));
        }
        // A refused write counts as processed too, so the progress still reaches the total.
        job.advance();
    }
    if (reportCancelled())
        co_return;

    // A drive may acknowledge a value and keep another (one it clamps, a
    // parameter locked while enabled): only reading it back tells.
    job.begin(Step::readingBack, entries.size());
    // The refusals are passed as a copy and are still needed below, for the count and the message.
    const ParameterCompare::Result result = co_await compareKeeping(entries, true, job, refused);
    // A refused write is reported as refused, not again as read back
    // differently.
    qsizetype changed = 0;
    for (const ParameterCompare::Row& row : result.rows)
        if (row.state == ParameterCompare::State::differs && !refused.contains(row.key))
            ++changed;
    m_state.say([&] {
        QString message = QString::number(processed) + QLatin1Char(' ') +
                          m_state.tr(QStringLiteral("parameters processed"),
                                     QString::fromUtf8("개 파라미터 처리 완료"));
        if (!refused.isEmpty()) {
            message += m_state
                           .tr(QStringLiteral(", write refused: %1 (%2)"),
                               QString::fromUtf8(", 쓰기 거부됨: %1 (%2)"))
                           .arg(firstRefused, refused.value(firstRefused));
            // With three refusals the message names the first with its reason and adds "and 2
            // more".
            if (refused.size() > 1)
                message += m_state.tr(QStringLiteral(" and %1 more"), QString::fromUtf8(" 외 %1개"))
                               .arg(refused.size() - 1);
        }
        // After an early end the rows cover only part of the list, so the count of changed values
        // is given only in the last branch.
        if (result.end == ParameterCompare::End::cancelled) {
            message += m_state.tr(QStringLiteral(", reading back cancelled"),
                                  QString::fromUtf8(", 다시 읽기 취소됨"));
        } else if (result.end == ParameterCompare::End::connectionChanged) {
            message += m_state.tr(QStringLiteral(", reading back stopped: the connection ended"),
                                  QString::fromUtf8(", 연결이 끊겨 다시 읽기 중단"));
        } else {
            message += m_state
                           .tr(QStringLiteral(", %1 read back differently"),
                               QString::fromUtf8(", 다시 읽은 값이 다른 객체 %1개"))
                           .arg(changed);
            if (const qsizetype unread = result.count(ParameterCompare::State::notRead); unread > 0)
                message += m_state
                               .tr(QStringLiteral(", %1 not read back"),
                                   QString::fromUtf8(", 다시 읽지 못한 객체 %1개"))
                               .arg(unread);
        }
        return message;
    });
}

QCoro::Task<void> TransferSession::compare() {
    requireIdle();
    const ParameterCompare::Entries entries = compareEntries();
    if (entries.isEmpty())
        throw StateError(QStringLiteral("The list has no value to compare"));
    if (!m_state.controller()->connected())
        throw StateError(QStringLiteral("COM is not connected"));
    // The unit references are read inside the job, so they can be cancelled, but they do not
    // advance the count: it stays at 0 until the first object is compared.
    Job job(*this, Step::comparing, entries.size());
    co_await readUnitReferences(entries);
    const ParameterCompare::Result result = co_await compareKeeping(entries, false, job);
    switch (result.end) {
    case ParameterCompare::End::cancelled:
        m_state.say([&] {
            return m_state
                .tr(QStringLiteral("Cancelled: %1 of %2 objects compared"),
                    QString::fromUtf8("취소됨: %2개 중 %1개 객체 비교"))
                .arg(result.rows.size())
                .arg(entries.size());
        });
        break;
    case ParameterCompare::End::connectionChanged:
        m_state.say([&] {
            return m_state
                .tr(QStringLiteral("The connection ended: %1 of %2 objects compared"),
                    QString::fromUtf8("연결이 끊겼습니다: %2개 중 %1개 객체 비교"))
                .arg(result.rows.size())
                .arg(entries.size());
        });
        break;
    // The summary is built from m_compared, which the comparison has just filled row by row, and
    // not from the result itself.
    case ParameterCompare::End::complete:
    case ParameterCompare::End::stoppedAtUnread:
        m_state.notify(compareSummary());
        break;
    }
}

// Runs the comparison and keeps each row as it arrives, so a cancelled or broken-off run leaves
// the results it reached. The callback refers to the job and to refusedWrites; both outlive it,
// because this coroutine and its caller wait until the comparison has ended.
QCoro::Task<ParameterCompare::Result>
TransferSession::compareKeeping(ParameterCompare::Entries entries, bool readBack, Job& job,
                                QMap<QString, QString> refusedWrites) {
    DriveController* controller = m_state.controller();
    // Taken before the first read, so every row is tagged with the connection the comparison began
    // on, and compared() can tell it from a later one.
    const quint64 connection = controller->connectionGeneration();
    ParameterCompare::Options options;
    options.cancelled = [this] { return m_cancelled; };
    options.compared = [this, readBack, connection, &job,
                        &refusedWrites](const ParameterCompare::Row& row) {
        ComparedValue value;
        value.expected = row.expected;
        value.actual = row.actual;
        value.failure = row.failure();
        value.connection = connection;
        switch (row.state) {
        case ParameterCompare::State::same:
            value.state = ComparedValue::State::same;
            break;
        case ParameterCompare::State::differs:
            // The same mismatch means different things: after a write the drive kept another
            // value, while in a plain comparison it merely holds one.
            value.state =
                readBack ? ComparedValue::State::readBackDiffers : ComparedValue::State::differs;
            break;
        case ParameterCompare::State::notRead:
            value.state = ComparedValue::State::notRead;
            break;
        }
        // A refusal replaces whatever state the read gave, but actual stays as read. That lets
        // compareCounts count a refused object as matching when the drive already held the listed
        // value.
        if (const auto refusal = refusedWrites.constFind(row.key);
            refusal != refusedWrites.constEnd()) {
            value.state = ComparedValue::State::writeRefused;
            value.refusal = *refusal;
        }
        // Replaces an earlier result for the key. Results for keys outside this run stay as they
        // were.
        m_compared.insert(row.key, value);
        job.advance();
    };
    co_return co_await ParameterCompare::compare(*controller, std::move(entries),
                                                 std::move(options));
}

// Reads the objects that the listed objects' unit formulas depend on, so that compared values can
// be shown in their units. It is best effort: a failed read does not stop the comparison.
QCoro::Task<void> TransferSession::readUnitReferences(ParameterCompare::Entries entries) {
    DriveController* controller = m_state.controller();
    const quint64 connection = controller->connectionGeneration();
    QStringList references;
    for (const auto& entry : std::as_const(entries)) {
        const std::optional<DriveParameter> object = m_state.parameter(entry.first);
        // Each step may come up empty: the product may lack the object, the object a unit, or the
        // unit a formula. Such an entry simply adds no reference.
        const std::optional<QString> unit =
            object ? UnitConversion::readUnit(*object) : std::nullopt;
        const std::optional<QString> expression =
            unit ? UnitConversion::formula(*object, *unit, false) : std::nullopt;
        if (!expression)
            continue;
        // Each reference is read at most once, and only if the controller has no value for it yet
        // and the link can read it.
        for (const QString& key : UnitConversion::dependencies(*expression))
            if (!references.contains(key) && !controller->values().contains(key) &&
                controller->access().canRead(key))
                references.append(key);
    }
    for (const QString& key : std::as_const(references)) {
        // Returns without a message: compareKeeping runs next and sees the same cancel flag.
        if (m_cancelled || controller->connectionGeneration() != connection)
            co_return;
        // ControllerGoneError must be caught ahead of the catch-all, which would otherwise swallow
        // it and let the loop go on using the controller.
        try {
            co_await controller->readParameter(controller->access().require(key));
        } catch (const ControllerGoneError&) {
            throw;
        } catch (...) {
            // The value then shows raw; the comparison itself reads and
            // reports every listed object.
        }
    }
}

QCoro::Task<void> TransferSession::read() {
    requireIdle();
    const QList<DriveParameter> set = readSet();
    // A copy of the list as it stood at the start, to compare with after each read has suspended.
    const QStringList keys = this->keys;
    Job job(*this, Step::reading, set.size());
    for (const DriveParameter& object : set) {
        if (m_cancelled)
            break;
        // A failed read throws out of the loop and ends the job; values stored by earlier rounds
        // remain in the list.
        const qint64 value = co_await m_state.controller()->readParameter(object);
        // A list replaced meanwhile (a project opened) is not this read's.
        if (this->keys != keys)
            throw StateError(
                m_state.tr(QStringLiteral("The transfer list changed; reading stopped"),
                           QString::fromUtf8("전송 목록이 바뀌어 읽기를 멈췄습니다")));
        this->values.insert(object.key(), value);
        job.advance();
    }
    if (!reportCancelled())
        reportProcessed(set.size());
}

QCoro::Task<void> TransferSession::saveInEeprom() {
    requireIdle();
    co_await m_state.controller()->saveToEeprom();
}

// Encodes one row per listed object the product has. A row is switched on only if its value is
// known and the controller calls the object restorable. Refused during a job, while the values may
// still be changing.
QString TransferSession::listText(qsizetype* unknownCount) const {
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
        // The list's own value comes first, the controller's last known one second, so an edited
        // or imported value is saved in preference to the drive's.
        if (const auto found = this->values.constFind(object.key());
            found != this->values.constEnd())
            value = *found;
        else if (const auto known = values.constFind(object.key()); known != values.constEnd())
            value = *known;
        if (!value)
            ++unknown;
        // Empty, as a project writes it: a 0 would read as a value the
        // drive had.
        records.append({object.listIdentifier(), value ? QString::number(*value) : QString(),
                        value && controller->restorable(object.key())});
    }
    // The pointer may be null for callers that do not need the count.
    if (unknownCount)
        *unknownCount = unknown;
    return ImportedParameter::encode(records);
}

// Says something only when rows were saved without a value; with none unknown this adds no
// message.
void TransferSession::reportListSaved(const QString& name, qsizetype unknown) {
    if (unknown > 0)
        m_state.say([&] {
            return m_state
                .tr(QStringLiteral("Saved: %1 (%2 never read, saved switched off)"),
                    QString::fromUtf8("저장 완료: %1 (읽지 않은 %2개는 비활성으로 저장)"))
                .arg(name)
                .arg(unknown);
        });
}

// Collects keys and values in locals and assigns them at the end, so a file that fails to parse
// leaves the present list untouched.
void TransferSession::importText(bool writeTab, const QString& text, const QString& fileName) {
    requireIdle();

    QStringList keys;
    QMap<QString, qint64> values;
    ObjectAccess& access = m_state.controller()->access();
    if (writeTab) {
        const QList<ImportedParameter> records =
            textfile::namingFile(fileName, [&] { return ImportedParameter::parse(text); });
        for (const ImportedParameter& record : records) {
            // Must come before the value is parsed: listText saves unknown values as empty,
            // switched-off rows, and valueOf would throw on the empty text.
            if (!record.enabled)
                continue;
            // The first six characters are the key, four for the index and two for the subindex;
            // the rest of the identifier is ignored.
            const QString key = record.identifier.left(6).toUpper();
            // Rows this product cannot write are dropped before their value is looked at, so a
            // malformed value there does not fail the import.
            if (!access.canWrite(key))
                continue;
            // For a key given twice the later value wins in the map, while the key list keeps both
            // rows.
            values.insert(key,
                          textfile::namingFile(fileName, [&] { return valueOf(record.value); }));
            keys.append(key);
        }
    } else {
        const QList<ObjectMapping> mappings =
            textfile::namingFile(fileName, [&] { return ParameterCatalog::parseOparam(text); });
        for (const ObjectMapping& mapping : mappings) {
            // Index 0x607A with subindex 0 becomes "607A00", and 0x1018 with 1 becomes "101801".
            // The zero padding keeps the key at six digits, and toUpper is needed because arg()
            // writes hexadecimal in lower case.
            const QString key = QStringLiteral("%1%2")
                                    .arg(mapping.index, 4, 16, QLatin1Char('0'))
                                    .arg(mapping.subIndex, 2, 16, QLatin1Char('0'))
                                    .toUpper();
            if (access.canRead(key))
                keys.append(key);
        }
    }
    // Both are replaced together. The read tab's file brings no values, so the old ones are
    // cleared, and earlier comparison results stay hidden until a listed value matches them again.
    this->keys = keys;
    this->values = values;
    m_state.say([&] {
        return QString::number(keys.size()) + QLatin1Char(' ') +
               m_state.tr(QStringLiteral("objects loaded"),
                          QString::fromUtf8("개 객체를 불러왔습니다."));
    });
}
