#pragma once

class QImage;
class QPainter;

// The program icon: a drive's rotor inside a blue rounded square, with a sine
// wave for the tuning and diagnostics the program is about. Drawn on a 64 x 64
// canvas; scale the painter for other sizes.
void drawProgramIcon(QPainter& painter);

// The icon drawn afresh at `size` x `size` pixels, on a transparent ground.
QImage programIconImage(int size);
