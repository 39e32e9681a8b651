#pragma once

#include "cli/cli_options.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QTextStream>

#include <utility>

// One printed record: field names and values, in column order.
using Record = QList<std::pair<QString, QJsonValue>>;

// Prints records as CSV (a header row of the field names before the first
// record) or as JSON Lines (one object per line, fields in column order).
// Text output is each command's own business.
class RecordPrinter {
public:
    RecordPrinter(QTextStream& out, OutputFormat format) : m_out(out), m_format(format) {}

    void print(const Record& record);

private:
    QTextStream& m_out;
    OutputFormat m_format;
    bool m_headerShown = false;
};

// A value as a CSV cell: numbers as JSON writes them, texts quoted when they
// hold a comma, a quote or a line break.
QString csvCell(const QJsonValue& value);
// A record as one line of JSON, without the line break.
QString jsonLine(const Record& record);
// A number as the shortest text that reads back as the same value.
QString numberText(double value);
