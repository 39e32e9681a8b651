#pragma once

#include <QAbstractNativeEventFilter>

#include <memory>

class QWidget;

// The native side of the main window on Windows: its exact placement on the
// monitor's scale and a title bar that follows the user's light or dark
// theme, also when that changes while the program runs. Call it once the
// window exists natively and before it is shown; keep the returned filter
// for as long as the window lives.
std::unique_ptr<QAbstractNativeEventFilter> prepareNativeWindow(QWidget& window);
