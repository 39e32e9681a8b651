#pragma once

#include <QList>
#include <QString>

// One row of a parameter list file (".iparam"): an object with the value to
// write and whether the row is to be used.
struct ImportedParameter {
    QString identifier; // eight hex digits, upper case: key then bit width
    QString value;      // as it stands in the file, unchecked
    bool enabled = false;

    // Reads a parameter list file's text, rows in file order. Throws
    // FormatError "Invalid .iparam row: " with the offending line.
    static QList<ImportedParameter> parse(const QString& text);

    // The file's text: one row per record, CR LF after every row. An empty
    // list gives an empty text. A record that would not read back as it was
    // (an identifier other than eight hex digits, a value with a comma or a
    // line break) throws FormatError naming the field.
    static QString encode(const QList<ImportedParameter>& parameters);

    bool operator==(const ImportedParameter&) const = default;
};

// One line of a mapping file (".oparam"): an object to read from the drive.
struct ObjectMapping {
    int index = 0;    // 0..0xFFFF
    int subIndex = 0; // 0..0xFF

    bool operator==(const ObjectMapping&) const = default;
};

class ParameterCatalog {
public:
    ParameterCatalog() = delete;

    // Reads a mapping file's text, lines in file order. Throws FormatError
    // "Invalid .oparam mapping: " with the trimmed line, or "Unsupported
    // object width: " with the width in decimal.
    static QList<ObjectMapping> parseOparam(const QString& text);
};
