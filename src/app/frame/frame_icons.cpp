/*
 * Paints the frame's icons as vector strokes at whatever size is asked for. frameIcon hands a
 * PaintedIcon engine to a QIcon, and Qt then calls paint to draw in place or pixmap to get a
 * bitmap; pixmap goes through paint too, so both give the same picture. paint sets the pen and
 * maps a 24 by 24 design box onto the target, and drawShape strokes the chosen shape in those
 * coordinates. The engine keeps just the kind and the colour, so each call draws afresh.
 */
#include "app/frame/frame_icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kDisabledGrey(0xC4, 0xC4, 0xC4);

// Draws one icon in a 24 by 24 design box with the current pen and brush.
void drawShape(QPainter& p, FrameIcon kind) {
    const QPen line = p.pen();
    switch (kind) {
    case FrameIcon::tuning: // three sliders
        for (int i = 0; i < 3; ++i) {
            const double y = 6 + i * 6;
            p.drawLine(QPointF(3, y), QPointF(21, y));
            // Knob centres from the top row down are x = 8, 15 and 11. The rectangle is centred on
            // its line, so the first one spans x 6 to 10 and y 3.5 to 8.5.
            const double knob = i == 1 ? 15 : (i == 0 ? 8 : 11);
            p.drawRect(QRectF(knob - 2, y - 2.5, 4, 5));
        }
        break;
    case FrameIcon::input: { // arrow into a box
        QPainterPath box;
        // The path starts and ends at x = 12 and is not closed, which leaves the left side open
        // for the arrow to enter.
        box.moveTo(12, 4);
        box.lineTo(20, 4);
        box.lineTo(20, 20);
        box.lineTo(12, 20);
        // A brush would fill even an open path as if it were closed.
        p.setBrush(Qt::NoBrush);
        p.drawPath(box);
        p.drawLine(QPointF(3, 12), QPointF(14, 12));
        p.drawLine(QPointF(10, 8), QPointF(14, 12));
        p.drawLine(QPointF(10, 16), QPointF(14, 12));
        break;
    }
    case FrameIcon::list:
        for (int i = 0; i < 3; ++i) {
            const double y = 6 + i * 6;
            // The radius is 1.2 and the pen 1.8 wide, so the stroke covers from 0.3 to 2.1 around
            // the centre and reads as a nearly solid dot.
            p.drawEllipse(QPointF(5, y), 1.2, 1.2);
            p.drawLine(QPointF(9, y), QPointF(21, y));
        }
        break;
    case FrameIcon::books:
        p.drawRect(QRectF(3, 5, 4, 15));
        p.drawRect(QRectF(8, 3, 4, 17));
        // Keeps the tilt to the third book; the shelf line below is drawn upright again.
        p.save();
        p.translate(15, 5);
        // A negative angle turns anticlockwise around the book's top left corner at (15, 5), so
        // its foot swings to the right, to about (18.1, 19.7).
        p.rotate(-12);
        p.drawRect(QRectF(0, 0, 4, 15));
        p.restore();
        p.drawLine(QPointF(2, 21), QPointF(22, 21));
        break;
    case FrameIcon::house: {
        QPainterPath roof;
        roof.moveTo(3, 12);
        roof.lineTo(12, 4);
        roof.lineTo(21, 12);
        p.drawPath(roof);
        p.drawRect(QRectF(6, 11, 12, 9));
        p.drawRect(QRectF(10.5, 14, 3, 6));
        break;
    }
    case FrameIcon::lineChart: {
        p.drawLine(QPointF(3, 3), QPointF(3, 21));
        p.drawLine(QPointF(3, 21), QPointF(21, 21));
        QPainterPath trace;
        trace.moveTo(5, 17);
        trace.lineTo(9, 10);
        trace.lineTo(13, 14);
        trace.lineTo(20, 5);
        p.drawPath(trace);
        break;
    }
    case FrameIcon::errorOutline:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 7), QPointF(12, 13.5));
        // A point is drawn as a dot as wide as the pen, round because paint sets a round cap.
        p.drawPoint(QPointF(12, 17));
        break;
    case FrameIcon::importExport:
        p.drawLine(QPointF(8, 4), QPointF(8, 18));
        p.drawLine(QPointF(4, 8), QPointF(8, 4));
        p.drawLine(QPointF(12, 8), QPointF(8, 4));
        p.drawLine(QPointF(16, 6), QPointF(16, 20));
        p.drawLine(QPointF(12, 16), QPointF(16, 20));
        p.drawLine(QPointF(20, 16), QPointF(16, 20));
        break;
    case FrameIcon::systemUpdate:
        p.drawRoundedRect(QRectF(6, 2, 12, 20), 2, 2);
        p.drawLine(QPointF(12, 7), QPointF(12, 15));
        p.drawLine(QPointF(9, 12), QPointF(12, 15));
        p.drawLine(QPointF(15, 12), QPointF(12, 15));
        p.drawLine(QPointF(10, 19), QPointF(14, 19));
        break;
    case FrameIcon::newProject: { // folder with a plus
        QPainterPath folder;
        folder.moveTo(3, 6);
        folder.lineTo(9, 6);
        folder.lineTo(11, 8);
        folder.lineTo(21, 8);
        folder.lineTo(21, 19);
        folder.lineTo(3, 19);
        folder.closeSubpath();
        p.drawPath(folder);
        p.drawLine(QPointF(12, 11), QPointF(12, 17));
        p.drawLine(QPointF(9, 14), QPointF(15, 14));
        break;
    }
    case FrameIcon::saveProject:
        p.drawRoundedRect(QRectF(4, 4, 16, 16), 1.5, 1.5);
        p.drawRect(QRectF(8, 4, 8, 5));
        p.drawRect(QRectF(7, 13, 10, 7));
        break;
    case FrameIcon::serialPort: { // a D-shaped connector with pins
        QPainterPath shell;
        shell.moveTo(3, 7);
        shell.lineTo(21, 7);
        shell.lineTo(18, 17);
        shell.lineTo(6, 17);
        shell.closeSubpath();
        p.drawPath(shell);
        // Four pins at x = 7.5, 10.5, 13.5 and 16.5; the three of the next row, at 9, 12 and 15,
        // sit between them.
        for (int i = 0; i < 4; ++i)
            p.drawPoint(QPointF(7.5 + i * 3, 10.5));
        for (int i = 0; i < 3; ++i)
            p.drawPoint(QPointF(9 + i * 3, 13.5));
        break;
    }
    case FrameIcon::saveControl: // save with a slider
        p.drawRoundedRect(QRectF(4, 4, 16, 16), 1.5, 1.5);
        p.drawLine(QPointF(7, 13), QPointF(17, 13));
        p.drawRect(QRectF(10, 10.5, 3, 5));
        p.drawLine(QPointF(8, 4), QPointF(8, 7));
        p.drawLine(QPointF(16, 4), QPointF(16, 7));
        break;
    case FrameIcon::saveMotor: { // a motor: body, shaft and feet
        p.drawRoundedRect(QRectF(4, 7, 12, 10), 2, 2);
        p.drawLine(QPointF(16, 12), QPointF(21, 12));
        p.drawLine(QPointF(6, 17), QPointF(6, 20));
        p.drawLine(QPointF(14, 17), QPointF(14, 20));
        p.drawLine(QPointF(8, 10), QPointF(8, 14));
        p.drawLine(QPointF(12, 10), QPointF(12, 14));
        break;
    }
    case FrameIcon::reboot: { // circular arrow
        QPainterPath arc;
        // Without this move, arcTo would first draw a line from the path's origin to the start of
        // the arc.
        arc.arcMoveTo(QRectF(4, 4, 16, 16), 60);
        // Angles run anticlockwise from three o'clock: from 60 degrees, a sweep of 300 ends at
        // three o'clock and leaves the gap at the upper right.
        arc.arcTo(QRectF(4, 4, 16, 16), 60, 300);
        p.setBrush(Qt::NoBrush);
        p.drawPath(arc);
        // The arc's start: centre (12, 12) and radius 8 at 60 degrees give x = 12 + 4 = 16 and y =
        // 12 - 6.9 = 5.1. Change the arc and this point must follow.
        const QPointF tip(16, 5.1);
        p.drawLine(tip, tip + QPointF(-4.5, -1));
        p.drawLine(tip, tip + QPointF(-0.8, 4.5));
        break;
    }
    }
    // Puts back just the pen; a brush cleared above is undone by the restore() in paint.
    p.setPen(line);
}

class PaintedIcon : public QIconEngine {
public:
    PaintedIcon(FrameIcon kind, QColor color) : m_kind(kind), m_color(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // The painter belongs to the caller, so its transform, pen and brush must come back
        // unchanged.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.topLeft());
        const double side = qMin(rect.width(), rect.height());
        // Centres the square icon in a rectangle that is not square: in one 40 by 24, side is 24
        // and the icon moves 8 to the right.
        painter->translate((rect.width() - side) / 2, (rect.height() - side) / 2);
        // The scale also applies to the pen: its width of 1.8 becomes 1.2 pixels in a 16 pixel
        // icon.
        painter->scale(side / 24.0, side / 24.0);
        QPen pen(mode == QIcon::Disabled ? kDisabledGrey : m_color, 1.8);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        drawShape(*painter, m_kind);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap picture(size);
        // A new pixmap's content is undefined, so it is cleared before the strokes go on.
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return picture;
    }

    // QIcon asks for a copy when a shared icon has to detach; kind and colour are all the state
    // there is to carry over.
    QIconEngine* clone() const override { return new PaintedIcon(m_kind, m_color); }

private:
    FrameIcon m_kind;
    QColor m_color;
};

} // namespace

QIcon frameIcon(FrameIcon kind, QColor color) {
    // The QIcon takes ownership of the engine and deletes it.
    return QIcon(new PaintedIcon(kind, color));
}
