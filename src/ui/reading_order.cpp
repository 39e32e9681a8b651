#include "ui/reading_order.h"

#include <QWidget>

#include <algorithm>

namespace readingorder {

namespace {

using Widgets = QList<QWidget*>;

// Splits the widgets where a straight line across (`across` true: a line
// from left to right) passes between them without touching any: the first
// such gap, with the part before it first. False when there is none.
bool cut(Widgets& widgets, bool across, Widgets& before, Widgets& after) {
    const auto start = [across](const QWidget* w) { return across ? w->y() : w->x(); };
    const auto end = [across](const QWidget* w) {
        return across ? w->geometry().bottom() : w->geometry().right();
    };
    std::stable_sort(widgets.begin(), widgets.end(),
                     [&](const QWidget* a, const QWidget* b) { return start(a) < start(b); });
    int reach = end(widgets.first());
    for (qsizetype i = 1; i < widgets.size(); ++i) {
        if (start(widgets.at(i)) > reach) {
            before = widgets.mid(0, i);
            after = widgets.mid(i);
            return true;
        }
        reach = std::max(reach, end(widgets.at(i)));
    }
    return false;
}

// Orders siblings as a page is read: cut into bands by lines across that
// touch none of them, top to bottom; a band that cannot be cut across is cut
// into columns, left to right. Rows of a form come out row by row, left to
// right, and a column beside a taller one (a panel along the side) comes
// after it, whole. What overlaps so that neither cut exists goes by its top
// and then its left.
void arrange(Widgets widgets, Widgets& out) {
    if (widgets.size() <= 1) {
        out.append(widgets);
        return;
    }
    Widgets before;
    Widgets after;
    if (cut(widgets, true, before, after) || cut(widgets, false, before, after)) {
        arrange(before, out);
        arrange(after, out);
        return;
    }
    std::stable_sort(widgets.begin(), widgets.end(), [](const QWidget* a, const QWidget* b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    out.append(widgets);
}

void collect(QWidget* container, Stops stops, QList<QWidget*>& out) {
    Widgets children;
    for (QObject* object : container->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        // Hidden on purpose, not merely not shown yet with its window.
        if (!child || child->isWindow() || !child->isVisibleTo(container))
            continue;
        children.append(child);
    }
    Widgets ordered;
    arrange(children, ordered);
    for (QWidget* child : ordered) {
        // The inner edit of a compound control (a spin box) is not a stop of
        // its own: the control stands for it. A scroll area's view passes
        // its focus the other way; what it shows is looked into.
        const bool inner = container->focusProxy() == child || child->focusProxy() == container;
        if (!inner && takesTab(child) && (stops == Stops::all || child->isEnabled()))
            out.append(child);
        collect(child, stops, out);
    }
}

} // namespace

bool takesTab(const QWidget* widget) {
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

QList<QWidget*> tabStops(QWidget* root, Stops stops) {
    QList<QWidget*> out;
    if (root)
        collect(root, stops, out);
    return out;
}

void chain(const QList<QWidget*>& widgets) {
    for (qsizetype i = 1; i < widgets.size(); ++i)
        QWidget::setTabOrder(widgets.at(i - 1), widgets.at(i));
}

} // namespace readingorder
