// objects, alarms and alarm: the product's dictionaries, with or without a drive.
#include "cli/cli_runner.h"

#include "catalog/alarm_dictionary.h"

#include <algorithm>

namespace {

// The columns a text takes on a terminal: Hangul and the other wide East
// Asian characters take two.
qsizetype displayWidth(const QString& text) {
    // Works on UTF-16 code units, both ends of each range included: "알람 A" gives 2 + 2 + 1 + 1 =
    // 6. A character outside the basic plane arrives as two surrogates, which lie in none of the
    // ranges and add one column each.
    qsizetype width = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
                          (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
                          (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                          (u >= 0xFFE0 && u <= 0xFFE6);
        width += wide ? 2 : 1;
    }
    return width;
}

// Lines of cells, each column but the last padded to its widest cell, so
// that the columns line up on a terminal in either language.
QString alignedLines(const QList<QStringList>& lines) {
    // Two passes are needed, because the padding of the first line depends on the widest cell of
    // every later one.
    QList<qsizetype> widths;
    for (const QStringList& cells : lines) {
        for (qsizetype i = 0; i < cells.size(); ++i) {
            // Lines may differ in length. As i climbs from 0, widths is at most one entry short
            // here, so a single append is enough.
            if (widths.size() <= i)
                widths.append(0);
            widths[i] = std::max(widths[i], displayWidth(cells[i]));
        }
    }
    QString text;
    for (const QStringList& cells : lines) {
        QString line;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            line += cells[i];
            // Padding is counted in terminal columns, not characters: with a widest cell of 6, a
            // cell of width 4 gets 6 + 2 - 4 = 4 spaces, and the widest one still gets 2.
            if (i + 1 < cells.size())
                line += QString(widths[i] + 2 - displayWidth(cells[i]), QLatin1Char(' '));
        }
        // A last column left empty leaves only padding behind.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        text += line + QLatin1Char('\n');
    }
    return text;
}

} // namespace

// Answers from the controller's object list without a read request. Records are printed as they
// are found, while text rows are collected until the end because their alignment needs them all.
void CliRunner::_objects() {
    // Several words on the command line become one search phrase, so it needs no quotes.
    const QString search = m_options.arguments.join(QLatin1Char(' '));
    std::optional<RecordPrinter> printer;
    if (m_options.format != OutputFormat::text)
        printer.emplace(m_out, m_options.format);
    QList<QStringList> lines;
    for (const DriveParameter& object : m_controller.objects()) {
        if (!object.matchesSearch(search))
            continue;
        const QString name = object.label(m_options.korean);
        if (printer) {
            const bool numeric = object.numeric();
            // An object that is not numeric gets null limits instead of losing the fields, so
            // every record has the same keys.
            printer->print(
                {{QStringLiteral("key"), object.key()},
                 {QStringLiteral("name"), name},
                 {QStringLiteral("type"), object.type()},
                 {QStringLiteral("access"), object.access()},
                 {QStringLiteral("minimum"), numeric ? QJsonValue(object.minimum()) : QJsonValue()},
                 {QStringLiteral("maximum"), numeric ? QJsonValue(object.maximum()) : QJsonValue()},
                 {QStringLiteral("unitFormula"), object.unitFormula()}});
            continue;
        }
        // A formula can span several lines; its non-blank lines are trimmed and joined to fit one
        // cell, so "a", a blank line and " b" become "a; b".
        QStringList formula;
        for (const QString& line : object.unitFormula().split(QLatin1Char('\n'))) {
            if (!line.trimmed().isEmpty())
                formula.append(line.trimmed());
        }
        // The formula goes last because the last column is never padded: a long one does not widen
        // the other rows, and an empty one leaves only spaces that alignedLines() strips.
        lines.append({object.key(), object.access(), object.type(),
                      object.numeric()
                          ? QStringLiteral("%1 … %2").arg(object.minimum()).arg(object.maximum())
                          : QStringLiteral("—"),
                      name, formula.join(QStringLiteral("; "))});
    }
    // When a printer was used, lines is still empty and this only flushes.
    m_out << alignedLines(lines) << Qt::flush;
}

void CliRunner::_alarms() {
    const AlarmDictionary dictionary = AlarmDictionary::fromProduct(m_controller.productSpec());
    const bool korean = m_options.korean;
    std::optional<RecordPrinter> printer;
    if (m_options.format != OutputFormat::text)
        printer.emplace(m_out, m_options.format);
    QList<QStringList> lines;
    // The dictionary does the matching and returns row numbers; each text is then fetched by row
    // and column, with the language flag passed beside the English column.
    for (const int row : dictionary.matchingRows(m_options.arguments.join(QLatin1Char(' ')))) {
        const QString code = dictionary.text(row, AlarmDictionary::code);
        const QString name = dictionary.text(row, AlarmDictionary::nameEnglish, korean);
        const QString reset = dictionary.text(row, AlarmDictionary::resetEnglish, korean);
        // Records carry cause and remedy as well; the text table leaves them out and keeps code,
        // name and the bracketed reset entry on one line.
        if (printer)
            printer->print({{QStringLiteral("code"), code},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("cause"),
                             dictionary.text(row, AlarmDictionary::causeEnglish, korean)},
                            {QStringLiteral("remedy"),
                             dictionary.text(row, AlarmDictionary::remedyEnglish, korean)},
                            {QStringLiteral("resettable"), reset}});
        else
            lines.append({code, name, QLatin1Char('[') + reset + QLatin1Char(']')});
    }
    m_out << alignedLines(lines) << Qt::flush;
}

// Reads the current code from the drive and looks it up in the dictionary. Nothing is printed
// before the read succeeds, so a failed read leaves no partial answer on the output.
QCoro::Task<void> CliRunner::_alarm() {
    const DriveParameter object = m_controller.access().require(QStringLiteral("603F00"));
    const qint64 code = co_await m_controller.readParameter(object);
    const AlarmDictionary dictionary = AlarmDictionary::fromProduct(m_controller.productSpec());
    const bool korean = m_options.korean;
    auto tr = [korean](const char* english, const char* hangul) {
        return korean ? QString::fromUtf8(hangul) : QString::fromUtf8(english);
    };
    // Zero means no alarm and is not looked up; it shares -1 with codes the dictionary lacks.
    const int row = code == 0 ? -1 : dictionary.rowOfCode(code);
    // A code with a row is shown as the dictionary writes it. Otherwise it is padded to four
    // hexadecimal digits: 138 becomes "0x008A" and 0 becomes "0x0000". Only the digits are
    // upper-cased, so the x stays small.
    const QString codeText =
        row >= 0 ? dictionary.text(row, AlarmDictionary::code)
                 : QStringLiteral("0x") +
                       QStringLiteral("%1").arg(code, 4, 16, QLatin1Char('0')).toUpper();
    // The labels are the alarm screen's own.
    m_out << tr("Code", "알람 코드") << ": " << codeText << '\n';
    // Must come before the row test: zero also has row -1 and would otherwise be reported as an
    // unknown code.
    if (code == 0) {
        m_out << tr("No alarm", "알람 없음") << Qt::endl;
        co_return;
    }
    // An unknown code is still an answer, so the command returns normally here instead of
    // throwing.
    if (row < 0) {
        m_out << tr("Not in the alarm dictionary", "알람 사전에 없는 코드") << Qt::endl;
        co_return;
    }
    m_out << tr("Error Name", "알람 내용") << ": "
          << dictionary.text(row, AlarmDictionary::nameEnglish, korean) << '\n'
          << tr("Error Cause", "발생 원인") << ": "
          << dictionary.text(row, AlarmDictionary::causeEnglish, korean) << '\n'
          << tr("Solution", "조치 방법") << ": "
          << dictionary.text(row, AlarmDictionary::remedyEnglish, korean) << '\n'
          << tr("Resettable?", "해제 가능") << ": "
          << dictionary.text(row, AlarmDictionary::resetEnglish, korean) << Qt::endl;
}
