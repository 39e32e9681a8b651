#include "app/frame/accessibility.h"

#include "ui/reading_order.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTabBar>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <optional>

namespace accessibility {

namespace {

// Marks a name this pass gave, so that the next pass may renew it.
constexpr char kGivenName[] = "molvaneGivenName";

bool sayable(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetterOrNumber(); });
}

// A label's or button's text as it is read: no mnemonic marks, one line.
QString plain(const QString& text) {
    QString out = text;
    out.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    out.remove(QLatin1Char('&'));
    out.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return out.simplified();
}

QString labelText(const QWidget* widget);

// The label a layout shows first, when its first widget is one: the heading
// of a panel ("CH1" above a channel's controls).
QString headingOf(QLayout* layout) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget())
            return labelText(item->widget());
        if (item->layout())
            return headingOf(item->layout());
    }
    return QString();
}

QString labelText(const QWidget* widget) {
    const auto* label = qobject_cast<const QLabel*>(widget);
    if (!label || (label->parentWidget() && !label->isVisibleTo(label->parentWidget())) ||
        label->textFormat() == Qt::RichText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
        return QString();
    const QString text = plain(label->text());
    return sayable(text) ? text : QString();
}

// A label with something to say, or none.
QLabel* sayingLabel(QWidget* widget) {
    return labelText(widget).isEmpty() ? nullptr : qobject_cast<QLabel*>(widget);
}

// The label before `item` in a layout: left of it in its grid row (else
// above it), or before it in a box. Another widget in between blocks it
// (none); with nothing at all before it, the answer is "nothing" (nullopt),
// and the layout around this one may have the label.
std::optional<QLabel*> labelBefore(QLayout* layout, int index) {
    if (auto* form = qobject_cast<QFormLayout*>(layout)) {
        int row = 0;
        QFormLayout::ItemRole role{};
        form->getItemPosition(index, &row, &role);
        if (role == QFormLayout::FieldRole)
            if (QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole))
                return sayingLabel(label->widget());
        return std::nullopt;
    }
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(index, &row, &column, &rows, &columns);
        for (int left = column - 1; left >= 0; --left) {
            QLayoutItem* item = grid->itemAtPosition(row, left);
            if (item && item->widget())
                return sayingLabel(item->widget());
            if (item && item->layout())
                return nullptr;
        }
        if (row > 0)
            if (QLayoutItem* above = grid->itemAtPosition(row - 1, column);
                above && above->widget())
                return sayingLabel(above->widget());
        return std::nullopt;
    }
    for (int before = index - 1; before >= 0; --before) {
        QLayoutItem* item = layout->itemAt(before);
        if (item->widget())
            return sayingLabel(item->widget());
        if (item->layout())
            return nullptr;
    }
    return std::nullopt;
}

// Looks for the widget in a layout and the layouts inside it; the label
// before it at the innermost level that has anything before it.
bool findLabel(QLayout* layout, QWidget* widget, std::optional<QLabel*>& found) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget) {
            found = labelBefore(layout, i);
            return true;
        }
        if (item->layout() && findLabel(item->layout(), widget, found)) {
            if (!found)
                found = labelBefore(layout, i);
            return true;
        }
    }
    return false;
}

QLabel* layoutLabel(QWidget* widget) {
    QWidget* parent = widget->parentWidget();
    if (!parent || !parent->layout())
        return nullptr;
    std::optional<QLabel*> found;
    findLabel(parent->layout(), widget, found);
    return found.value_or(nullptr);
}

QString nameFor(QWidget* widget, const QHash<const QWidget*, QString>& buddies) {
    if (const QString buddy = buddies.value(widget); !buddy.isEmpty())
        return buddy;
    if (QLabel* label = layoutLabel(widget)) {
        // Tied as a buddy, the label is also what tools that follow the
        // "labelled by" relation (on Linux) read for the control.
        if (!label->buddy())
            label->setBuddy(widget);
        return labelText(label);
    }
    if (const QString tip = plain(widget->toolTip()); sayable(tip))
        return tip;
    if (auto* line = qobject_cast<QLineEdit*>(widget); line && sayable(line->placeholderText()))
        return plain(line->placeholderText());
    if (auto* box = qobject_cast<QComboBox*>(widget); box && sayable(box->placeholderText()))
        return plain(box->placeholderText());
    if (auto* bar = qobject_cast<QTabBar*>(widget)) {
        QStringList tabs;
        for (int i = 0; i < bar->count(); ++i)
            tabs.append(plain(bar->tabText(i)));
        if (sayable(tabs.join(QString())))
            return tabs.join(QStringLiteral(", "));
    }
    // What it belongs to: a titled group or panel, or a part of the window
    // with a name.
    for (QWidget* up = widget->parentWidget(); up && !up->isWindow(); up = up->parentWidget()) {
        if (auto* group = qobject_cast<QGroupBox*>(up); group && sayable(group->title()))
            return plain(group->title());
        if (up->layout())
            if (const QString heading = headingOf(up->layout()); !heading.isEmpty())
                return heading;
        if (sayable(up->accessibleName()))
            return up->accessibleName();
    }
    return QString();
}

} // namespace

void prepare(QWidget* root) {
    if (!root)
        return;
    const QList<QWidget*> widgets = root->findChildren<QWidget*>();
    QHash<const QWidget*, QString> buddies;
    for (QWidget* widget : widgets) {
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy())
            if (const QString text = labelText(label); !text.isEmpty())
                buddies.insert(label->buddy(), text);
    }
    for (QWidget* widget : widgets) {
        // Dialogs and menus under the root are prepared on their own.
        if (widget->window() != root->window() || !readingorder::takesTab(widget))
            continue;
        if (widget->metaObject() == &QScrollArea::staticMetaObject) {
            widget->setFocusPolicy(Qt::NoFocus);
            continue;
        }
        // Arrow keys move within a table and a text box; Tab moves on.
        if (auto* view = qobject_cast<QAbstractItemView*>(widget))
            view->setTabKeyNavigation(false);
        if (auto* text = qobject_cast<QPlainTextEdit*>(widget))
            text->setTabChangesFocus(true);
        if (auto* text = qobject_cast<QTextEdit*>(widget))
            text->setTabChangesFocus(true);

        const QString given = widget->property(kGivenName).toString();
        if (!widget->accessibleName().isEmpty() && widget->accessibleName() != given)
            continue;
        QString name;
        auto* button = qobject_cast<QAbstractButton*>(widget);
        if (!button || !sayable(plain(button->text())))
            name = nameFor(widget, buddies);
        if (widget->accessibleName() != name)
            widget->setAccessibleName(name);
        widget->setProperty(kGivenName, name);
    }
}

QString spokenName(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

} // namespace accessibility
