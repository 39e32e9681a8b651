/*
 * Draws the icon from vector shapes on a 64 x 64 canvas, so one drawing serves different sizes.
 * drawProgramIcon paints back to front: gradient square, white ring with spokes and hub, then the
 * orange wave. programIconImage scales a painter until that canvas fills the requested size, runs
 * the same drawing and returns the pixels without premultiplied alpha.
 */
#include "program_icon.h"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTransform>

#include <cmath>

void drawProgramIcon(QPainter& p) {
    const QRectF box(2, 2, 60, 60);
    QLinearGradient blue(box.topLeft(), box.bottomRight());
    blue.setColorAt(0, QColor(0x1a, 0x8c, 0xe6));
    blue.setColorAt(1, QColor(0x00, 0x5a, 0xa8));
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawRoundedRect(box, 13, 13);

    const QPointF centre(32, 28);
    p.setPen(QPen(Qt::white, 4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, 17, 17);
    p.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap));
    for (int k = 0; k < 3; ++k) {
        QTransform turn;
        turn.translate(centre.x(), centre.y());
        // Spokes point to -90, 30 and 150 degrees; the first is upright.
        turn.rotate(-90 + 120 * k);
        p.drawLine(turn.map(QPointF(4, 0)), turn.map(QPointF(12, 0)));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(centre, 3.5, 3.5);

    QPainterPath wave;
    for (int i = 0; i <= 40; ++i) {
        const qreal x = 12 + i;
        // One full sine period from 12 to 52. The minus makes it rise first, as y grows downwards.
        const qreal y = 53 - 4 * std::sin(i / 40.0 * 2 * M_PI);
        if (i == 0)
            wave.moveTo(x, y);
        else
            wave.lineTo(x, y);
    }
    p.setPen(QPen(QColor(0xff, 0xb0, 0x3b), 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
}

QImage programIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 64.0, size / 64.0);
    drawProgramIcon(painter);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}
