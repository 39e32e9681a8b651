#include "app/screens/transfer_actions.h"

#include "app/file_dialogs.h"
#include "app/save_file.h"
#include "app/workbench_state.h"
#include "core/errors.h"
#include "files/parameter_files.h"

#include <QRegularExpression>

namespace {

// A parameter list's value: 0x and hexadecimal digits, or decimal with an
// optional sign; white space around it does not count.
qint64 valueOf(const QString& text) {
    static const QRegularExpression hex(QStringLiteral("^0[xX]([0-9A-Fa-f]+)$"));
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    bool ok = false;
    qint64 value = 0;
    if (const QRegularExpressionMatch match = hex.match(trimmed); match.hasMatch())
        value = match.captured(1).toLongLong(&ok, 16);
    else if (decimal.match(trimmed).hasMatch())
        value = trimmed.toLongLong(&ok, 10);
    if (!ok)
        throw FormatError(QStringLiteral("Invalid parameter value: ") + text);
    return value;
}

} // namespace

TransferActions::TransferActions(WorkbenchState& state) : m_state(state) {}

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
    return m_state.controller()->connected() && !writeSet().isEmpty();
}

bool TransferActions::canRead() const {
    return m_state.controller()->connected() && !readSet().isEmpty();
}

bool TransferActions::canSaveInEeprom() const {
    return m_state.controller()->connected() && m_state.feature(DriveFeature::saveEeprom);
}

void TransferActions::reportProcessed(qsizetype count) {
    m_state.notify(QString::number(count) + QLatin1Char(' ') +
                   m_state.tr(QStringLiteral("parameters processed"),
                              QString::fromUtf8("개 파라미터 처리 완료")));
}

QCoro::Task<void> TransferActions::write() {
    QList<std::pair<QString, qint64>> entries;
    const QList<DriveParameter> set = writeSet();
    for (const DriveParameter& object : set)
        entries.append({object.key(), m_state.transferValues.value(object.key())});
    // The controller checks every entry before it writes the first.
    co_await m_state.controller()->writeParameters(entries);
    reportProcessed(set.size());
}

QCoro::Task<void> TransferActions::read() {
    const QList<DriveParameter> set = readSet();
    for (const DriveParameter& object : set) {
        const qint64 value = co_await m_state.controller()->readParameter(object);
        m_state.transferValues.insert(object.key(), value);
        m_state.refresh();
    }
    reportProcessed(set.size());
}

QCoro::Task<void> TransferActions::saveInEeprom() {
    co_await m_state.controller()->saveToEeprom();
}

QCoro::Task<void> TransferActions::saveToFile(QWidget* parent) {
    QList<ImportedParameter> records;
    const DriveValues& values = m_state.controller()->values();
    for (const DriveParameter& object : objects()) {
        const QString width =
            QStringLiteral("%1").arg(object.bitWidth(), 2, 16, QLatin1Char('0')).toUpper();
        const qint64 value = m_state.transferValues.contains(object.key())
                                 ? m_state.transferValues.value(object.key())
                                 : values.value(object.key(), 0);
        records.append({object.key() + width, QString::number(value), true});
    }
    co_await saveFile(m_state, parent, QStringLiteral("parameters.iparam"),
                      ImportedParameter::encode(records));
}

QCoro::Task<void> TransferActions::importParameters(bool writeTab, QWidget* parent) {
    const std::optional<QString> opened = co_await openTextFile(*m_state.fileDialogs, parent);
    if (!opened)
        co_return;
    const QString& text = *opened;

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
            values.insert(key, valueOf(record.value));
            keys.append(key);
        }
    } else {
        for (const ObjectMapping& mapping : ParameterCatalog::parseOparam(text)) {
            const QString key = QStringLiteral("%1%2")
                                    .arg(mapping.index, 4, 16, QLatin1Char('0'))
                                    .arg(mapping.subIndex, 2, 16, QLatin1Char('0'))
                                    .toUpper();
            if (access.canRead(key))
                keys.append(key);
        }
    }
    m_state.transferKeys = keys;
    m_state.transferValues = values;
    m_state.notify(
        QString::number(keys.size()) + QLatin1Char(' ') +
        m_state.tr(QStringLiteral("objects loaded"), QString::fromUtf8("개 객체를 불러왔습니다.")));
}
