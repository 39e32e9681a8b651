#include "app/screens/scope/scope_painter.h"
#include "scope/axis_ticks.h"
#include "scope/value_mapping.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {

using scopemap::Range;
using scopemap::Ranges;

constexpr QRgb kGrid = 0xFFDDDDDD;
constexpr QRgb kNote = 0xFFB85C00;
// One unit, not more: the raster engine strokes a wider antialiased polyline
// of a thousand points about a hundred times slower, far too slow for a plot
// that repaints with every sample.
constexpr double kTraceWidth = 1.0;
// The tick labels' font, and the smallest it shrinks to where a value
// axis's labels need more digits than its margin holds at full size.
constexpr int kTickPixels = 10;
constexpr int kSmallestTickPixels = 7;
// Space kept free between neighbouring tick labels.
constexpr double kLabelGap = 8;
// From the bottom of the area to the top of the labels under it, which
// stay clear of the lowest value label left of it.
constexpr double kBelowArea = 8;

QColor black(double share) {
    return QColor(0, 0, 0, qRound(share * 255));
}

void drawTextAt(QPainter& painter, double x, double y, const QString& text) {
    painter.drawText(QRectF(x, y, 10000, 1000), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     text);
}

// Centred on `x` below `y`, for the labels under an axis; moved in from the
// canvas's right edge where the last one would be cut.
void drawLabelBelow(QPainter& painter, double x, double y, double canvasWidth, double width,
                    const QString& text) {
    const double left = std::max(0.0, std::min(x - width / 2, canvasWidth - width - 1));
    painter.drawText(QRectF(left, y, width, 14),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, text);
}

// The ticks of an axis `length` pixels long over [from, to], as many as fit:
// at most `most` intervals, when a label takes `extent(label)` pixels along
// the axis and neighbours keep kLabelGap apart. When not even two fit, one.
template <typename Extent>
axis::Ticks fittedTicks(double from, double to, double length, int most, const Extent& extent) {
    axis::Ticks ticks;
    double step = -1;
    for (int wanted = std::max(most, 1); wanted >= 1; --wanted) {
        ticks = axis::ticks(from, to, wanted);
        if (ticks.ticks.size() < 2)
            return ticks;
        // Fewer wanted often gives the same step again.
        if (ticks.step == step)
            continue;
        step = ticks.step;
        const double spacing = ticks.step / std::abs(to - from) * length;
        double widest = 0;
        for (const axis::Tick& tick : ticks.ticks)
            widest = std::max(widest, extent(tick.label));
        if (widest + kLabelGap <= spacing)
            return ticks;
    }
    ticks.ticks.resize(1);
    return ticks;
}

// `parts` equal parts of [from, from + length]: the lines between them.
std::vector<double> evenLines(double from, double length, int parts) {
    std::vector<double> lines;
    for (int i = 1; i < parts; ++i)
        lines.push_back(from + i * length / parts);
    return lines;
}

// A zoom window of no width would divide by zero; it is taken as a sliver.
double extent(double from, double to) {
    const double width = to - from;
    return width != 0 ? width : 1e-12;
}

// Enough decimals that labels `step` apart read differently, and at least
// `least`.
int decimalsFor(double step, int least) {
    if (!(step > 0) || !std::isfinite(step))
        return least;
    const int needed = int(std::ceil(-std::log10(step) - 1e-9));
    return std::clamp(needed, least, 12);
}

int visibleCount(const QSet<int>& hidden) {
    int count = 0;
    for (int channel = 0; channel < WaveData::kChannels; ++channel)
        count += hidden.contains(channel) ? 0 : 1;
    return count;
}

// What the value mappings of the plot depend on besides the samples.
scopemap::Setup setupOf(const ScopePainter::Input& input) {
    return {input.view.axes, input.hidden, input.scales, input.offsets, input.units};
}

Ranges rawExtremes(const WaveData* wave) {
    return wave ? scopemap::rawExtremes(*wave) : Ranges{};
}

Ranges fittedRanges(const ScopePainter::Input& input, const Ranges& raw) {
    return scopemap::fittedRanges(setupOf(input), raw);
}

// Where a trace lands: x = xScale · t + xShift, y = yScale · raw + yShift.
struct Placement {
    QRectF area;
    double from = 0;
    double to = 0;
    double xScale = 0;
    double xShift = 0;
    double yScale = 0;
    double yShift = 0;
    double x(double t) const { return xScale * t + xShift; }
    double y(double value) const { return yScale * value + yShift; }
};

// What a trace came to: a polyline of `points` points in the point scratch,
// or, for a dense one, the rows it covers in each pixel column, left in the
// column scratch (minimum: top, maximum: bottom; count 0 where it does not
// pass).
struct Trace {
    qsizetype points = 0;
    bool dense = false;
};

void widen(wave::Column& column, double y) {
    if (column.count == 0) {
        column.minimum = column.maximum = y;
        column.count = 1;
        return;
    }
    column.minimum = std::min(column.minimum, y);
    column.maximum = std::max(column.maximum, y);
}

// Widens the columns the straight line from (u0, y0) to (u1, y1) crosses by
// what it covers in each; u counts columns (column k spans [k, k + 1)).
void widenAlong(std::vector<wave::Column>& columns, double u0, double y0, double u1, double y1) {
    const auto count = int(columns.size());
    if (u1 < u0) {
        std::swap(u0, u1);
        std::swap(y0, y1);
    }
    if (u1 < 0 || u0 >= count)
        return;
    const int from = u0 <= 0 ? 0 : int(u0);
    const int to = u1 >= count ? count - 1 : int(u1);
    const double slope = u1 > u0 ? (y1 - y0) / (u1 - u0) : 0;
    for (int k = from; k <= to; ++k) {
        const double a = std::max(u0, double(k));
        const double b = std::min(u1, double(k + 1));
        widen(columns[size_t(k)], y0 + (a - u0) * slope);
        widen(columns[size_t(k)], y0 + (b - u0) * slope);
    }
}

// Builds the trace of one channel over [from, to]. Up to `densest` samples
// in the window are drawn as they are, with the sample beyond each end so
// the line reaches the edge. More are drawn per pixel column: the pixels a
// polyline through each column's first, minimum, maximum and last sample
// covers when its points sit at the columns' middles, which is the column's
// range plus the part of the line to the neighbouring column that falls
// into it. A single sample that stands out thus still shows, and the cost
// follows the width, not the sample count.
Trace traceOf(std::span<const double> times, std::span<const double> values, const Placement& at,
              qsizetype densest, QPolygonF& points, std::vector<wave::Column>& columns) {
    const qsizetype n = qsizetype(std::min(times.size(), values.size()));
    times = times.first(size_t(n));
    values = values.first(size_t(n));
    const auto [first, last] = wave::rangeOf(times, at.from, at.to);
    const qsizetype begin = std::max<qsizetype>(first - 1, 0);
    const qsizetype end = std::min(last + 1, n);

    Trace trace;
    if (last - first <= densest) {
        if (points.size() < end - begin)
            points.resize(end - begin);
        QPointF* out = points.data();
        for (qsizetype i = begin; i < end; ++i)
            out[i - begin] = QPointF(at.x(times[size_t(i)]), at.y(values[size_t(i)]));
        trace.points = end - begin;
        return trace;
    }

    trace.dense = true;
    const int pixels = std::max(1, int(at.area.width()));
    wave::columnExtremes(times, values, at.from, at.to, pixels, columns);
    const double step = at.area.width() / pixels;
    const auto u = [&](qsizetype i) { return (at.x(times[size_t(i)]) - at.area.left()) / step; };
    int previous = -1;
    double previousLast = 0;
    for (int c = 0; c < pixels; ++c) {
        wave::Column& column = columns[size_t(c)];
        if (column.count == 0)
            continue;
        const double low = at.y(column.minimum);
        const double high = at.y(column.maximum);
        const double entry = at.y(column.first);
        column.minimum = std::min(low, high);
        column.maximum = std::max(low, high);
        // The line from where the trace left off; it only touches this
        // column and those before, which the loop is done with.
        if (previous >= 0)
            widenAlong(columns, previous + 0.5, previousLast, c + 0.5, entry);
        else if (begin < first)
            widenAlong(columns, u(begin), at.y(values[size_t(begin)]), c + 0.5, entry);
        previous = c;
        previousLast = at.y(column.last);
    }
    if (previous >= 0 && last < end)
        widenAlong(columns, previous + 0.5, previousLast, u(last), at.y(values[size_t(last)]));
    return trace;
}

// The pixels of column k of a dense trace: x from `left`, rows from `top`,
// the rows cut to [0, rows) first so that none far outside overflows.
struct Span {
    int left;
    int right;
    int top;
    int bottom; // inclusive
};
std::optional<Span> spanOf(const wave::Column& column, int k, double step, double originY,
                           int rows) {
    if (column.count == 0)
        return std::nullopt;
    const double top = std::max(column.minimum - originY, 0.0);
    const double bottom = std::min(column.maximum - originY, rows - 1.0);
    if (!(top <= bottom))
        return std::nullopt;
    const int x = int(k * step);
    return Span{x, std::max(x + 1, int((k + 1) * step)), int(top), int(bottom)};
}

// A dense trace through the painter, one rectangle per column: for painters
// that scale, where the pixel layer below does not apply.
void fillSpans(QPainter& painter, const std::vector<wave::Column>& columns, const QRectF& area,
               const QColor& colour, std::vector<QRect>& rects) {
    if (rects.size() < columns.size())
        rects.resize(columns.size());
    const double step = area.width() / double(columns.size());
    // Two rows of slack each way, the clip cuts the rest.
    const int rows = int(area.height()) + 4;
    const double originY = area.top() - 2;
    qsizetype count = 0;
    for (size_t k = 0; k < columns.size(); ++k) {
        if (const auto span = spanOf(columns[k], int(k), step, originY, rows))
            rects[size_t(count++)] = QRect(int(area.left()) + span->left, int(originY) + span->top,
                                           span->right - span->left, span->bottom - span->top + 1);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRects(rects.data(), int(count));
    painter.setBrush(Qt::NoBrush);
}

// src over dst, both premultiplied.
quint32 over(quint32 src, quint32 dst) {
    const quint32 inverse = 255 - qAlpha(src);
    quint32 rb = (dst & 0x00ff00ff) * inverse;
    rb = ((rb + ((rb >> 8) & 0x00ff00ff) + 0x00800080) >> 8) & 0x00ff00ff;
    quint32 ag = ((dst >> 8) & 0x00ff00ff) * inverse;
    ag = (ag + ((ag >> 8) & 0x00ff00ff) + 0x00800080) & 0xff00ff00;
    return src + (rb | ag);
}

// A dense trace written straight into a layer the size of the plot area.
// Through the painter, each of the hundreds of thousands of pixels a busy
// capture covers goes through a span of its own, some five times slower.
void writeSpans(QImage& layer, const std::vector<wave::Column>& columns, double originY,
                const QColor& colour) {
    const quint32 pixel = qPremultiply(colour.rgba());
    const bool opaque = qAlpha(pixel) == 255;
    const int width = layer.width();
    const int height = layer.height();
    const double step = width / double(columns.size());
    uchar* const bits = layer.bits();
    const qsizetype stride = layer.bytesPerLine();
    for (size_t k = 0; k < columns.size(); ++k) {
        const auto span = spanOf(columns[k], int(k), step, originY, height);
        if (!span)
            continue;
        const int right = std::min(span->right, width);
        for (int x = span->left; x < right; ++x) {
            uchar* at = bits + span->top * stride + x * qsizetype(sizeof(quint32));
            uchar* const end = at + (span->bottom - span->top + 1) * stride;
            if (opaque) {
                for (; at != end; at += stride)
                    *reinterpret_cast<quint32*>(at) = pixel;
            } else {
                for (; at != end; at += stride)
                    *reinterpret_cast<quint32*>(at) = over(pixel, *reinterpret_cast<quint32*>(at));
            }
        }
    }
}

void drawPolylineTrace(QPainter& painter, const QPolygonF& points, qsizetype count,
                       const QColor& colour) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(colour, kTraceWidth, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    painter.drawPolyline(points.constData(), int(count));
}

// Grid lines at the given columns and rows, then the frame.
void drawGrid(QPainter& painter, const QRectF& area, std::span<const double> columns,
              std::span<const double> rows) {
    painter.setPen(QPen(QColor::fromRgba(kGrid), 1));
    for (const double x : columns)
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    for (const double y : rows)
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    // The frame as four filled strips, the pixels drawRect() covers: the
    // raster engine strokes a rectangle in a translucent pen as a path,
    // which alone took a fifth of a repaint.
    const int l = int(area.left());
    const int t = int(area.top());
    const int w = int(area.width());
    const int h = int(area.height());
    if (w < 2 || h < 2 || l != area.left() || t != area.top() || w != area.width() ||
        h != area.height()) {
        painter.setPen(QPen(black(0.54), 1));
        painter.drawRect(area);
        return;
    }
    painter.fillRect(QRect(l, t, w + 1, 1), black(0.54));
    painter.fillRect(QRect(l, t + h, w + 1, 1), black(0.54));
    painter.fillRect(QRect(l, t + 1, 1, h - 1), black(0.54));
    painter.fillRect(QRect(l + w, t + 1, 1, h - 1), black(0.54));
}

QString unitLabel(const ChannelUnit& unit) {
    return unit.unit.isEmpty() ? QStringLiteral("raw") : unit.unit;
}

} // namespace

ScopePainter::ScopePainter(Input input) : m_input(std::move(input)) {}

QRectF ScopePainter::plotArea(QSize size, const ScopeView& view, int visibleChannels) {
    const double width = std::max(size.width() - 80.0, 1.0);
    const double height = std::max(size.height() - 60.0, 1.0);
    // The default margin holds one axis; each further one moves the area's
    // left edge, never its right.
    const int extra =
        view.axes == ScopeView::Axes::perChannel ? std::max(visibleChannels - 1, 0) : 0;
    const double shift = std::min(extra * kAxisWidth, width - 1);
    return QRectF(kLeft + shift, kTop, width - shift, height);
}

double ScopePainter::timeFractionAt(double x, QSize size) const {
    const ScopeView& view = m_input.view;
    const QRectF area = plotArea(size, view, visibleCount(m_input.hidden));
    return view.x0 + (x - area.left()) / area.width() * extent(view.x0, view.x1);
}

double ScopePainter::xOfTimeFraction(double fraction, QSize size) const {
    const ScopeView& view = m_input.view;
    const QRectF area = plotArea(size, view, visibleCount(m_input.hidden));
    return area.left() + (fraction - view.x0) / extent(view.x0, view.x1) * area.width();
}

double ScopePainter::valueFractionAt(double y, QSize size) const {
    const ScopeView& view = m_input.view;
    const QRectF area = plotArea(size, view, visibleCount(m_input.hidden));
    return view.y0 + (1 - (y - area.top()) / area.height()) * extent(view.y0, view.y1);
}

double ScopePainter::yOfValueFraction(double fraction, QSize size) const {
    const ScopeView& view = m_input.view;
    const QRectF area = plotArea(size, view, visibleCount(m_input.hidden));
    return area.top() + area.height() * (1 - (fraction - view.y0) / extent(view.y0, view.y1));
}

std::optional<std::pair<double, double>> ScopePainter::fittedRange(int channel) const {
    if (channel < 0 || channel >= WaveData::kChannels)
        return std::nullopt;
    return fittedRanges(m_input, rawExtremes(m_input.wave))[size_t(channel)];
}

void ScopePainter::paint(QPainter& painter, QSize size) const {
    const ScopeView& view = m_input.view;
    const QSet<int>& hidden = m_input.hidden;
    const QRectF area = plotArea(size, view, visibleCount(hidden));
    const double left = area.left();
    const double top = area.top();
    const double w = area.width();
    const double h = area.height();
    painter.save();

    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);

    QFont font = painter.font();
    font.setPixelSize(12);
    font.setBold(false);
    const auto drawTimeTitle = [&] {
        painter.setFont(font);
        painter.setPen(black(0.87));
        drawTextAt(painter, area.center().x() - 20, area.bottom() + 24, m_input.timeTitle);
    };

    const WaveData* wave = m_input.wave;
    if (!wave || wave->empty()) {
        drawGrid(painter, area, evenLines(left, w, 10), evenLines(top, h, 8));
        drawTimeTitle();
        painter.setPen(black(0.54));
        drawTextAt(painter, left + 20, 32, QStringLiteral("CH1     CH2     CH3     CH4"));
        painter.restore();
        return;
    }

    const double t0 = wave->times.front();
    const double span = std::max(wave->times.back() - t0, 0.001);
    const double from = t0 + view.x0 * span;
    const double window = span * extent(view.x0, view.x1);
    QFont small = font;
    small.setPixelSize(kTickPixels);
    const QFontMetricsF smallMetrics(small);
    const double labelHeight = smallMetrics.height();
    const axis::Ticks timeTicks =
        fittedTicks(from, from + window, w, 10,
                    [&](const QString& label) { return smallMetrics.horizontalAdvance(label); });
    std::vector<double> columns;
    for (const axis::Tick& tick : timeTicks.ticks)
        columns.push_back(left + (tick.value - from) / window * w);

    // Each channel's raw value to its height: first to the fraction u of the
    // fitted range (0 bottom, 1 top) the axes mode defines, then through the
    // vertical window.
    const Ranges raw = rawExtremes(wave);
    const Ranges fitted = fittedRanges(m_input, raw);
    const double rows = extent(view.y0, view.y1);
    const std::array<scopemap::ValueMapping, WaveData::kChannels> mappings =
        scopemap::valueMappings(setupOf(m_input), *wave);
    std::array<Placement, WaveData::kChannels> placements;
    for (int channel = 0; channel < WaveData::kChannels; ++channel) {
        const double slope = mappings[size_t(channel)].slope;
        const double base = mappings[size_t(channel)].base;
        Placement& at = placements[size_t(channel)];
        at.area = area;
        at.from = from;
        at.to = from + window;
        at.xScale = w / window;
        at.xShift = left - from * w / window;
        at.yScale = -h * slope / rows;
        at.yShift = top + h - h * (base - view.y0) / rows;
    }

    // The value axes, in the margin left of the area: each labels what of
    // its fitted range the vertical window shows.
    const bool shared = view.axes == ScopeView::Axes::shared;
    std::array<int, WaveData::kChannels> axes{};
    std::array<axis::Ticks, WaveData::kChannels> valueTicks;
    std::array<std::pair<double, double>, WaveData::kChannels> shown{};
    int count = 0;
    if (view.axes != ScopeView::Axes::normalised) {
        for (int channel = 0; channel < WaveData::kChannels; ++channel)
            if (!hidden.contains(channel) && fitted[size_t(channel)])
                axes[size_t(count++)] = channel;
        if (shared)
            count = std::min(count, 1);
        for (int j = 0; j < count; ++j) {
            const Range range = *fitted[size_t(axes[size_t(j)])];
            const double low = range.first + view.y0 * (range.second - range.first);
            const double high = range.first + view.y1 * (range.second - range.first);
            shown[size_t(j)] = {low, high};
            valueTicks[size_t(j)] =
                fittedTicks(low, high, h, 8, [&](const QString&) { return labelHeight; });
        }
    }
    const auto yOfValue = [&](int j, double value) {
        const auto [low, high] = shown[size_t(j)];
        return top + h * (high - value) / extent(low, high);
    };
    // The grid's rows follow the value labels where there is one axis to
    // follow; several axes each tick their own.
    std::vector<double> gridRows;
    if (count == 1) {
        for (const axis::Tick& tick : valueTicks[0].ticks)
            gridRows.push_back(yOfValue(0, tick.value));
    } else {
        gridRows = evenLines(top, h, 8);
    }
    drawGrid(painter, area, columns, gridRows);

    drawTimeTitle();
    painter.setFont(small);
    for (size_t i = 0; i < timeTicks.ticks.size(); ++i)
        drawLabelBelow(painter, columns[i], area.bottom() + kBelowArea, size.width(),
                       smallMetrics.horizontalAdvance(timeTicks.ticks[i].label),
                       timeTicks.ticks[i].label);

    for (int j = 0; j < count; ++j) {
        const int channel = axes[size_t(j)];
        // The first visible channel's axis is the leftmost, in the order
        // of the legend.
        const double right = left - (count - 1 - j) * kAxisWidth - 3;
        const QColor colour =
            shared ? QColor(Qt::black) : QColor::fromRgba(kChannelColours[size_t(channel)]);
        painter.setFont(font);
        painter.setPen(QPen(colour, 1));
        painter.drawLine(QPointF(right, top), QPointF(right, area.bottom()));
        QString unit = unitLabel(m_input.units[size_t(channel)]);
        if (shared) {
            QStringList units;
            for (int other = 0; other < WaveData::kChannels; ++other)
                if (!hidden.contains(other) &&
                    !units.contains(unitLabel(m_input.units[size_t(other)])))
                    units.append(unitLabel(m_input.units[size_t(other)]));
            unit = units.join(QStringLiteral(", "));
        }
        // The one shared axis may name several units; they run on
        // over the margin above the area.
        if (shared)
            drawTextAt(painter, 2, 3, unit);
        else
            painter.drawText(QRectF(right - kAxisWidth + 4, 2, kAxisWidth - 4, 14),
                             Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, unit);
        // A value near 1e9 counts with a ripple of a few needs more digits
        // than the margin holds at full size: the labels shrink rather than
        // lose their leading digits.
        const std::vector<axis::Tick>& ticks = valueTicks[size_t(j)].ticks;
        const double room = kAxisWidth - 8;
        double widest = 0;
        for (const axis::Tick& tick : ticks)
            widest = std::max(widest, smallMetrics.horizontalAdvance(tick.label));
        QFont labels = small;
        if (widest > room)
            labels.setPixelSize(
                std::max(kSmallestTickPixels, int(std::floor(kTickPixels * room / widest))));
        painter.setFont(labels);
        for (const axis::Tick& tick : ticks) {
            const double y = yOfValue(j, tick.value);
            painter.drawLine(QPointF(right - 3, y), QPointF(right, y));
            painter.drawText(QRectF(right - 5 - room, y - 7, room, 14),
                             Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine |
                                 Qt::TextDontClip,
                             tick.label);
        }
    }
    painter.setFont(small);

    painter.setClipRect(area);
    const qsizetype densest = 2 * qsizetype(std::max(1, int(w)));
    // Dense traces collect in the layer, which goes onto the picture before
    // anything drawn after them; painters that scale get rectangles instead.
    const bool layered = painter.deviceTransform().type() <= QTransform::TxTranslate;
    const QSize layerSize(int(std::ceil(w)), int(std::ceil(h)));
    bool layerClear = false;
    bool layerHolds = false;
    const auto flushLayer = [&] {
        if (!layerHolds)
            return;
        painter.drawImage(QPointF(left, top), m_layer);
        layerHolds = false;
        layerClear = false;
    };
    const auto draw = [&](const Trace& trace, const QColor& colour) {
        if (!trace.dense) {
            flushLayer();
            drawPolylineTrace(painter, m_points, trace.points, colour);
        } else if (!layered) {
            fillSpans(painter, m_columns, area, colour, m_spans);
        } else {
            if (!layerClear) {
                if (m_layer.size() != layerSize)
                    m_layer = QImage(layerSize, QImage::Format_ARGB32_Premultiplied);
                m_layer.fill(Qt::transparent);
                layerClear = true;
            }
            writeSpans(m_layer, m_columns, top, colour);
            layerHolds = true;
        }
    };
    const int overlaid = m_input.overlayChannel;
    if (overlaid >= 0 && overlaid < WaveData::kChannels && !hidden.contains(overlaid)) {
        const qsizetype runs = m_input.overlays.size();
        for (qsizetype k = 0; k < runs; ++k) {
            const WaveData* run = m_input.overlays.at(k);
            if (!run)
                continue;
            // From faint for the oldest run to half for the newest.
            QColor colour = QColor::fromRgba(kChannelColours[size_t(overlaid)]);
            colour.setAlphaF(float(0.5 * double(k + 1) / double(runs)));
            draw(traceOf(run->times, run->channel(overlaid), placements[size_t(overlaid)], densest,
                         m_points, m_columns),
                 colour);
        }
    }
    for (int channel = 0; channel < WaveData::kChannels; ++channel) {
        if (hidden.contains(channel))
            continue;
        draw(traceOf(wave->times, wave->channel(channel), placements[size_t(channel)], densest,
                     m_points, m_columns),
             QColor::fromRgba(kChannelColours[size_t(channel)]));
    }
    flushLayer();
    painter.setRenderHint(QPainter::Antialiasing, false);

    // Cursors outside the window are not drawn; half a pixel of slack keeps
    // one at the very edge.
    const ScopeCursors& cursors = m_input.cursors;
    std::array<std::optional<double>, 2> xs;
    std::array<std::optional<double>, 2> ys;
    const std::array<std::optional<double>, 2> xFractions = {cursors.x1, cursors.x2};
    const std::array<std::optional<double>, 2> yFractions = {cursors.y1, cursors.y2};
    for (size_t i = 0; i < 2; ++i) {
        if (xFractions[i]) {
            const double x = xOfTimeFraction(*xFractions[i], size);
            if (x >= left - 0.5 && x <= area.right() + 0.5)
                xs[i] = x;
        }
        if (yFractions[i]) {
            const double y = yOfValueFraction(*yFractions[i], size);
            if (y >= top - 0.5 && y <= area.bottom() + 0.5)
                ys[i] = y;
        }
    }
    painter.setPen(QPen(Qt::black, 1));
    for (const std::optional<double>& x : xs)
        if (x)
            painter.drawLine(QPointF(*x, top), QPointF(*x, area.bottom()));
    painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
    for (const std::optional<double>& y : ys)
        if (y)
            painter.drawLine(QPointF(left, *y), QPointF(area.right(), *y));

    painter.setClipping(false);
    painter.setPen(Qt::black);
    for (size_t i = 0; i < 2; ++i) {
        if (xs[i])
            drawTextAt(painter, *xs[i] - 6, top - 13, QStringLiteral("X%1").arg(i + 1));
        if (ys[i])
            drawTextAt(painter, area.right() + 3, *ys[i] - 6, QStringLiteral("Y%1").arg(i + 1));
    }

    QFont legend = font;
    legend.setBold(true);
    painter.setFont(legend);
    for (int channel = 0; channel < WaveData::kChannels; ++channel) {
        if (hidden.contains(channel))
            continue;
        painter.setPen(QColor::fromRgba(kChannelColours[size_t(channel)]));
        drawTextAt(painter, left + 12 + 55 * channel, 25, QStringLiteral("CH%1").arg(channel + 1));
    }
    painter.restore();
}

namespace {

using SpectrumKind = SpectrumPainter::Label::Kind;

QFont spectrumFont(const QFont& base, SpectrumKind kind) {
    QFont font = base;
    font.setPixelSize(kind == SpectrumKind::tick ? kTickPixels : 12);
    font.setBold(kind == SpectrumKind::title);
    return font;
}

bool spectrumDrawn(const wave::Spectrum& spectrum) {
    const auto bins = qsizetype(std::min(spectrum.frequency.size(), spectrum.magnitudeDb.size()));
    return spectrum.peak >= 0 && spectrum.peak < bins && spectrum.sampleRate > 0;
}

// The marker over the peak reaches this far above it.
constexpr double kMarkerHeight = 10;

} // namespace

SpectrumPainter::SpectrumPainter(const wave::Spectrum& spectrum, QRgb colour, Texts texts)
    : m_spectrum(spectrum), m_colour(colour), m_texts(std::move(texts)) {}

SpectrumPainter::Layout SpectrumPainter::layout(QSize size, const QFont& font) const {
    using Kind = Label::Kind;
    const wave::Spectrum& spectrum = m_spectrum;
    const QFontMetricsF text(spectrumFont(font, Kind::note));
    const QFontMetricsF bold(spectrumFont(font, Kind::title));
    const QFontMetricsF ticks(spectrumFont(font, Kind::tick));
    const QRectF whole = ScopePainter::plotArea(size);
    const double left = whole.left();
    const double width = whole.width();
    const double row = std::ceil(std::max(text.height(), bold.height()));
    const bool drawn = spectrumDrawn(spectrum);
    Layout out;

    // Above the area: the title left and the peak's read-out right on one
    // row where both fit with room between, else the read-out on a row of
    // its own; the note on the row after. Nothing of the plot lies under
    // any of them.
    double y = 2;
    const QString title = bold.elidedText(m_texts.title, Qt::ElideRight, width);
    const double titleWidth = bold.horizontalAdvance(title);
    out.labels.push_back({Kind::title, QRectF(left, y, titleWidth, row), title});
    if (drawn && !m_texts.peak.isEmpty()) {
        const qsizetype bins = qsizetype(spectrum.frequency.size());
        const double binWidth =
            spectrum.sampleRate / double(std::max<qsizetype>(2 * (bins - 1), 1));
        const QString peak = text.elidedText(
            QString(m_texts.peak)
                .arg(QString::number(spectrum.peakFrequency, 'f', decimalsFor(binWidth, 0)),
                     QString::number(spectrum.peakDb, 'f', 1)),
            Qt::ElideRight, width);
        const double peakWidth = text.horizontalAdvance(peak);
        if (titleWidth + 2 * kLabelGap + peakWidth > width)
            y += row;
        out.labels.push_back(
            {Kind::peak, QRectF(left + width - peakWidth, y, peakWidth, row), peak});
    }
    y += row;
    if (drawn && !m_texts.note.isEmpty()) {
        const QString note = text.elidedText(m_texts.note, Qt::ElideRight, width);
        out.labels.push_back(
            {Kind::note, QRectF(left, y, text.horizontalAdvance(note), row), note});
        y += row;
    }
    const double top = std::max(whole.top(), y + 2);
    out.area = QRectF(left, top, width, std::max(whole.bottom() - top, 1.0));
    const QRectF& area = out.area;
    const double h = area.height();

    if (!drawn) {
        out.gridX = evenLines(left, width, 10);
        out.gridY = evenLines(top, h, 10);
        if (!m_texts.refusal.isEmpty()) {
            const QRectF room = area.adjusted(12, 12, -12, -12);
            out.labels.push_back(
                {Kind::refusal,
                 text.boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, m_texts.refusal),
                 m_texts.refusal});
        }
        return out;
    }

    // The loudest bin, the mean's included, sits at least the marker's
    // height under the top, so that the marker stays inside the area.
    const auto bins = qsizetype(std::min(spectrum.frequency.size(), spectrum.magnitudeDb.size()));
    const double loudest =
        *std::max_element(spectrum.magnitudeDb.begin(), spectrum.magnitudeDb.begin() + bins);
    const double headroom = (kMarkerHeight + 2) * kDbRange / h;
    out.topDb = std::ceil((loudest + headroom) / 10) * 10;

    // The levels left of the area, their name upwards along the canvas's
    // left edge.
    const double tickHeight = ticks.height();
    const axis::Ticks levels = fittedTicks(out.topDb - kDbRange, out.topDb, h, 10,
                                           [&](const QString&) { return tickHeight; });
    for (const axis::Tick& tick : levels.ticks) {
        const double at = top + (out.topDb - tick.value) / kDbRange * h;
        const double labelWidth = ticks.horizontalAdvance(tick.label);
        out.gridY.push_back(at);
        out.labels.push_back(
            {Kind::tick, QRectF(left - 5 - labelWidth, at - tickHeight / 2, labelWidth, tickHeight),
             tick.label});
    }
    const QString level = text.elidedText(m_texts.level, Qt::ElideRight, h);
    const double levelLength = text.horizontalAdvance(level);
    out.labels.push_back({Kind::axisTitle,
                          QRectF(2, area.center().y() - levelLength / 2, row, levelLength), level,
                          true});

    // The frequencies under the area, up to half the achieved rate, and
    // their name under them.
    const double nyquist = spectrum.sampleRate / 2;
    const axis::Ticks hertz = fittedTicks(0, nyquist, width, 10, [&](const QString& label) {
        return ticks.horizontalAdvance(label);
    });
    for (const axis::Tick& tick : hertz.ticks) {
        const double at = left + tick.value / nyquist * width;
        const double labelWidth = ticks.horizontalAdvance(tick.label);
        const double labelLeft =
            std::max(0.0, std::min(at - labelWidth / 2, size.width() - labelWidth - 1));
        out.gridX.push_back(at);
        out.labels.push_back({Kind::tick,
                              QRectF(labelLeft, area.bottom() + kBelowArea, labelWidth, tickHeight),
                              tick.label});
    }
    const QString frequency = text.elidedText(m_texts.frequency, Qt::ElideRight, width);
    const double frequencyWidth = text.horizontalAdvance(frequency);
    out.labels.push_back({Kind::axisTitle,
                          QRectF(area.center().x() - frequencyWidth / 2,
                                 area.bottom() + kBelowArea + tickHeight + 2, frequencyWidth, row),
                          frequency});
    return out;
}

void SpectrumPainter::paint(QPainter& painter, QSize size) const {
    using Kind = Label::Kind;
    const wave::Spectrum& spectrum = m_spectrum;
    painter.save();
    const QFont base = painter.font();
    const Layout layout = this->layout(size, base);
    const QRectF& area = layout.area;
    const double left = area.left();
    const double top = area.top();
    const double w = area.width();
    const double h = area.height();

    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    drawGrid(painter, area, layout.gridX, layout.gridY);

    for (const Label& label : layout.labels) {
        painter.setFont(spectrumFont(base, label.kind));
        painter.setPen(label.kind == Kind::note || label.kind == Kind::refusal
                           ? QColor::fromRgba(kNote)
                           : black(0.87));
        if (label.vertical) {
            painter.save();
            painter.translate(label.rect.left(), label.rect.bottom());
            painter.rotate(-90);
            painter.drawText(QRectF(0, 0, label.rect.height(), label.rect.width()),
                             Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, label.text);
            painter.restore();
        } else {
            const int flags = label.kind == Kind::refusal
                                  ? Qt::AlignCenter | Qt::TextWordWrap
                                  : Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
            painter.drawText(label.rect, flags | Qt::TextDontClip, label.text);
        }
    }
    if (!spectrumDrawn(spectrum)) {
        painter.restore();
        return;
    }

    const qsizetype bins =
        qsizetype(std::min(spectrum.frequency.size(), spectrum.magnitudeDb.size()));
    const double nyquist = spectrum.sampleRate / 2;
    Placement at;
    at.area = area;
    at.from = 0;
    at.to = nyquist;
    at.xScale = w / nyquist;
    at.xShift = left;
    at.yScale = -h / kDbRange;
    at.yShift = top + layout.topDb * h / kDbRange;
    painter.setClipRect(area);
    // A spectrum is a thin line over a floor, far from filling its columns:
    // rectangles are quick enough.
    const Trace trace = traceOf(std::span<const double>(spectrum.frequency).first(size_t(bins)),
                                spectrum.magnitudeDb, at, std::max(1, int(w)), m_points, m_columns);
    if (trace.dense)
        fillSpans(painter, m_columns, area, QColor::fromRgba(m_colour), m_spans);
    else
        drawPolylineTrace(painter, m_points, trace.points, QColor::fromRgba(m_colour));

    // The peak: a small triangle pointing down at it; its numbers are in
    // the read-out above the area.
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double px = at.x(spectrum.peakFrequency);
    const double py = at.y(spectrum.peakDb);
    const QPointF triangle[] = {
        {px - 4, py - kMarkerHeight}, {px + 4, py - kMarkerHeight}, {px, py - 3}};
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(m_colour));
    painter.drawPolygon(triangle, 3);
    painter.restore();
}
