/*
 * Draws a captured waveform, or the spectrum of one of its channels, and turns mouse input into a
 * new view or new cursor positions. The view is a window in fractions, with 0 to 1 spanning the
 * whole capture, so a gesture maps pixels to fractions with the painter, builds a ScopeView and
 * hands it to setView, which repaints and signals. Cursors live in the shared workbench state, and
 * moving one ends in its refresh. Each paint first brings the view in line with the data, then
 * either updates the cached spectrum or refills the painter, which the mouse handlers refill as
 * well.
 */
#include "app/screens/scope/scope_plot.h"
#include "scope/value_mapping.h"
#include "workbench/routes.h"

#include "app/dialogs/file_dialogs.h"
#include "app/dialogs/object_picker.h"
#include "app/dialogs/save_file.h"
#include "app/frame/frame_widgets.h"
#include "core/errors.h"
#include "ui/legacy_controls.h"
#include "workbench/monitor_session.h"
#include "workbench/workbench_state.h"

#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// How close to a cursor line a press grabs it, and how far a press must
// move to be a drag rather than a tap.
constexpr double kGrab = 5;
constexpr double kDragDistance = 4;
// One wheel notch zooms by this much.
constexpr double kWheelZoom = 0.8;

} // namespace

ScopePlot::ScopePlot(WorkbenchState& state, QWidget* parent) : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("scopePlot"));
    setAccessibleName(QStringLiteral("Waveform plot"));
    // Tells Qt not to clear the background before a paint. In return paintEvent must cover the
    // whole widget, which its white fill of rect() does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumHeight(180);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Gestures, fit and setAxes change the view through here. It signals even when the new view equals
// the old one, so a caller that may repeat itself has to test first, as setAxes does. Bounds
// outside 0 to 1 are accepted: panning or zooming out may show room beyond the capture.
void ScopePlot::setView(const ScopeView& view) {
    ScopeView next = view;
    // Never narrower than a millionth of the capture, never reversed.
    if (next.x1 - next.x0 < 1e-6)
        next.x1 = next.x0 + 1e-6;
    // A reversed window is not swapped but shrinks to the smallest one at its first bound: 0.4 to
    // 0.3 becomes 0.4 to 0.400001.
    if (next.y1 - next.y0 < 1e-6)
        next.y1 = next.y0 + 1e-6;
    // Stored before the signal goes out, because a receiver may read view() back, as the screen
    // does when it refreshes.
    m_view = next;
    update();
    emit viewChanged();
}

void ScopePlot::setAxes(ScopeView::Axes axes) {
    if (m_view.axes == axes)
        return;
    // Starting from the current view keeps the time window, so a zoom in time survives the change
    // of mode.
    ScopeView next = m_view;
    next.axes = axes;
    // Another mode fits values differently: its vertical window starts whole.
    next.y0 = 0;
    next.y1 = 1;
    setView(next);
}

// Relies on a default ScopeView showing the whole capture. The axes mode is carried over, as
// fitting must not change how values are scaled.
void ScopePlot::fit() {
    ScopeView next;
    next.axes = m_view.axes;
    setView(next);
}

void ScopePlot::followData() {
    const WaveData& wave = scope::shownWave(m_state);
    const double start = wave.empty() ? 0 : wave.times.front();
    // One sample has no span, so 0 stands for it. The rescaling below asks for both spans to be
    // above 0, as it divides by the new one.
    const double span = wave.size() < 2 ? 0 : wave.times.back() - start;
    if (m_frame != m_state.monitor.frame) {
        // Recorded before fit() emits viewChanged: a followData call that comes out of that signal
        // then finds the frame already placed and does not fit again.
        m_frame = m_state.monitor.frame;
        m_frameStart = start;
        m_frameSpan = span;
        if (!m_view.fitted())
            fit();
        return;
    }
    if (start == m_frameStart && span == m_frameSpan)
        return;
    // The view is kept as shares of the frame's span; as the frame grows,
    // the same shares would slide over later and later times.
    if ((m_view.x0 != 0 || m_view.x1 != 1) && m_frameSpan > 0 && span > 0) {
        // Turns the window back into times with the old span, then into shares of the new one.
        // With a start of 0 and a span growing from 10 s to 20 s, a window of 0.5 to 0.7 means 5 s
        // to 7 s and becomes 0.25 to 0.35.
        const double from = m_frameStart + m_view.x0 * m_frameSpan;
        const double to = m_frameStart + m_view.x1 * m_frameSpan;
        // Written straight into m_view, without setView's repaint and signal: the times on show
        // stay the same, and this also runs inside paintEvent.
        m_view.x0 = (from - start) / span;
        m_view.x1 = (to - start) / span;
    }
    // Updated for a fitted view too, so that a later zoom is rescaled from the span it was made
    // on.
    m_frameStart = start;
    m_frameSpan = span;
}

void ScopePlot::setSpectrumChannel(int channel) {
    if (m_spectrumChannel == channel)
        return;
    m_spectrumChannel = channel;
    // Without a key the next paint computes the spectrum afresh. Until that paint spectrum() still
    // returns the former result.
    m_spectrumOf.reset();
    update();
}

// Refills the one kept painter from the current state at each call, so hit tests and painting
// share the same mapping. The input points at the capture and step runs instead of copying them:
// use the result at once, and call again after the state or the view has changed.
const ScopePainter& ScopePlot::painter() const {
    ScopePainter::Input input;
    const WaveData& wave = scope::shownWave(m_state);
    input.wave = &wave;
    const scopemap::Setup setup = scope::plotSetup(m_state, wave, m_view.axes);
    input.hidden = setup.hidden;
    input.scales = setup.scales;
    input.offsets = setup.offsets;
    input.units = setup.units;
    input.view = m_view;
    input.cursors = scope::cursors(m_state);
    input.timeTitle = m_state.tr(QStringLiteral("Time (s)"), QString::fromUtf8("시간(s)"));
    if (scope::isLastStepRun(m_state, wave)) {
        // The last run is left out because the shown capture stands for it: of three runs, 0 and 1
        // become overlays. Comparing i + 1 with the size also lets an empty or single-entry list
        // pass without a turn.
        for (qsizetype i = 0; i + 1 < m_state.monitor.stepRuns.size(); ++i)
            input.overlays.append(&m_state.monitor.stepRuns.at(i));
        // When no channel records this object, indexOf gives -1, which is raised to channel 0 so
        // that the index stays usable.
        input.overlayChannel =
            std::max(0, int(m_state.monitor.channels.indexOf(QStringLiteral("606C00"))));
    }
    m_painter.setInput(std::move(input));
    return m_painter;
}

void ScopePlot::_refreshSpectrum() {
    const WaveData& wave = scope::shownWave(m_state);
    const std::array<double, 4> of = {
        double(wave.size()), wave.empty() ? 0 : wave.times.front() + m_view.x0,
        wave.empty() ? 0 : wave.times.back() + m_view.x1, double(m_spectrumChannel)};
    // A refused spectrum is kept as well: it stays refused until the
    // capture changes.
    if (of == m_spectrumOf)
        return;
    m_spectrumOf = of;
    if (wave.empty()) {
        // An empty capture gets a result of its own, so the spectrum of an earlier capture does
        // not stay on show.
        m_spectrum = wave::spectrum({}, {});
        return;
    }
    // The spectrum of what the time view shows.
    const double t0 = wave.times.front();
    // A single sample or equal times would give a span of 0; the floor of 1 ms keeps the window
    // below from collapsing to a point.
    const double span = std::max(wave.times.back() - t0, 0.001);
    const auto [first, last] =
        wave::rangeOf(wave.times, t0 + m_view.x0 * span, t0 + m_view.x1 * span);
    const ChannelUnit unit =
        scope::channelUnit(m_state, scope::channelKey(m_state, wave, m_spectrumChannel));
    // Converted to the channel's unit because spectrumTexts labels the level with that unit.
    // Values and times must cover the same samples, first up to but not including last; the times
    // are passed as a view into the capture, without a copy.
    std::vector<double> values;
    values.reserve(size_t(last - first));
    for (qsizetype i = first; i < last; ++i)
        values.push_back(unit.toUnit(wave.channels[size_t(m_spectrumChannel)][size_t(i)]));
    m_spectrum = wave::spectrum(
        std::span<const double>(wave.times.data() + first, size_t(last - first)), values);
}

// Puts into words what m_spectrum holds now, so _refreshSpectrum has to run first, as it does in
// paintEvent.
SpectrumPainter::Texts ScopePlot::spectrumTexts() const {
    const WaveData& wave = scope::shownWave(m_state);
    // With no spectrum chosen the channel is -1; the texts then speak of channel 0, which keeps
    // the lookups below on a valid index.
    const int channel = std::max(m_spectrumChannel, 0);
    const ChannelUnit unit = scope::channelUnit(m_state, scope::channelKey(m_state, wave, channel));
    const QString unitName =
        unit.unit.isEmpty() ? m_state.tr(QStringLiteral("raw unit"), QString::fromUtf8("원시 단위"))
                            : unit.unit;
    const wave::Spectrum& spectrum = m_spectrum;
    SpectrumPainter::Texts texts;
    texts.title = m_state.tr(QStringLiteral("Spectrum of CH%1"), QString::fromUtf8("CH%1 스펙트럼"))
                      .arg(channel + 1);
    texts.level =
        m_state.tr(QStringLiteral("dB re 1 %1 rms"), QString::fromUtf8("dB (1 %1 rms 기준)"))
            .arg(unitName);
    texts.frequency = m_state.tr(QStringLiteral("Frequency (Hz)"), QString::fromUtf8("주파수(Hz)"));
    // The painter puts the numbers into %1 and %2; the unit goes in first,
    // by name, as a unit such as "%" must not count as a place for them.
    texts.peak = m_state
                     .tr(QStringLiteral("Peak %1 Hz, %2 dB re 1 %unit rms"),
                         QString::fromUtf8("피크 %1 Hz, %2 dB (1 %unit rms 기준)"))
                     .replace(QStringLiteral("%unit"), unitName);
    if (!spectrum.evenlySampled && spectrum.refusal == wave::Spectrum::Refusal::none) {
        const double rate = spectrum.sampleRate;
        // Fewer decimals the larger the rate: 250.4 reads 250, 12.34 reads 12.3 and 2.345 keeps
        // two decimals.
        const QString perSecond = QString::number(rate, 'f', rate >= 100 ? 0 : rate >= 10 ? 1 : 2);
        texts.note = m_state
                         .tr(QStringLiteral("Samples came unevenly: resampled at their mean rate, "
                                            "%1 per second"),
                             QString::fromUtf8("샘플 간격이 고르지 않아 평균 속도(초당 %1개)로 "
                                               "다시 샘플링했습니다"))
                         .arg(perSecond);
    }
    switch (spectrum.refusal) {
    case wave::Spectrum::Refusal::none:
        break;
    case wave::Spectrum::Refusal::tooFewSamples:
        texts.refusal = m_state
                            .tr(QStringLiteral("No spectrum: it takes at least %1 samples"),
                                QString::fromUtf8("스펙트럼 없음: 샘플이 %1개 이상 있어야 합니다"))
                            .arg(wave::kFewestSpectrumSamples);
        break;
    case wave::Spectrum::Refusal::timesDoNotAdvance:
        texts.refusal =
            m_state.tr(QStringLiteral("No spectrum: the sample times do not advance"),
                       QString::fromUtf8("스펙트럼 없음: 샘플 시각이 앞으로 나아가지 않습니다"));
        break;
    case wave::Spectrum::Refusal::gaps:
        // The shares are fractions of 1 and shown in percent, so a gapShare of 0.25 reads 25. One
        // arg call fills the four places together, so inserted text is not searched for place
        // markers again.
        texts.refusal =
            m_state
                .tr(QStringLiteral("No spectrum: gaps longer than %1 mean sample intervals cover "
                                   "%2 % of the capture, more than the %3 % that can be bridged "
                                   "(the longest lasts %4 s)"),
                    QString::fromUtf8("스펙트럼 없음: 평균 샘플 간격의 %1배가 넘는 빈틈이 캡처의 "
                                      "%2 %를 차지합니다. 메울 수 있는 것은 %3 %까지입니다(가장 "
                                      "긴 빈틈 %4 s)"))
                .arg(QString::number(wave::kGapIntervals),
                     QString::number(std::round(spectrum.gapShare * 100)),
                     QString::number(wave::kMostGapShare * 100),
                     QString::number(spectrum.longestGap, 'g', 3));
        break;
    }
    return texts;
}

void ScopePlot::paintEvent(QPaintEvent*) {
    // Has to come first: both branches below depend on m_view, which this may move to fit a new or
    // longer frame.
    followData();
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (m_spectrumChannel >= 0) {
        _refreshSpectrum();
        const SpectrumPainter spectrum(
            m_spectrum, ScopePainter::kChannelColours[size_t(m_spectrumChannel)], spectrumTexts());
        spectrum.paint(painter, size());
        return;
    }
    const ScopePainter& plot = this->painter();
    plot.paint(painter, size());
    // The same threshold by which mouseReleaseEvent tells a box from a tap, so a rectangle on show
    // means that letting go will zoom.
    if (m_drag == Drag::box && QLineF(m_pressAt, m_dragAt).length() >= kDragDistance) {
        painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 1, Qt::DashLine));
        painter.setBrush(QColor(0x19, 0x5D, 0xD1, 0x20));
        painter.drawRect(QRectF(m_pressAt, m_dragAt).normalized());
    }
}

// The clamp leaves a cursor dragged past the plot at the nearer end of the range. The refresh is
// what carries the new position to the other widgets.
void ScopePlot::_storeCursor(const QString& name, double fraction) {
    m_state.formValues[routes::monitor].insert(name, std::clamp(fraction, 0.0, 1.0));
    m_state.refresh();
}

void ScopePlot::mousePressEvent(QMouseEvent* event) {
    if (m_spectrumChannel >= 0)
        return;
    m_pressAt = m_dragAt = event->position();
    // A pan is worked out from the view at the press, so that view is kept apart from m_view,
    // which changes with each move.
    m_pressView = m_view;
    m_drag = Drag::none;
    const bool pan =
        event->button() == Qt::RightButton || event->button() == Qt::MiddleButton ||
        (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::ControlModifier));
    if (pan) {
        m_drag = Drag::pan;
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // A press on a cursor line takes hold of it.
    const ScopePainter& plot = painter();
    // A cursor that is off has no fraction and cannot be grabbed. Time cursors are tested before
    // value cursors and the first match wins, so where two lines cross the time cursor is taken,
    // and X1 goes before X2.
    const ScopeCursors shown = scope::cursors(m_state);
    const QPointF at = event->position();
    const QList<std::pair<QString, std::optional<double>>> vertical = {
        {QLatin1String(scope::key::cursorX1), shown.x1},
        {QLatin1String(scope::key::cursorX2), shown.x2}};
    for (const auto& [name, fraction] : vertical)
        if (fraction && std::abs(plot.xOfTimeFraction(*fraction, size()) - at.x()) <= kGrab) {
            m_drag = Drag::cursor;
            m_dragCursor = name;
            return;
        }
    const QList<std::pair<QString, std::optional<double>>> horizontal = {
        {QLatin1String(scope::key::cursorY1), shown.y1},
        {QLatin1String(scope::key::cursorY2), shown.y2}};
    for (const auto& [name, fraction] : horizontal)
        if (fraction && std::abs(plot.yOfValueFraction(*fraction, size()) - at.y()) <= kGrab) {
            m_drag = Drag::cursor;
            m_dragCursor = name;
            return;
        }
    m_drag = Drag::box;
}

void ScopePlot::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    switch (m_drag) {
    case Drag::none:
        return;
    case Drag::cursor: {
        const ScopePainter& plot = painter();
        if (m_dragCursor == QLatin1String(scope::key::cursorX1) ||
            m_dragCursor == QLatin1String(scope::key::cursorX2))
            _storeCursor(m_dragCursor, plot.timeFractionAt(at.x(), size()));
        else
            _storeCursor(m_dragCursor, plot.valueFractionAt(at.y(), size()));
        return;
    }
    case Drag::pan: {
        // Measured with the painter's own mapping, whose plot area leaves
        // room for the axes actually drawn, so the trace stays under the
        // pointer. A pan keeps the window's extent: the distance between
        // the two points is the same under any offset.
        const ScopePainter& plot = painter();
        const double dx =
            plot.timeFractionAt(at.x(), size()) - plot.timeFractionAt(m_pressAt.x(), size());
        const double dy =
            plot.valueFractionAt(at.y(), size()) - plot.valueFractionAt(m_pressAt.y(), size());
        // The distance is counted from the press, so it is taken off the view at the press; taking
        // it off m_view would count earlier moves again. Dragging right by 0.1 turns 0.4 to 0.6
        // into 0.3 to 0.5.
        ScopeView next = m_pressView;
        next.x0 -= dx;
        next.x1 -= dx;
        next.y0 -= dy;
        next.y1 -= dy;
        setView(next);
        return;
    }
    case Drag::box:
        m_dragAt = at;
        update();
        return;
    }
}

void ScopePlot::mouseReleaseEvent(QMouseEvent* event) {
    const Drag drag = m_drag;
    // Cleared before the returns below, so the drag ends whichever way this goes. Pans and cursor
    // drags were already applied by the moves and need nothing more.
    m_drag = Drag::none;
    if (drag != Drag::box)
        return;
    const QPointF at = event->position();
    if (QLineF(m_pressAt, at).length() < kDragDistance) {
        // A tap places the time cursor: X2 when only it is on, else X1. On
        // the whole capture it is a share of the whole control, so a tap in
        // the margin reaches the ends; zoomed in, it lands under the pointer.
        const ScopeCursors shown = scope::cursors(m_state);
        const QString name = shown.x2 && !shown.x1 ? QLatin1String(scope::key::cursorX2)
                                                   : QLatin1String(scope::key::cursorX1);
        const double fraction = m_view.fitted() ? at.x() / std::max(width(), 1)
                                                : painter().timeFractionAt(at.x(), size());
        _storeCursor(name, fraction);
        return;
    }
    const ScopePainter& plot = painter();
    ScopeView next = m_view;
    const double xa = plot.timeFractionAt(m_pressAt.x(), size());
    const double xb = plot.timeFractionAt(at.x(), size());
    const double ya = plot.valueFractionAt(m_pressAt.y(), size());
    const double yb = plot.valueFractionAt(at.y(), size());
    // Sorting the corners lets the box be drawn in any direction.
    next.x0 = std::min(xa, xb);
    next.x1 = std::max(xa, xb);
    // A box flatter than the drag distance zooms time only.
    if (std::abs(at.y() - m_pressAt.y()) >= kDragDistance) {
        next.y0 = std::min(ya, yb);
        next.y1 = std::max(ya, yb);
    }
    setView(next);
}

// Qt delivers the first click of the pair as an ordinary press and release, so it may have placed
// a time cursor already. The second press arrives here instead of at mousePressEvent, and its
// release finds no drag to finish.
void ScopePlot::mouseDoubleClickEvent(QMouseEvent*) {
    fit();
}

// Scales the distance from the pointer to each edge, so the point under the pointer stays where it
// is. With a window of 0 to 1, the pointer at 0.25 and a factor of 0.8, the window becomes 0.05 to
// 0.85. A factor of 1 leaves that direction alone.
void ScopePlot::_zoomAround(QPointF at, double factorX, double factorY) {
    const ScopePainter& plot = painter();
    const double fx = plot.timeFractionAt(at.x(), size());
    const double fy = plot.valueFractionAt(at.y(), size());
    ScopeView next = m_view;
    next.x0 = fx - (fx - m_view.x0) * factorX;
    next.x1 = fx + (m_view.x1 - fx) * factorX;
    next.y0 = fy - (fy - m_view.y0) * factorY;
    next.y1 = fy + (m_view.y1 - fy) * factorY;
    setView(next);
}

void ScopePlot::wheelEvent(QWheelEvent* event) {
    if (m_spectrumChannel >= 0)
        return;
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0)
        return;
    // Qt counts 120 per wheel notch. Two notches forward give 0.64 and one back gives 1.25, so
    // equal turns cancel out; the fractions of a notch that fine wheels send work too.
    const double factor = std::pow(kWheelZoom, notches);
    if (event->modifiers().testFlag(Qt::ShiftModifier))
        _zoomAround(event->position(), 1, factor);
    else
        _zoomAround(event->position(), factor, 1);
    // Marks the turn as used, so that a scroll area around the plot does not move as well.
    event->accept();
}

// --- screen ----------------------------------------------------------------
