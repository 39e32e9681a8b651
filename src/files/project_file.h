#pragma once

#include <QList>
#include <QString>

// One object of a project group with its value as the file holds it.
struct ProjectRow {
    qint64 position = 0;
    QString index;    // four hex digits, in the case found in the file
    QString subIndex; // two hex digits, in the case found in the file
    QString value;
    QString unitTag;

    // The object key: index and sub-index, upper case.
    QString key() const;

    bool operator==(const ProjectRow&) const = default;
};

struct ProjectGroup {
    QString number; // never empty; "C..." marks a user's own group
    QString name;   // may hold ":" and ","
    QList<ProjectRow> rows;

    bool operator==(const ProjectGroup&) const = default;
};

// The user's project: which product kind, and the parameter groups with their
// values. Pure text in, text out; the caller reads and writes the file.
struct ZarnProject {
    QString product;
    QList<ProjectGroup> groups;

    // Reads a project file's text. Throws FormatError "Invalid project group: ",
    // "Invalid project row: " (each with the trimmed line) or "Missing or
    // unsupported project product"; bad lines are reported in file order
    // before the product is checked.
    static ZarnProject parse(const QString& text);

    // The file's text: one line each, CR LF after every line. Text fields are
    // written as they are; what would not read back as it was (a line break
    // in any field, a comma in a value, a colon in a group number, an unknown
    // product, ...) throws FormatError naming the field.
    QString encode() const;

    bool operator==(const ZarnProject&) const = default;
};
