#pragma once

#include <QList>

class QWidget;

// The order in which Tab visits the controls of a screen: the order a person
// reads it in. Each container's children are taken top to bottom and, within
// a row, left to right; where a panel runs down beside others, its column is
// read whole before the next. A child's own controls come where the child
// stands. Geometry decides, not the order the widgets were made in, so forms
// placed by coordinates and screens built in code come out the same way.
namespace readingorder {

enum class Stops {
    all,       // every control that takes Tab, enabled or not (for a chain)
    reachable, // only those Tab can move to now: enabled ones
};

// Whether Tab stops on this widget at all.
bool takesTab(const QWidget* widget);

// The controls under `root` (root itself excluded) that Tab stops on, in
// reading order. Hidden widgets and everything inside them are left out, and
// so are other windows.
QList<QWidget*> tabStops(QWidget* root, Stops stops = Stops::reachable);

// Chains the controls in the focus order Qt keeps, in this order.
void chain(const QList<QWidget*>& widgets);

} // namespace readingorder
