/*
 * Turns records into CSV or JSON Lines text. The printer picks the format per record; both formats
 * share one JSON value conversion, so a number or boolean reads the same in either. Only the CSV
 * path keeps state, the header flag.
 */
#include "cli/record_output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

namespace {

// One JSON value as text: Qt writes whole documents only, so the value goes
// into an array whose brackets are then taken off.
QString jsonText(const QJsonValue& value) {
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

QString numberText(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Null and undefined give an empty cell, the same as an empty string does.
QString csvCell(const QJsonValue& value) {
    if (value.isNull() || value.isUndefined())
        return QString();
    if (!value.isString())
        return jsonText(value);
    QString text = value.toString();
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
        text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
        // Quotes are doubled before the outer pair is added, so a"b becomes "a""b".
        text.replace(QLatin1String("\""), QLatin1String("\"\""));
        text = QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text;
}

// Joined by hand because QJsonObject would sort the fields by name and lose the column order.
QString jsonLine(const Record& record) {
    QString line = QStringLiteral("{");
    for (qsizetype i = 0; i < record.size(); ++i) {
        if (i > 0)
            line += QLatin1Char(',');
        line += jsonText(record.at(i).first) + QLatin1Char(':') + jsonText(record.at(i).second);
    }
    return line + QLatin1Char('}');
}

void RecordPrinter::print(const Record& record) {
    if (m_format == OutputFormat::json) {
        m_out << jsonLine(record) << Qt::endl;
        return;
    }
    // The first record alone sets the header, so later ones need the same fields in the same
    // order.
    if (!m_headerShown) {
        QStringList names;
        for (const auto& field : record)
            names.append(csvCell(field.first));
        m_out << names.join(QLatin1Char(',')) << '\n';
        m_headerShown = true;
    }
    QStringList cells;
    for (const auto& field : record)
        cells.append(csvCell(field.second));
    // endl flushes the header too, which was written without a flush.
    m_out << cells.join(QLatin1Char(',')) << Qt::endl;
}
