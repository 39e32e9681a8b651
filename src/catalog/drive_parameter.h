#pragma once

#include <QJsonObject>
#include <QString>

// One object of the product catalog: what the program knows about an entry
// of the drive's object dictionary. Immutable once built.
class DriveParameter {
public:
    DriveParameter() = default;
    DriveParameter(int index, int subIndex, int bitWidth, QString name, QString nameKo,
                   QString type, QString access, QString comment, QString commentKo,
                   QString unitFormula);

    // Builds the record from one catalog object; throws TypeError for a member
    // of the wrong kind and FormatError for an index that is not hexadecimal.
    static DriveParameter fromJson(const QJsonObject& record);

    int index() const { return m_index; }
    int subIndex() const { return m_subIndex; }
    int bitWidth() const { return m_bitWidth; }
    const QString& name() const { return m_name; }
    const QString& nameKo() const { return m_nameKo; }
    const QString& type() const { return m_type; }
    const QString& access() const { return m_access; }
    const QString& comment() const { return m_comment; }
    const QString& commentKo() const { return m_commentKo; }
    const QString& unitFormula() const { return m_unitFormula; }

    // "604100": four hex digits of the index, two of the sub-index, upper case.
    QString key() const;
    QString indexLabel() const;
    QString subIndexLabel() const;
    QString label(bool korean) const;
    // Whether the search text finds this object: its key, English name and
    // Korean name, joined by spaces, contain the text, both sides lower-cased.
    // An empty text finds every object.
    bool matchesSearch(const QString& text) const;

    bool numeric() const;
    // Only these can travel over the drive link.
    bool uartNumeric() const;
    bool readable() const;
    bool writable() const;
    bool isSigned() const;
    qint64 minimum() const;
    qint64 maximum() const;

    // The object as a parameter list names it: the key, then the width in
    // bits as two upper-case hexadecimal digits ("60810020").
    QString listIdentifier() const;

    // The object key of an index and sub-index, as key() forms it.
    static QString makeKey(int index, int subIndex);

private:
    int m_index = 0;
    int m_subIndex = 0;
    int m_bitWidth = 32;
    QString m_name;
    QString m_nameKo;
    QString m_type = QStringLiteral("Unsigned32");
    QString m_access = QStringLiteral("R");
    QString m_comment;
    QString m_commentKo;
    QString m_unitFormula;
};
