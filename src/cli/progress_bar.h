#pragma once

#include <QString>

// The firmware transfer's progress as one line of a terminal, redrawn in
// place: a carriage return, a bar, the percentage, the bytes and the step.
QString progressLine(const QString& step, qint64 sent, qint64 total, int width = 30);
