#pragma once

#include "ui/legacy_controls.h"

#include <QCheckBox>
#include <QList>
#include <QString>
#include <QStringList>

// What the monitor screen's two files share: its sizes, the channel scales
// and the small helpers that change a control only when its value changed.
namespace scopeparts {

inline constexpr int kMinimumWidth = 1100;
inline constexpr int kColumnWidth = 310;
inline constexpr int kToolRowHeight = 43;
// How often the read-out follows a running capture.
inline constexpr qint64 kReadoutPeriodMs = 250;
inline const QList<double> kScales = {0.01, 0.1, 1.0, 10.0, 100.0};
inline const QStringList kScaleTexts = {QStringLiteral("0.01"), QStringLiteral("0.1"),
                                        QStringLiteral("1.0"), QStringLiteral("10.0"),
                                        QStringLiteral("100.0")};
inline const QString kFourBlanks = QStringLiteral("    ");
inline const QString kNone = QString::fromUtf8("—");

inline void setButtonText(LegacyButton* button, const QString& text) {
    if (button->text() != text) {
        button->setText(text);
        button->setMinimumWidth(qMax(72, button->fontMetrics().horizontalAdvance(text) + 24));
    }
}

inline void setCheckText(QCheckBox* box, const QString& text) {
    if (box->text() != text)
        box->setText(text);
}

inline void setCheckedIfChanged(QCheckBox* box, bool checked) {
    if (box->isChecked() != checked)
        box->setChecked(checked);
}

inline void setItemsIfChanged(LegacyDropdown* dropdown, const QStringList& items) {
    QStringList current;
    for (int i = 0; i < dropdown->count(); ++i)
        current.append(dropdown->itemText(i));
    if (current != items)
        dropdown->setItems(items);
}

inline void selectIfChanged(LegacyDropdown* dropdown, int index) {
    if (dropdown->currentIndex() != index)
        dropdown->setSelectedIndex(index);
}

// The index of the value among the scales, comparing as the drop-down shows them.
inline int scaleIndex(double value) {
    for (int i = 0; i < kScales.size(); ++i)
        if (qFuzzyCompare(kScales.at(i), value))
            return i;
    return -1;
}

// A measured value with enough digits to read, in its unit.
inline QString reading(double value, const QString& unit = {}) {
    QString text = QString::number(value, 'g', 6);
    if (!unit.isEmpty())
        text += QLatin1Char(' ') + unit;
    return text;
}

} // namespace scopeparts
