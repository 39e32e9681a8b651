/*
 * Turns the "errors" table of a product record into rows of text and answers searches and lookups
 * on them. Row numbers link the methods: matchingRows() and rowOfCode() return them, and text()
 * takes them. Missing rows and cells read as empty text, not as errors.
 */
#include "catalog/alarm_dictionary.h"

#include "core/field_text.h"

#include <QJsonArray>
#include <QJsonDocument>

AlarmDictionary AlarmDictionary::fromProduct(const QJsonObject& productSpec) {
    const QJsonArray errors = productSpec.value(QLatin1String("errors")).toArray();
    QList<QStringList> rows;
    rows.reserve(errors.size());
    for (const QJsonValue& entry : errors) {
        QStringList cells;
        for (const QJsonValue& cell : entry.toArray())
            cells.append(cellText(cell));
        // An entry that is not an array still adds an empty row, so row numbers keep matching
        // positions in the catalog.
        rows.append(cells);
    }
    return AlarmDictionary(std::move(rows));
}

QString AlarmDictionary::text(int row, int position) const {
    if (row < 0 || row >= m_rows.size())
        return QString();
    return m_rows.at(row).value(position);
}

// Meant for the positions that have a Korean partner: nameEnglish (3) reads cell 2 in Korean, but
// code (1) would read cell 0, the number.
QString AlarmDictionary::text(int row, Position english, bool korean) const {
    // Every Korean cell stands just before its English one.
    return text(row, korean ? int(english) - 1 : int(english));
}

QList<int> AlarmDictionary::matchingRows(const QString& search) const {
    QList<int> rows;
    const QString wanted = search.toLower();
    for (int row = 1; row < m_rows.size(); ++row) {
        if (wanted.isEmpty() || m_rows.at(row).join(QLatin1Char(' ')).toLower().contains(wanted))
            rows.append(row);
    }
    return rows;
}

int AlarmDictionary::rowOfCode(qint64 code) const {
    for (int row = 1; row < m_rows.size(); ++row) {
        if (fieldtext::readInteger(text(row, Position::code)) == code)
            return row;
    }
    // Can be passed on to text(), which answers a negative row with an empty string.
    return -1;
}

QString AlarmDictionary::cellText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (number == double(qint64(number)))
            return QString::number(qint64(number));
        // Seventeen significant digits identify a double exactly: 2.5 gives "2.5".
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return QString();
    }
}
