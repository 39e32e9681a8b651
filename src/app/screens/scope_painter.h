#pragma once

#include "drive/drive_controller.h"

#include <QColor>
#include <QList>
#include <QPolygonF>
#include <QSet>
#include <QSize>
#include <QStringList>

#include <array>
#include <optional>

class QPainter;

// Draws the waveform monitor's plot: four traces against time, each scaled
// to its own peak so objects of very different sizes share one picture.
class ScopePainter {
public:
    static constexpr std::array<QRgb, 4> kChannelColours = {0xFFD52727, 0xFF138735, 0xFF195DD1,
                                                            0xFF9A21AA};
    // Distance of the plot area from the canvas edges.
    static constexpr double kLeft = 58;
    static constexpr double kTop = 20;

    // `cursor` is a fraction of the plot width, or none for no cursor line.
    ScopePainter(QList<DriveSample> samples, QSet<int> hidden, QList<double> scales,
                 QList<double> offsets, std::optional<double> cursor, QStringList keys,
                 QString timeTitle);

    void paint(QPainter& painter, QSize size) const;

    // The plot area of a canvas of this size.
    static QRectF plotArea(QSize size);

private:
    QList<DriveSample> m_samples;
    QSet<int> m_hidden;
    QList<double> m_scales;
    QList<double> m_offsets;
    std::optional<double> m_cursor;
    QStringList m_keys;
    QString m_timeTitle;
    // The points of one trace, kept so a repaint allocates nothing per point.
    mutable QPolygonF m_points;
};
