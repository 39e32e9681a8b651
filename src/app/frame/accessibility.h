#pragma once

#include <QString>

class QWidget;

// What the window gives keyboard users and assistive tools, done in one pass
// over a screen or dialog rather than screen by screen.
namespace accessibility {

// Gives every control under `root` that Tab reaches, and that has no
// accessible name of its own, one from what stands beside it on screen: its
// label (a buddy, or the label before it in its layout), its tool tip, its
// hint text, else the name of what it belongs to. A button or check box with
// a text is left to announce that text. Also takes plain scroll areas out of
// the Tab order (Tab scrolls them to the control it reaches) and lets Tab
// leave tables and text boxes. Run again after the texts change language:
// names it gave are renewed, names set by the screens are left alone.
void prepare(QWidget* root);

// The name assistive tools announce for a widget.
QString spokenName(QWidget* widget);

} // namespace accessibility
