/*
 * Turns project text into a product and its groups of rows, and back again. The reader takes one
 * trimmed line at a time as a product line, a bracketed group header or a row, and adds rows to
 * the group opened last. The writer first runs checkWritable, which refuses fields whose text
 * would shift the reader's cuts, and then writes the product followed by each group and its rows.
 * Failures in either direction are thrown as FormatError.
 */
#include "files/project_file.h"

#include "core/errors.h"
#include "core/field_text.h"
#include "core/text_file.h"

#include <QStringList>

#include <optional>

namespace {

const QString productPrefix = QStringLiteral("product:");

// Reader and writer share this test, and it is exact: "Servo" is refused.
bool isSupportedProduct(const QString& product) {
    return product == u"servo" || product == u"brushless" || product == u"wheel";
}

ProjectGroup readGroupHeader(const QString& line) {
    const QString inner = line.mid(1, line.size() - 2);
    const qsizetype colon = inner.indexOf(QLatin1Char(':'));
    // Catches both a header without a colon (-1) and one with an empty number (0). "[C1:a:b]"
    // passes with number "C1" and name "a:b"; an empty name is allowed.
    if (colon <= 0)
        throw FormatError(QStringLiteral("Invalid project group: ") + textfile::quoted(line));
    return ProjectGroup{inner.left(colon), inner.mid(colon + 1), {}};
}

ProjectRow readRow(const QString& line) {
    const QStringList fields = line.split(QLatin1Char(','));
    // Stays empty when there are fewer than four fields, so the test below stops before it touches
    // fields[1].
    std::optional<qint64> position;
    if (fields.size() >= 4)
        position = fieldtext::readInteger(fields[0]);
    if (!position || !fieldtext::isHexDigits(fields[1], 6))
        throw FormatError(QStringLiteral("Invalid project row: ") + textfile::quoted(line));
    // Fields after the third belong to the unit tag, commas included: "12,607A00,500,a,b" gives
    // index "607A", sub-index "00", value "500" and unit tag "a,b".
    return ProjectRow{*position, fields[1].left(4), fields[1].mid(4), fields[2],
                      fields.mid(3).join(QLatin1Char(','))};
}

// The reader cuts lines at LF and rows at commas, splits a header at its
// first colon and trims every line, so a text that has one of those where the
// reader would cut or trim reads back as something else. Such a project is
// refused rather than written.
void checkWritable(const ZarnProject& project) {
    const auto refuse = [](const char* what) { throw FormatError(QString::fromLatin1(what)); };
    const QLatin1Char lineFeed('\n');
    if (!isSupportedProduct(project.product))
        refuse("Missing or unsupported project product");
    for (const ProjectGroup& group : project.groups) {
        if (group.number.isEmpty())
            refuse("Project group number is empty");
        if (group.number.contains(lineFeed))
            refuse("Project group number holds a line break");
        // Number "1:2" with name "x" would read back as number "1" and name "2:x". The name itself
        // may hold colons.
        if (group.number.contains(QLatin1Char(':')))
            refuse("Project group number holds a colon");
        if (group.name.contains(lineFeed))
            refuse("Project group name holds a line break");
        for (const ProjectRow& row : group.rows) {
            // The widths are checked one by one because the file holds both joined: "607" and
            // "A00" would also make six digits, but the reader cuts after the fourth.
            if (!fieldtext::isHexDigits(row.index, 4))
                refuse("Project row index is not four hexadecimal digits");
            if (!fieldtext::isHexDigits(row.subIndex, 2))
                refuse("Project row sub-index is not two hexadecimal digits");
            if (row.value.contains(lineFeed))
                refuse("Project row value holds a line break");
            // Value "1,5" with unit tag "x" would read back as value "1" and unit tag "5,x". The
            // unit tag may hold commas, being the last field.
            if (row.value.contains(QLatin1Char(',')))
                refuse("Project row value holds a comma");
            if (row.unitTag.contains(lineFeed))
                refuse("Project row unit tag holds a line break");
            // The unit tag ends the line, where the reader trims.
            if (!row.unitTag.isEmpty() && fieldtext::isWhiteSpace(row.unitTag.back()))
                refuse("Project row unit tag ends in white space");
        }
    }
}

} // namespace

QString ProjectRow::key() const {
    return (index + subIndex).toUpper();
}

ZarnProject ZarnProject::parse(const QString& text) {
    ZarnProject project;
    std::optional<QString> product;
    std::optional<ProjectGroup> group;
    for (const QString& rawLine : textfile::splitLines(textfile::dropByteOrderMark(text))) {
        const QString line = fieldtext::trimmed(rawLine);
        if (line.isEmpty())
            continue;
        // Tested before the row branch, so the product line may stand anywhere, even inside a
        // group. A repeated one replaces the earlier.
        if (line.startsWith(productPrefix)) {
            product = fieldtext::trimmed(QStringView(line).sliced(productPrefix.size()));
        } else if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // A lone "[" or "]" is one character long and cannot be both.
            ProjectGroup next = readGroupHeader(line);
            if (group)
                project.groups.append(std::move(*group));
            // Reassigned straight after the move above, so no row can land in the moved-from
            // group.
            group = std::move(next);
        } else {
            if (!group)
                throw FormatError(QStringLiteral("Invalid project row: ") + textfile::quoted(line));
            group->rows.append(readRow(line));
        }
    }
    // The last group has no following header to close it. A header without rows still gives an
    // empty group.
    if (group)
        project.groups.append(std::move(*group));
    if (!product || !isSupportedProduct(*product))
        throw FormatError(QStringLiteral("Missing or unsupported project product"));
    project.product = *product;
    return project;
}

QString ZarnProject::encode() const {
    checkWritable(*this);
    QStringList lines{productPrefix + product};
    for (const ProjectGroup& group : groups) {
        lines.append(QLatin1Char('[') + group.number + QLatin1Char(':') + group.name +
                     QLatin1Char(']'));
        for (const ProjectRow& row : group.rows) {
            // key() folds to upper case, so lower-case digits read from a file are written back in
            // upper case.
            lines.append(QString::number(row.position) + QLatin1Char(',') + row.key() +
                         QLatin1Char(',') + row.value + QLatin1Char(',') + row.unitTag);
        }
    }
    return textfile::joinLines(lines);
}
