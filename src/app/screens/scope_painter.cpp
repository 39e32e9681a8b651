/*
 * Paints one frame of the waveform plot from data handed over at construction. The grid and frame
 * come first, then the time labels, the traces clipped to the plot area, the cursor line and the
 * legend. Without samples it ends after the grid, the time title and a plain legend. Each trace is
 * divided by its own largest magnitude, so heights compare within a channel, not between channels.
 */
#include "app/screens/scope_painter.h"

#include <QFont>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {

constexpr QRgb kGrid = 0xFFDDDDDD;
// Half of the plot height, less a margin, is what a value at its peak reaches.
constexpr double kReach = 0.42;
// One unit, not more: the raster engine strokes a wider antialiased polyline
// of a thousand points about a hundred times slower, far too slow for a plot
// that repaints with every sample.
constexpr double kTraceWidth = 1.0;

// The share is an opacity from 0 to 1: 0.54 gives an alpha of 138.
QColor black(double share) {
    return QColor(0, 0, 0, qRound(share * 255));
}

// Drawing at a point would put the text's baseline there. The oversized rectangle makes x and y
// its top left corner and does not cut it off.
void drawTextAt(QPainter& painter, double x, double y, const QString& text) {
    painter.drawText(QRectF(x, y, 10000, 1000), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     text);
}

} // namespace

ScopePainter::ScopePainter(QList<DriveSample> samples, QSet<int> hidden, QList<double> scales,
                           QList<double> offsets, std::optional<double> cursor, QStringList keys,
                           QString timeTitle)
    : m_samples(std::move(samples)), m_hidden(std::move(hidden)), m_scales(std::move(scales)),
      m_offsets(std::move(offsets)), m_cursor(cursor), m_keys(std::move(keys)),
      m_timeTitle(std::move(timeTitle)) {}

QRectF ScopePainter::plotArea(QSize size) {
    // An 880 by 460 canvas gives an 800 by 400 plot, with 22 left on the right and 40 below for
    // the time labels. The floor of 1 keeps the area from vanishing on a tiny canvas.
    return QRectF(kLeft, kTop, std::max(size.width() - 80.0, 1.0),
                  std::max(size.height() - 60.0, 1.0));
}

void ScopePainter::paint(QPainter& painter, QSize size) const {
    const QRectF area = plotArea(size);
    const double left = area.left();
    const double top = area.top();
    const double w = area.width();
    const double h = area.height();
    painter.save();

    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgba(kGrid), 1));
    for (int i = 1; i <= 9; ++i) {
        const double x = left + i * w / 10;
        painter.drawLine(QPointF(x, top), QPointF(x, area.bottom()));
    }
    for (int i = 1; i <= 7; ++i) {
        const double y = top + i * h / 8;
        painter.drawLine(QPointF(left, y), QPointF(area.right(), y));
    }
    painter.setPen(QPen(black(0.54), 1));
    painter.drawRect(area);

    QFont font = painter.font();
    font.setPixelSize(12);
    font.setBold(false);
    painter.setFont(font);
    painter.setPen(black(0.87));
    drawTextAt(painter, area.center().x() - 20, area.bottom() + 24, m_timeTitle);

    if (m_samples.isEmpty()) {
        painter.setPen(black(0.54));
        drawTextAt(painter, 78, 32, QStringLiteral("CH1     CH2     CH3     CH4"));
        // This early exit needs its own restore to balance the save above.
        painter.restore();
        return;
    }

    const double t0 = m_samples.first().time;
    // One sample, or samples of equal time, would give a span of zero and a division by zero in
    // the trace positions.
    const double span = std::max(m_samples.last().time - t0, 0.001);
    QFont small = font;
    small.setPixelSize(10);
    painter.setFont(small);
    for (int i = 0; i <= 10; ++i)
        drawTextAt(painter, left + i * w / 10 - 8, area.bottom() + 5,
                   QString::number(t0 + span * i / 10, 'f', 2));

    // Scale and offset can push a trace beyond the frame, so it is clipped until the legend.
    painter.setClipRect(area);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const qsizetype count = m_samples.size();
    m_points.resize(count);
    for (int channel = 0; channel < 4 && channel < m_keys.size(); ++channel) {
        if (m_hidden.contains(channel))
            continue;
        const QString& key = m_keys.at(channel);
        // First the raw values, then, with the peak known, their place.
        double peak = 1;
        QPointF* point = m_points.data();
        for (qsizetype j = 0; j < count; ++j) {
            const DriveSample& sample = m_samples.at(j);
            const double value = sampleValue(sample, key);
            // The peak starts at 1, which avoids dividing by zero on a flat zero channel and keeps
            // small signals small: a largest value of 0.2 reaches a fifth of the full height.
            peak = std::max(peak, std::abs(value));
            point[j] = QPointF(left + (sample.time - t0) / span * w, value);
        }
        const double scale = m_scales.value(channel, 1.0);
        const double offset = m_offsets.value(channel, 0.0);
        const double middle = top + h / 2;
        // With h 400, a value of 50, a peak of 100, scale 1 and offset 0, the point lies 0.5 * 400
        // * 0.42 = 84 above the middle. The offset is added after the scale, so an offset of 1
        // lifts a trace by 168 at any scale.
        for (qsizetype j = 0; j < count; ++j)
            point[j].setY(middle - (point[j].y() / peak * scale + offset) * h * kReach);
        painter.setPen(QPen(QColor::fromRgba(kChannelColours[channel]), kTraceWidth, Qt::SolidLine,
                            Qt::FlatCap, Qt::RoundJoin));
        painter.drawPolyline(m_points.constData(), int(count));
    }
    painter.setRenderHint(QPainter::Antialiasing, false);

    if (m_cursor) {
        const double x = left + w * *m_cursor;
        painter.setPen(QPen(Qt::black, 1));
        painter.drawLine(QPointF(x, top), QPointF(x, area.bottom()));
    }

    painter.setClipping(false);
    QFont legend = font;
    legend.setBold(true);
    painter.setFont(legend);
    for (int channel = 0; channel < 4; ++channel) {
        if (m_hidden.contains(channel))
            continue;
        painter.setPen(QColor::fromRgba(kChannelColours[channel]));
        drawTextAt(painter, 70 + 55 * channel, 25, QStringLiteral("CH%1").arg(channel + 1));
    }
    painter.restore();
}
