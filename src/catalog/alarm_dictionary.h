#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QStringList>

// A product's alarm dictionary: the "errors" rows of its catalog record, as
// texts. Row 0 names the columns and is never an alarm.
class AlarmDictionary {
public:
    // Positions in a row.
    enum Position {
        number = 0,
        code = 1,
        nameKorean = 2,
        nameEnglish = 3,
        causeKorean = 4,
        causeEnglish = 5,
        remedyKorean = 6,
        remedyEnglish = 7,
        resetKorean = 8,
        resetEnglish = 9,
    };

    AlarmDictionary() = default;
    explicit AlarmDictionary(QList<QStringList> rows) : m_rows(std::move(rows)) {}
    // The dictionary of a product record; empty when it has no "errors".
    static AlarmDictionary fromProduct(const QJsonObject& productSpec);

    const QList<QStringList>& rows() const { return m_rows; }
    // One cell as text; empty when the row or the cell is missing.
    QString text(int row, int position) const;
    // The cell in the chosen language, for the pairs above (pass the English position).
    QString text(int row, Position english, bool korean) const;

    // The alarm rows (after the heading row) whose cells, joined by single
    // spaces, contain the search text, both sides lower-cased.
    QList<int> matchingRows(const QString& search) const;
    // The first alarm row whose code cell reads as `code` (decimal or 0x
    // hexadecimal), or -1.
    int rowOfCode(qint64 code) const;

    // A catalog cell as text: numbers without a needless fraction.
    static QString cellText(const QJsonValue& value);

private:
    QList<QStringList> m_rows;
};
