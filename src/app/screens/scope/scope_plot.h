#pragma once

#include "app/screens/scope/scope_painter.h"

#include <QElapsedTimer>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>

class WorkbenchState;

// The plot of the waveform monitor. The wheel zooms time (with Shift the
// values), a dragged box zooms into it, a drag with the right or middle
// button (or with Ctrl) pans, a double click fits; the cursors are dragged
// by their lines and a tap places the nearest time cursor.
class ScopePlot : public QWidget {
    Q_OBJECT

public:
    explicit ScopePlot(WorkbenchState& state, QWidget* parent = nullptr);

    ScopeView view() const { return m_view; }
    void setView(const ScopeView& view);
    void setAxes(ScopeView::Axes axes);
    void fit();
    // Keeps the view on the data: a new frame is shown whole; while a frame
    // grows, a zoomed window stays on the times it showed (a fitted one
    // shows all of it, the newest data included). Runs before every paint.
    void followData();
    // Shows the spectrum of a channel instead of the time plot; -1 for none.
    void setSpectrumChannel(int channel);
    int spectrumChannel() const { return m_spectrumChannel; }
    // What the plot paints with now.
    const ScopePainter& painter() const;
    const wave::Spectrum& spectrum() const { return m_spectrum; }
    // What the spectrum shows in words, in the window's language.
    SpectrumPainter::Texts spectrumTexts() const;

signals:
    void viewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    enum class Drag { none, box, pan, cursor };
    void _zoomAround(QPointF at, double factorX, double factorY);
    void _storeCursor(const QString& name, double fraction);
    void _refreshSpectrum();

    WorkbenchState& m_state;
    // Kept between paints for its scratch memory.
    mutable ScopePainter m_painter{ScopePainter::Input{}};
    ScopeView m_view;
    Drag m_drag = Drag::none;
    QPointF m_pressAt;
    QPointF m_dragAt;
    ScopeView m_pressView;
    QString m_dragCursor;
    int m_spectrumChannel = -1;
    wave::Spectrum m_spectrum;
    // What the spectrum was computed from: the capture's size, first and
    // last time, and the channel; none before the first.
    std::optional<std::array<double, 4>> m_spectrumOf;
    // The frame the view was last placed on, and its first time and span.
    quint64 m_frame = 0;
    double m_frameStart = 0;
    double m_frameSpan = 0;
};
