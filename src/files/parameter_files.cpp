#include "files/parameter_files.h"

#include "core/errors.h"
#include "core/field_text.h"
#include "core/text_file.h"

#include <QStringList>

// The two readers treat blanks differently on purpose: a parameter list row
// is split as it stands, so a value keeps its spaces and an indented row is
// refused, while a mapping line is trimmed first (which also removes a
// byte-order mark) because it holds nothing but an identifier.

QList<ImportedParameter> ImportedParameter::parse(const QString& text) {
    QList<ImportedParameter> parameters;
    for (const QString& line : textfile::splitLines(textfile::dropByteOrderMark(text))) {
        if (fieldtext::isBlank(line))
            continue;
        const QStringList fields = line.split(QLatin1Char(','));
        if (fields.size() != 3 || !fieldtext::isHexDigits(fields[0], 8))
            throw FormatError(QStringLiteral("Invalid .iparam row: ") + textfile::quoted(line));
        parameters.append({fields[0].toUpper(), fields[1], fields[2] == u"True"});
    }
    return parameters;
}

QString ImportedParameter::encode(const QList<ImportedParameter>& parameters) {
    QStringList lines;
    lines.reserve(parameters.size());
    for (const ImportedParameter& parameter : parameters) {
        // Anything the reader would refuse or split differently.
        if (!fieldtext::isHexDigits(parameter.identifier, 8))
            throw FormatError(
                QStringLiteral("Parameter identifier is not eight hexadecimal digits"));
        if (parameter.value.contains(QLatin1Char('\n')))
            throw FormatError(QStringLiteral("Parameter value holds a line break"));
        if (parameter.value.contains(QLatin1Char(',')))
            throw FormatError(QStringLiteral("Parameter value holds a comma"));
        lines.append(parameter.identifier + QLatin1Char(',') + parameter.value + QLatin1Char(',') +
                     (parameter.enabled ? QStringLiteral("True") : QStringLiteral("False")));
    }
    return textfile::joinLines(lines);
}

QList<ObjectMapping> ParameterCatalog::parseOparam(const QString& text) {
    QList<ObjectMapping> mappings;
    for (const QString& rawLine : textfile::splitLines(text)) {
        const QString line = fieldtext::trimmed(rawLine);
        if (line.isEmpty())
            continue;
        if (!fieldtext::isHexDigits(line, 8))
            throw FormatError(QStringLiteral("Invalid .oparam mapping: ") + textfile::quoted(line));
        const int width = line.mid(6, 2).toInt(nullptr, 16);
        if (width != 8 && width != 16 && width != 32)
            throw FormatError(QStringLiteral("Unsupported object width: ") +
                              QString::number(width));
        mappings.append({line.left(4).toInt(nullptr, 16), line.mid(4, 2).toInt(nullptr, 16)});
    }
    return mappings;
}
