#pragma once

#include "scope/scope_view.h"
#include "scope/wave_data.h"
#include "scope/wave_math.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPolygonF>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

class QPainter;

// Draws the waveform monitor's plot: four traces against time. With the
// default view (normalised and fitted) it draws exactly the long-standing
// picture; zoom, the axes modes and cursors add to it. A plot with more
// samples in view than pixel columns draws each column's minimum and maximum,
// so its cost follows the width, not the sample count.
class ScopePainter {
public:
    static constexpr std::array<QRgb, 4> kChannelColours = {0xFFD52727, 0xFF138735, 0xFF195DD1,
                                                            0xFF9A21AA};
    // Distance of the plot area from the canvas edges.
    static constexpr double kLeft = 58;
    static constexpr double kTop = 20;
    // Width of one value axis's labels left of the plot area.
    static constexpr double kAxisWidth = 56;

    struct Input {
        const WaveData* wave = nullptr;
        QSet<int> hidden;
        QList<double> scales = {1, 1, 1, 1};
        QList<double> offsets = {0, 0, 0, 0};
        std::array<ChannelUnit, 4> units;
        ScopeView view;
        ScopeCursors cursors;
        QString timeTitle;
        // Earlier runs of one channel drawn faded behind the traces, oldest
        // first; their times are already placed on this capture's time axis.
        QList<const WaveData*> overlays;
        int overlayChannel = 0;
    };
    explicit ScopePainter(Input input);
    // What the next paint draws; the scratch memory of earlier paints stays,
    // so a plot that keeps one painter allocates nothing per repaint.
    void setInput(Input input) { m_input = std::move(input); }

    void paint(QPainter& painter, QSize size) const;

    // The plot area of a canvas of this size with this view.
    static QRectF plotArea(QSize size, const ScopeView& view = {}, int visibleChannels = 4);

    // The mapping the last paint used (or would use), for the plot widget:
    // pixel x to a fraction of the time span and back, pixel y to a fraction
    // of the fitted value range and back.
    double timeFractionAt(double x, QSize size) const;
    double xOfTimeFraction(double fraction, QSize size) const;
    double valueFractionAt(double y, QSize size) const;
    double yOfValueFraction(double fraction, QSize size) const;
    // The fitted value range of channel `channel` in its unit for the axes
    // mode (normalised: none), so a Y cursor's fraction reads as a value.
    std::optional<std::pair<double, double>> fittedRange(int channel) const;

private:
    Input m_input;
    // Scratch kept between paints so a repaint allocates nothing per point.
    mutable QPolygonF m_points;
    mutable std::vector<QRect> m_spans;
    mutable std::vector<wave::Column> m_columns;
    // Traces drawn per pixel column are written into this picture of the
    // plot area, then drawn in one go.
    mutable QImage m_layer;
};

// Draws the spectrum of one channel: its level in dB against frequency,
// the strongest peak marked and read out above the plot, and a note or the
// reason there is no spectrum. The texts come from the caller, in its
// language; the numbers are put in here.
class SpectrumPainter {
public:
    struct Texts {
        QString title;     // "Spectrum of CH1"
        QString level;     // the level axis, naming its reference: "dB re 1 rpm rms"
        QString frequency; // the frequency axis: "Frequency (Hz)"
        // The peak read-out: %1 takes the frequency in Hz, %2 the level in dB.
        QString peak;
        // Shown over the plot when not empty, such as how the samples were
        // resampled.
        QString note;
        // Shown in place of the trace when the spectrum has no bins.
        QString refusal;
    };
    // One text as paint() puts it. `rect` is what it covers on the canvas;
    // a vertical one reads upwards, turned a quarter inside it.
    struct Label {
        enum class Kind { title, peak, note, refusal, axisTitle, tick };
        Kind kind = Kind::tick;
        QRectF rect;
        QString text;
        bool vertical = false;
    };
    struct Layout {
        QRectF area;
        // The level at the top of the area; the bottom is kDbRange below.
        double topDb = 0;
        std::vector<Label> labels;
        // The grid lines, in pixels: at the frequency and the level ticks.
        std::vector<double> gridX;
        std::vector<double> gridY;
    };
    // The area shows this many dB.
    static constexpr double kDbRange = 100;

    SpectrumPainter(const wave::Spectrum& spectrum, QRgb colour, Texts texts);
    // Where everything goes on a canvas of this size when drawn in `font`
    // (the painter's font, whose family the texts keep).
    Layout layout(QSize size, const QFont& font) const;
    void paint(QPainter& painter, QSize size) const;

private:
    const wave::Spectrum& m_spectrum;
    QRgb m_colour;
    Texts m_texts;
    // Scratch for decimating a spectrum of more bins than pixel columns.
    mutable QPolygonF m_points;
    mutable std::vector<QRect> m_spans;
    mutable std::vector<wave::Column> m_columns;
};
