/*
 * Shows the waveform monitor: a plot widget that turns mouse and wheel input into view windows and
 * cursor positions, and the screen of controls around it. Control handlers write the user's
 * choices to the shared workbench state, and refresh() reads them back and updates the widgets
 * that differ. The view window, the axis mode and the spectrum choice are the exception and live
 * in the widgets. The plot's painter supplies one mapping between pixels and fractions, used for
 * drawing, for hit tests and for the read-out.
 */
#include "app/screens/scope_screen.h"

#include "app/dialogs/object_picker.h"
#include "app/file_dialogs.h"
#include "app/frame_widgets.h"
#include "app/save_file.h"
#include "app/screens/scope_actions.h"
#include "app/workbench_state.h"
#include "core/errors.h"
#include "ui/legacy_controls.h"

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

constexpr int kMinimumWidth = 1100;
constexpr int kColumnWidth = 310;
constexpr int kToolRowHeight = 43;
// How close to a cursor line a press grabs it, and how far a press must
// move to be a drag rather than a tap.
constexpr double kGrab = 5;
constexpr double kDragDistance = 4;
// One wheel notch zooms by this much.
constexpr double kWheelZoom = 0.8;
// How often the read-out follows a running capture.
constexpr qint64 kReadoutPeriodMs = 250;
// The drop-down's index picks from this list while its texts come from the next one, so both must
// keep the same length and order.
const QList<double> kScales = {0.01, 0.1, 1.0, 10.0, 100.0};
const QStringList kScaleTexts = {QStringLiteral("0.01"), QStringLiteral("0.1"),
                                 QStringLiteral("1.0"), QStringLiteral("10.0"),
                                 QStringLiteral("100.0")};
const QString kFourBlanks = QStringLiteral("    ");
const QString kNone = QString::fromUtf8("—");

void setButtonText(LegacyButton* button, const QString& text) {
    if (button->text() != text) {
        button->setText(text);
        // The minimum width follows the text, whose length changes with the language. A text 90
        // wide gives 114, and one 40 wide gives the floor of 72.
        button->setMinimumWidth(qMax(72, button->fontMetrics().horizontalAdvance(text) + 24));
    }
}

void setCheckText(QCheckBox* box, const QString& text) {
    if (box->text() != text)
        box->setText(text);
}

// setChecked does not emit clicked, the signal the handlers here listen to, so a refresh cannot
// set them off.
void setCheckedIfChanged(QCheckBox* box, bool checked) {
    if (box->isChecked() != checked)
        box->setChecked(checked);
}

void setItemsIfChanged(LegacyDropdown* dropdown, const QStringList& items) {
    // Comparing the texts first leaves an unchanged list and its selection alone. When the
    // language changes the items are replaced, so callers select the wanted index again right
    // after this.
    QStringList current;
    for (int i = 0; i < dropdown->count(); ++i)
        current.append(dropdown->itemText(i));
    if (current != items)
        dropdown->setItems(items);
}

void selectIfChanged(LegacyDropdown* dropdown, int index) {
    if (dropdown->currentIndex() != index)
        dropdown->setSelectedIndex(index);
}

// The index of the value among the scales, comparing as the drop-down shows them.
int scaleIndex(double value) {
    // qFuzzyCompare is relative to the size of its arguments and unfit for zero, which is not
    // among the scales.
    for (int i = 0; i < kScales.size(); ++i)
        if (qFuzzyCompare(kScales.at(i), value))
            return i;
    // -1 is QComboBox's index for no selection, so a scale outside the list shows as none chosen
    // rather than as a wrong one.
    return -1;
}

// A measured value with enough digits to read, in its unit.
QString reading(double value, const QString& unit = {}) {
    // Six significant digits: 1234.5678 reads 1234.57, and very small values switch to exponent
    // form, such as 1.234e-05.
    QString text = QString::number(value, 'g', 6);
    if (!unit.isEmpty())
        text += QLatin1Char(' ') + unit;
    return text;
}

// The key a channel of this capture holds.
QString keyOf(const WorkbenchState& state, const WaveData& wave, int channel) {
    // A capture may carry its own keys, which then win over the present channel choice. An empty
    // key falls back to the object now selected for the channel.
    const QString& key = wave.keys[size_t(channel)];
    return key.isEmpty() ? state.scopeChannels.value(channel) : key;
}

// Whether the capture on show is the last step test's run, whose earlier
// runs are drawn behind it.
bool isLastStepRun(const WorkbenchState& state, const WaveData& wave) {
    // Compared by length and end times, since the wave on show need not be the same object as the
    // stored run. The wave is known to hold samples and the sizes are compared first, so front()
    // and back() are valid on both.
    if (state.stepRuns.isEmpty() || wave.empty())
        return false;
    const WaveData& last = state.stepRuns.last();
    return last.size() == wave.size() && last.times.front() == wave.times.front() &&
           last.times.back() == wave.times.back();
}

} // namespace

// --- plot ------------------------------------------------------------------

ScopePlot::ScopePlot(WorkbenchState& state, QWidget* parent) : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("scopePlot"));
    setAccessibleName(QStringLiteral("Waveform plot"));
    // Qt no longer clears the background before painting, which is why paintEvent has to fill the
    // whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumHeight(180);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ScopePlot::setView(const ScopeView& view) {
    // Each change of the view ends here, so the minimum extent below holds for zooming, panning
    // and the box alike. The start edge is kept and the end edge moved: 0.6 to 0.2 becomes 0.6 to
    // 0.600001. The window is not held within 0 to 1, so a pan or a zoom out can show space beyond
    // the capture.
    ScopeView next = view;
    // Never narrower than a millionth of the capture, never reversed.
    if (next.x1 - next.x0 < 1e-6)
        next.x1 = next.x0 + 1e-6;
    if (next.y1 - next.y0 < 1e-6)
        next.y1 = next.y0 + 1e-6;
    m_view = next;
    update();
    emit viewChanged();
}

void ScopePlot::setAxes(ScopeView::Axes axes) {
    if (m_view.axes == axes)
        return;
    // The time window is carried over, so changing the axis mode keeps the zoom in time.
    ScopeView next = m_view;
    next.axes = axes;
    // Another mode fits values differently: its vertical window starts whole.
    next.y0 = 0;
    next.y1 = 1;
    setView(next);
}

void ScopePlot::fit() {
    // Starts from a default view and copies just the axis mode, which drops zoom and pan in both
    // directions.
    ScopeView next;
    next.axes = m_view.axes;
    setView(next);
}

void ScopePlot::setSpectrumChannel(int channel) {
    // -1 selects the time plot and 0 to 3 the spectrum of that channel. While a spectrum shows,
    // presses and the wheel are ignored.
    if (m_spectrumChannel == channel)
        return;
    m_spectrumChannel = channel;
    m_spectrumOf = {};
    update();
}

const ScopePainter& ScopePlot::painter() const {
    // The input is gathered anew on each call, so a hit test or a read-out uses the same mapping
    // as the next frame. It holds pointers to the shown wave and to the stored step runs, and
    // there is one painter member. Use the returned reference at once: it does not outlast a
    // change to the capture or the runs, and the next call replaces its input.
    ScopePainter::Input input;
    const WaveData& wave = scope::shownWave(m_state);
    input.wave = &wave;
    input.hidden = m_state.hiddenChannels;
    input.scales = m_state.scopeScales;
    input.offsets = m_state.scopeOffsets;
    for (int channel = 0; channel < WaveData::kChannels; ++channel)
        input.units[size_t(channel)] = scope::channelUnit(m_state, keyOf(m_state, wave, channel));
    input.view = m_view;
    input.cursors = scope::cursors(m_state);
    input.timeTitle = m_state.tr(QStringLiteral("Time (s)"), QString::fromUtf8("시간(s)"));
    if (isLastStepRun(m_state, wave)) {
        // Ends one short of the list, because the last run is the capture on show and is drawn as
        // the main traces. With three runs, the first two become overlays.
        for (qsizetype i = 0; i + 1 < m_state.stepRuns.size(); ++i)
            input.overlays.append(&m_state.stepRuns.at(i));
        // When no channel holds 606C00 the search gives -1, and the overlays go with the first
        // channel.
        input.overlayChannel =
            std::max(0, int(m_state.scopeChannels.indexOf(QStringLiteral("606C00"))));
    }
    m_painter.setInput(std::move(input));
    return m_painter;
}

void ScopePlot::_refreshSpectrum() {
    const WaveData& wave = scope::shownWave(m_state);
    // A fingerprint of what the spectrum was made from: the sample count, both end times shifted
    // by the view's edges, and the channel. The sums are not times in themselves; they just change
    // when either part does. A repaint with nothing changed can then reuse the spectrum, while a
    // growing capture gets a new one.
    const std::array<double, 4> of = {
        double(wave.size()), wave.empty() ? 0 : wave.times.front() + m_view.x0,
        wave.empty() ? 0 : wave.times.back() + m_view.x1, double(m_spectrumChannel)};
    if (of == m_spectrumOf && !m_spectrum.frequency.empty())
        return;
    m_spectrumOf = of;
    if (wave.size() < 2) {
        m_spectrum = wave::spectrum({}, {});
        return;
    }
    // The spectrum of what the time view shows.
    const double t0 = wave.times.front();
    // The view is a share of the capture and is turned into times here. A capture from 2 s to 6 s
    // viewed from 0.25 to 0.75 covers 3 s to 5 s. The floor of 0.001 matches the one used by the
    // read-out.
    const double span = std::max(wave.times.back() - t0, 0.001);
    const auto [first, last] =
        wave::rangeOf(wave.times, t0 + m_view.x0 * span, t0 + m_view.x1 * span);
    const ChannelUnit unit = scope::channelUnit(m_state, keyOf(m_state, wave, m_spectrumChannel));
    std::vector<double> values;
    values.reserve(size_t(last - first));
    // last is one past the final sample, here and in the two spans built from the same pair. The
    // values go in the channel's unit, so the spectrum's heights are in that unit too.
    for (qsizetype i = first; i < last; ++i)
        values.push_back(unit.toUnit(wave.channels[size_t(m_spectrumChannel)][size_t(i)]));
    m_spectrum = wave::spectrum(
        std::span<const double>(wave.times.data() + first, size_t(last - first)), values);
}

void ScopePlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // A spectrum takes the place of the whole plot, including its cursors and the zoom box.
    if (m_spectrumChannel >= 0) {
        _refreshSpectrum();
        const SpectrumPainter spectrum(
            m_spectrum, ScopePainter::kChannelColours[size_t(m_spectrumChannel)],
            m_state.tr(QStringLiteral("Spectrum of CH%1"), QString::fromUtf8("CH%1 스펙트럼"))
                .arg(m_spectrumChannel + 1),
            m_state.tr(QStringLiteral("Samples are not evenly spaced: the spectrum is only a "
                                      "guide"),
                       QString::fromUtf8("샘플 간격이 고르지 않아 스펙트럼은 참고용입니다")),
            m_state.tr(QStringLiteral("Frequency (Hz)"), QString::fromUtf8("주파수(Hz)")));
        spectrum.paint(painter, size());
        return;
    }
    const ScopePainter& plot = this->painter();
    plot.paint(painter, size());
    // The box appears from the same distance at which mouseReleaseEvent takes the gesture for a
    // zoom, so a tap shows no box.
    if (m_drag == Drag::box && QLineF(m_pressAt, m_dragAt).length() >= kDragDistance) {
        painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 1, Qt::DashLine));
        painter.setBrush(QColor(0x19, 0x5D, 0xD1, 0x20));
        painter.drawRect(QRectF(m_pressAt, m_dragAt).normalized());
    }
}

void ScopePlot::_storeCursor(const QString& name, double fraction) {
    // A cursor is kept as a fraction, not as a time or value, and one dragged past the edge stops
    // there. At 0.25 of a 4 s capture it stands 1 s after the start; once the capture has grown to
    // 8 s it stands at 2 s.
    m_state.formValues[QLatin1String(scope::kRoute)].insert(name, std::clamp(fraction, 0.0, 1.0));
    m_state.refresh();
}

void ScopePlot::mousePressEvent(QMouseEvent* event) {
    if (m_spectrumChannel >= 0)
        return;
    m_pressAt = m_dragAt = event->position();
    // A pan is worked out from the view at the press and the whole distance since then, so this
    // copy must not change while the button is down.
    m_pressView = m_view;
    m_drag = Drag::none;
    // Decided before the cursor lines are tested, so a pan can begin on top of one.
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
    const ScopeCursors shown = scope::cursors(m_state);
    const QPointF at = event->position();
    // The names are the keys under which _storeCursor saves the position. The first match wins:
    // time cursors come before value cursors, so at a crossing the vertical line is taken, and of
    // two lines that overlap the first named. A cursor that is off has no fraction and cannot be
    // grabbed.
    const QList<std::pair<QString, std::optional<double>>> vertical = {
        {QStringLiteral("cursorX"), shown.x1}, {QStringLiteral("cursorX2"), shown.x2}};
    for (const auto& [name, fraction] : vertical)
        if (fraction && std::abs(plot.xOfTimeFraction(*fraction, size()) - at.x()) <= kGrab) {
            m_drag = Drag::cursor;
            m_dragCursor = name;
            return;
        }
    const QList<std::pair<QString, std::optional<double>>> horizontal = {
        {QStringLiteral("cursorY1"), shown.y1}, {QStringLiteral("cursorY2"), shown.y2}};
    for (const auto& [name, fraction] : horizontal)
        if (fraction && std::abs(plot.yOfValueFraction(*fraction, size()) - at.y()) <= kGrab) {
            m_drag = Drag::cursor;
            m_dragCursor = name;
            return;
        }
    // Neither a pan nor a cursor: whether this becomes a tap or a zoom is settled on release, by
    // the distance moved.
    m_drag = Drag::box;
}

void ScopePlot::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    switch (m_drag) {
    case Drag::none:
        return;
    case Drag::cursor: {
        const ScopePainter& plot = painter();
        // The name tells the direction: both time cursors begin with cursorX, and the others are
        // measured along the value axis.
        if (m_dragCursor.startsWith(QLatin1String("cursorX")))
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
        // Subtracting makes the content follow the pointer: dragging right by 0.1 of the capture
        // turns a window of 0.3 to 0.5 into 0.2 to 0.4. As the start is the view at the press,
        // rounding does not build up over many moves.
        ScopeView next = m_pressView;
        next.x0 -= dx;
        next.x1 -= dx;
        next.y0 -= dy;
        next.y1 -= dy;
        setView(next);
        return;
    }
    case Drag::box:
        // Just the moving corner is recorded for the outline; the view stays as it is until the
        // release.
        m_dragAt = at;
        update();
        return;
    }
}

void ScopePlot::mouseReleaseEvent(QMouseEvent* event) {
    const Drag drag = m_drag;
    // Cleared first, so that no drag outlives its button. Pans and cursor drags have already taken
    // effect on each move and need nothing more here.
    m_drag = Drag::none;
    if (drag != Drag::box)
        return;
    const QPointF at = event->position();
    if (QLineF(m_pressAt, at).length() < kDragDistance) {
        // A tap places the time cursor: X2 when only it is on, else X1. On
        // the whole capture it is a share of the whole control, so a tap in
        // the margin reaches the ends; zoomed in, it lands under the pointer.
        const ScopeCursors shown = scope::cursors(m_state);
        const QString name =
            shown.x2 && !shown.x1 ? QStringLiteral("cursorX2") : QStringLiteral("cursorX");
        // On a plot 800 wide showing the whole capture, a tap at 200 stores 0.25. The lower bound
        // of 1 avoids dividing by zero on a widget without width.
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
    // Sorting the two corners lets the box be dragged in any direction without producing a
    // reversed window.
    next.x0 = std::min(xa, xb);
    next.x1 = std::max(xa, xb);
    // A box flatter than the drag distance zooms time only.
    if (std::abs(at.y() - m_pressAt.y()) >= kDragDistance) {
        next.y0 = std::min(ya, yb);
        next.y1 = std::max(ya, yb);
    }
    setView(next);
}

void ScopePlot::mouseDoubleClickEvent(QMouseEvent*) {
    // Qt delivers the first click's press and release before this event, so in the time plot a
    // double click away from the cursor lines also places a cursor as a tap. The release that
    // follows finds no drag and does nothing.
    fit();
}

void ScopePlot::_zoomAround(QPointF at, double factorX, double factorY) {
    const ScopePainter& plot = painter();
    const double fx = plot.timeFractionAt(at.x(), size());
    const double fy = plot.valueFractionAt(at.y(), size());
    ScopeView next = m_view;
    // Each edge's distance to the pointer is scaled, so the point under the pointer stays put.
    // With the pointer at 0.5 in a window of 0 to 1, a factor of 0.8 gives 0.1 to 0.9. A factor of
    // 1 leaves that direction as it was.
    next.x0 = fx - (fx - m_view.x0) * factorX;
    next.x1 = fx + (m_view.x1 - fx) * factorX;
    next.y0 = fy - (fy - m_view.y0) * factorY;
    next.y1 = fy + (m_view.y1 - fy) * factorY;
    setView(next);
}

void ScopePlot::wheelEvent(QWheelEvent* event) {
    if (m_spectrumChannel >= 0)
        return;
    // Qt reports eighths of a degree and a usual wheel step is 15 degrees, which makes 120 one
    // notch. Touchpads send smaller parts, so this stays a fraction.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0)
        return;
    // As a power, several small steps add up to the same zoom as one large step: two notches give
    // 0.64, half a notch about 0.89, and one notch back 1.25, which undoes a notch forward.
    const double factor = std::pow(kWheelZoom, notches);
    if (event->modifiers().testFlag(Qt::ShiftModifier))
        _zoomAround(event->position(), 1, factor);
    else
        _zoomAround(event->position(), factor, 1);
    // Keeps the wheel from also scrolling the area that surrounds the plot.
    event->accept();
}

// --- screen ----------------------------------------------------------------

ScopeScreen::ScopeScreen(WorkbenchState& state, QWidget* parent) : WorkScreen(state, parent) {
    setObjectName(QStringLiteral("scopeScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("scopeScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // On a small window the read-out under the plot would be cut off: the
    // screen scrolls instead.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll);

    auto* content = new QWidget;
    // On a narrower window the scroll area shows its horizontal bar instead of squeezing the
    // tools.
    content->setMinimumWidth(kMinimumWidth);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(8, 6, 8, 8);
    row->setSpacing(8);

    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    left->addWidget(buildToolbar());
    left->addWidget(buildViewBar());
    m_plot = new ScopePlot(m_state);
    left->addWidget(m_plot, 1);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("scopeStatus"));
    // The status text changes with each sample. Ignoring its width and fixing its height keeps a
    // longer text from moving the rest of the screen.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_status->setFixedHeight(QFontMetrics(m_status->font()).height() + 4);
    left->addWidget(m_status);
    left->addWidget(buildReadout());
    row->addLayout(left, 1);

    // The channels, the trigger and the step test, each on a tab: together
    // they are taller than a small window.
    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("scopeTabs"));
    m_tabs->setFixedWidth(kColumnWidth);
    // Wraps a panel so that it scrolls downward on its own; the column's width is fixed, so there
    // is no sideways bar. setWidget makes the scroll area the owner of the panel.
    auto scrolled = [](QWidget* inner, const char* name) {
        auto* area = new QScrollArea;
        area->setObjectName(QLatin1String(name));
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidget(inner);
        return area;
    };
    auto* channels = new QWidget;
    auto* channelLayout = new QVBoxLayout(channels);
    channelLayout->setContentsMargins(4, 4, 12, 4);
    channelLayout->setSpacing(6);
    for (int number = 0; number < 4; ++number)
        channelLayout->addWidget(buildChannel(number));
    channelLayout->addStretch(1);
    // Titles stay empty here and are set by refresh() in the current language. The order of the
    // tabs matters: refresh() names them by position and takes index 2 for the step test.
    m_tabs->addTab(scrolled(channels, "scopeChannelScroll"), QString());
    m_tabs->addTab(scrolled(buildSampling(), "scopeSamplingScroll"), QString());
    m_tabs->addTab(scrolled(buildStepTest(), "scopeStepScroll"), QString());
    row->addWidget(m_tabs);
    // The step result is measured just while its tab is in front, so a change of tab needs a
    // refresh to fill it in.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { m_state.refresh(); });

    scroll->setWidget(content);
    // The read-out's statistics cover the visible window, so a zoom or pan has to recompute them.
    connect(m_plot, &ScopePlot::viewChanged, this, [this] { m_state.refresh(); });
    // Comes last because refresh() reaches into the plot, the tabs and each panel, which must
    // exist by now.
    refresh();
}

QVariantMap& ScopeScreen::store() {
    // The [] operator creates this screen's map on first use, which a write needs. Use the
    // reference at once, as it points into a container that may move its contents.
    return m_state.formValues[QLatin1String(kRoute)];
}

void ScopeScreen::run(std::function<QCoro::Task<void>()> work) {
    // The captures of a coroutine lambda live in the lambda object, not in the coroutine's frame,
    // so the function has to stay alive until the work ends. It is therefore handed over by move
    // and not kept here.
    m_state.safe(std::move(work));
}

QWidget* ScopeScreen::buildToolbar() {
    auto* tools = new QWidget;
    tools->setFixedHeight(kToolRowHeight);
    auto* row = new QHBoxLayout(tools);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // Buttons are made without text; refresh() supplies it in the current language and widens them
    // to fit.
    auto button = [row](const char* name) {
        auto* made = new LegacyButton(QString());
        made->setObjectName(QLatin1String(name));
        row->addWidget(made);
        return made;
    };
    m_start = button("scopeStartButton");
    m_pause = button("scopePauseButton");
    m_copy = button("scopeCopyButton");
    m_import = button("scopeImportButton");
    m_export = button("scopeExportButton");
    m_reread = button("scopeRereadButton");
    row->addSpacing(12);
    m_cursorLabel = new QLabel;
    m_cursorLabel->setObjectName(QStringLiteral("scopeCursorLabel"));
    row->addWidget(m_cursorLabel);
    const QStringList names = {QStringLiteral("X1"), QStringLiteral("X2"), QStringLiteral("Y1"),
                               QStringLiteral("Y2")};
    for (int i = 0; i < 4; ++i) {
        const QString name = names.at(i);
        // The name serves as label, object name and store key at once: the click handler writes
        // under it, and refresh() reads the value back through objectName().
        auto* box = new QCheckBox(name);
        box->setObjectName(name);
        row->addWidget(box);
        m_cursorBoxes[size_t(i)] = box;
        connect(box, &QCheckBox::clicked, this, [this, name](bool checked) {
            store().insert(name, checked);
            m_state.refresh();
        });
    }
    row->addStretch(1);

    // Taken into locals so that the coroutines below capture the state itself and not the screen's
    // members. Work that waits for a dialog runs on after the click handler has returned.
    WorkbenchState* state = &m_state;
    QWidget* self = this;
    connect(m_start, &QPushButton::clicked, this, [this, state] {
        run([state]() -> QCoro::Task<void> {
            scope::startScope(*state);
            co_return;
        });
    });
    connect(m_pause, &QPushButton::clicked, this, [this, state] {
        run([state]() -> QCoro::Task<void> {
            scope::togglePause(*state);
            co_return;
        });
    });
    connect(m_copy, &QPushButton::clicked, this, [this, state] {
        run([state]() -> QCoro::Task<void> {
            QGuiApplication::clipboard()->setText(
                scope::waveText(*state, scope::shownWave(*state)));
            co_return;
        });
    });
    connect(m_import, &QPushButton::clicked, this, [this, state, self] {
        run([state, self]() -> QCoro::Task<void> {
            // The file becomes the capture inside the state, and the refresh after it brings the
            // new samples and channels to the screen.
            co_await scope::importWave(*state, self);
            state->refresh();
        });
    });
    connect(m_export, &QPushButton::clicked, this, [this, state, self] {
        run([state, self]() -> QCoro::Task<void> {
            // The text is taken now: what is shown when the button is pressed.
            const QString text = scope::waveText(*state, scope::shownWave(*state));
            co_await saveFile(*state, self, QStringLiteral("capture.wave"), text, FileKind::wave);
        });
    });
    connect(m_reread, &QPushButton::clicked, this,
            [this] { run([this]() { return readFromDrive(); }); });
    return tools;
}

QWidget* ScopeScreen::buildViewBar() {
    auto* bar = new QWidget;
    bar->setFixedHeight(kToolRowHeight - 6);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_acquisition = new QLabel;
    m_acquisition->setObjectName(QStringLiteral("scopeAcquisition"));
    m_acquisition->setAlignment(Qt::AlignCenter);
    m_acquisition->setMinimumWidth(96);
    // A QLabel does not paint its palette's window colour by itself. Without this the colour that
    // refresh() sets for the acquisition state would not show.
    m_acquisition->setAutoFillBackground(true);
    row->addWidget(m_acquisition);
    row->addSpacing(8);
    m_axesLabel = new QLabel;
    row->addWidget(m_axesLabel);
    m_axes = new LegacyDropdown;
    m_axes->setObjectName(QStringLiteral("scopeAxes"));
    m_axes->setMinimumWidth(150);
    row->addWidget(m_axes);
    m_fit = new LegacyButton(QString());
    m_fit->setObjectName(QStringLiteral("scopeFitButton"));
    row->addWidget(m_fit);
    row->addSpacing(8);
    m_spectrum = new QCheckBox;
    m_spectrum->setObjectName(QStringLiteral("scopeSpectrum"));
    row->addWidget(m_spectrum);
    m_spectrumChannel = new LegacyDropdown;
    m_spectrumChannel->setObjectName(QStringLiteral("scopeSpectrumChannel"));
    m_spectrumChannel->setItems({QStringLiteral("CH1"), QStringLiteral("CH2"),
                                 QStringLiteral("CH3"), QStringLiteral("CH4")});
    m_spectrumChannel->setMinimumWidth(70);
    m_spectrumChannel->setSelectedIndex(0);
    row->addWidget(m_spectrumChannel);
    row->addStretch(1);
    m_png = new LegacyButton(QString());
    m_png->setObjectName(QStringLiteral("scopePngButton"));
    row->addWidget(m_png);
    m_csv = new LegacyButton(QString());
    m_csv->setObjectName(QStringLiteral("scopeCsvButton"));
    row->addWidget(m_csv);

    connect(m_axes, &QComboBox::activated, this, [this](int index) {
        // The index is cast straight to the axis mode, and refresh() casts it back to select the
        // entry. The order of the items set there (normalised, per channel, shared) must therefore
        // match the values 0 to 2 of the enumeration.
        if (index >= 0 && index <= 2) {
            m_plot->setAxes(ScopeView::Axes(index));
            m_state.refresh();
        }
    });
    connect(m_fit, &QPushButton::clicked, this, [this] { m_plot->fit(); });
    // Serves both the check box and the list, because the plot takes one number for the two: the
    // chosen channel, or -1 when the box is off.
    auto showSpectrum = [this] {
        m_plot->setSpectrumChannel(m_spectrum->isChecked() ? m_spectrumChannel->currentIndex()
                                                           : -1);
        m_state.refresh();
    };
    connect(m_spectrum, &QCheckBox::clicked, this, showSpectrum);
    connect(m_spectrumChannel, &QComboBox::activated, this, showSpectrum);

    WorkbenchState* state = &m_state;
    QWidget* self = this;
    connect(m_png, &QPushButton::clicked, this, [this, state, self] {
        // The plot is made after this bar: look it up when pressed.
        QPointer<ScopePlot> guard(m_plot);
        run([state, self, guard]() -> QCoro::Task<void> {
            // Null if the plot was destroyed between the click and the start of this work.
            if (!guard)
                co_return;
            // The picture is taken now, as shown when the button is pressed.
            QByteArray bytes;
            QBuffer buffer(&bytes);
            // An image can be written just to a device that is already open. The buffer fills
            // bytes, which belongs to the coroutine and so lasts while the save waits for the
            // user.
            buffer.open(QIODevice::WriteOnly);
            // A picture that did not encode would be saved as an empty file.
            if (!guard->grab().toImage().save(&buffer, "PNG"))
                throw StateError(QStringLiteral("The picture could not be encoded as PNG"));
            co_await saveBytes(*state, self, QStringLiteral("capture.png"), bytes, FileKind::wave);
        });
    });
    connect(m_csv, &QPushButton::clicked, this, [this, state, self] {
        run([state, self]() -> QCoro::Task<void> {
            // Taken before the save dialog opens, so samples that arrive while it is open do not
            // get into the file.
            const QString text = scope::csvText(*state, scope::shownWave(*state));
            co_await saveFile(*state, self, QStringLiteral("capture.csv"), text, FileKind::wave);
        });
    });
    return bar;
}

QWidget* ScopeScreen::buildReadout() {
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("scopeReadout"));
    panel->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(2);
    m_readTime = new QLabel;
    m_readTime->setObjectName(QStringLiteral("scopeReadTime"));
    m_readTime->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_readTime->setFixedHeight(QFontMetrics(m_readTime->font()).height() + 2);
    layout->addWidget(m_readTime);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(1);
    QFont small = font();
    small.setPixelSize(11);
    // Row 0 holds the headings and column 0 the channel names. Channel n is in row n + 1, and the
    // ten values that refreshReadout works out for it go to columns 1 to 10. A change to the
    // number of columns has to be made in both methods.
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 11; ++column) {
            auto* cell = new QLabel;
            cell->setObjectName(QStringLiteral("scopeCell_%1_%2").arg(row).arg(column));
            cell->setFont(small);
            cell->setAlignment(column == 0 ? Qt::AlignLeft | Qt::AlignVCenter
                                           : Qt::AlignRight | Qt::AlignVCenter);
            if (row == 0 || column == 0) {
                QFont bold = small;
                bold.setBold(true);
                cell->setFont(bold);
            }
            if (row > 0 && column == 0) {
                QPalette palette = cell->palette();
                // Rows are one ahead of the channels because of the heading row, hence the minus
                // one.
                palette.setColor(QPalette::WindowText,
                                 QColor::fromRgba(ScopePainter::kChannelColours[size_t(row - 1)]));
                cell->setPalette(palette);
            }
            // Fixed cells: values changing twenty times a second must not
            // lay out (and repaint) the whole screen each time.
            cell->setFixedWidth(column == 0 ? 110 : 74);
            cell->setFixedHeight(QFontMetrics(cell->font()).height() + 2);
            grid->addWidget(cell, row, column);
            m_cells[size_t(row)][size_t(column)] = cell;
        }
    layout->addLayout(grid);
    return panel;
}

QWidget* ScopeScreen::buildChannel(int number) {
    // The widgets are kept in this channel's entry. The handlers below capture the number instead
    // of this reference and look the entry up again when they run.
    Channel& channel = m_channels[size_t(number)];
    const QString prefix = QStringLiteral("scopeChannel%1").arg(number + 1);
    auto* panel = new QFrame;
    panel->setObjectName(prefix);
    panel->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);

    auto* head = new QHBoxLayout;
    channel.title = new QLabel(QStringLiteral("CH%1").arg(number + 1));
    channel.title->setObjectName(prefix + QStringLiteral("Title"));
    QPalette palette = channel.title->palette();
    palette.setColor(QPalette::WindowText,
                     QColor::fromRgba(ScopePainter::kChannelColours[size_t(number)]));
    channel.title->setPalette(palette);
    QFont bold = channel.title->font();
    bold.setBold(true);
    channel.title->setFont(bold);
    head->addWidget(channel.title);
    head->addStretch(1);
    channel.hide = new QCheckBox;
    channel.hide->setObjectName(prefix + QStringLiteral("Hide"));
    head->addWidget(channel.hide);
    layout->addLayout(head);

    auto* objectRow = new QHBoxLayout;
    objectRow->setSpacing(4);
    channel.object = new LegacyDropdown;
    channel.object->setObjectName(prefix + QStringLiteral("Object"));
    // A drop-down asks for a width that suits its items, and object names can be long. Ignoring
    // that wish keeps the channel within the fixed column.
    channel.object->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    channel.object->setMinimumWidth(60);
    objectRow->addWidget(channel.object, 1);
    channel.pick = new LegacyButton(QStringLiteral(">"));
    channel.pick->setObjectName(prefix + QStringLiteral("Pick"));
    channel.pick->setFixedWidth(32);
    objectRow->addWidget(channel.pick);
    layout->addLayout(objectRow);

    auto* numbers = new QHBoxLayout;
    numbers->setSpacing(6);
    channel.scaleLabel = new QLabel;
    numbers->addWidget(channel.scaleLabel);
    channel.scale = new LegacyDropdown;
    channel.scale->setObjectName(prefix + QStringLiteral("Scale"));
    channel.scale->setItems(kScaleTexts);
    numbers->addWidget(channel.scale, 1);
    channel.offsetLabel = new QLabel;
    numbers->addWidget(channel.offsetLabel);
    channel.offset = new QLineEdit(QStringLiteral("0"));
    channel.offset->setObjectName(prefix + QStringLiteral("Offset"));
    legacyInputDecoration(channel.offset);
    channel.offset->setFixedWidth(64);
    numbers->addWidget(channel.offset);
    layout->addLayout(numbers);

    channel.info = new QLabel;
    channel.info->setObjectName(prefix + QStringLiteral("Info"));
    // Unit formulas can be long; the panel keeps the column's width and the
    // full text is in the tool tip.
    channel.info->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    channel.info->setMinimumWidth(1);
    layout->addWidget(channel.info);

    // The set holds hidden channels, not shown ones, so an empty set means that each channel is
    // drawn.
    connect(channel.hide, &QCheckBox::clicked, this, [this, number](bool checked) {
        if (checked)
            m_state.hiddenChannels.insert(number);
        else
            m_state.hiddenChannels.remove(number);
        m_state.refresh();
    });
    connect(channel.object, &QComboBox::activated, this, [this, number](int index) {
        // Items and keys are filled together by refreshObjectLists, so the chosen position finds
        // its key here. The item text itself also holds the object's label and cannot serve as the
        // key.
        const QStringList& keys = m_channels[size_t(number)].keys;
        if (index >= 0 && index < keys.size()) {
            m_state.scopeChannels[number] = keys.at(index);
            m_state.refresh();
        }
    });
    WorkbenchState* state = &m_state;
    QWidget* self = this;
    connect(channel.pick, &QPushButton::clicked, this, [this, state, self, number] {
        run([state, self, number]() -> QCoro::Task<void> {
            const std::optional<DriveParameter> chosen = co_await pickObject(*state, self);
            // A cancelled choice changes nothing, and neither does an object that may not be read:
            // with such a channel set, a capture could not start. The access is looked up after
            // the wait, so it is the one in force when the choice is made.
            if (chosen && state->controller()->access().canRead(chosen->key())) {
                state->scopeChannels[number] = chosen->key();
                state->refresh();
            }
        });
    });
    connect(channel.scale, &QComboBox::activated, this, [this, number](int index) {
        if (index >= 0 && index < kScales.size()) {
            m_state.scopeScales[number] = kScales.at(index);
            m_state.refresh();
        }
    });
    connect(channel.offset, &QLineEdit::textEdited, this, [this, number](const QString& text) {
        bool ok = false;
        const double value = text.trimmed().toDouble(&ok);
        m_state.scopeOffsets[number] = ok && std::isfinite(value) ? value : 0.0;
        m_state.refresh();
    });
    return panel;
}

ScopeScreen::Setting ScopeScreen::addSetting(QGridLayout* layout, int row, const char* name,
                                             const char* initial, const char* english,
                                             const char* korean) {
    Setting setting;
    setting.name = QLatin1String(name);
    setting.initial = QLatin1String(initial);
    setting.english = english;
    setting.korean = korean;
    setting.label = new QLabel;
    setting.field = new QLineEdit(setting.initial);
    setting.field->setObjectName(setting.name);
    legacyInputDecoration(setting.field);
    setting.label->setBuddy(setting.field);
    layout->addWidget(setting.label, row, 0);
    layout->addWidget(setting.field, row, 1);
    const QString key = setting.name;
    // Just typed values reach the store. An untouched field shows its initial text without storing
    // it, so whoever reads the setting must assume the same default: captureTarget falls back to
    // 500, as the field for smp_c_tb shows. The key is copied because the setting itself is
    // returned by value.
    connect(setting.field, &QLineEdit::textEdited, this,
            [this, key](const QString& text) { store().insert(key, text); });
    return setting;
}

QWidget* ScopeScreen::buildSampling() {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("scopeSampling"));
    auto* layout = new QGridLayout(panel);
    layout->setContentsMargins(4, 6, 12, 4);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(4);
    m_samplingTitle = new QLabel;
    m_samplingTitle->setObjectName(QStringLiteral("scopeSamplingTitle"));
    QFont bold = m_samplingTitle->font();
    bold.setBold(true);
    m_samplingTitle->setFont(bold);
    layout->addWidget(m_samplingTitle, 0, 0, 1, 2);
    int row = 1;
    m_settings.append(
        addSetting(layout, row++, "smp_t_tb", "1", "Sample interval (ms)", "샘플 주기(ms)"));
    m_settings.append(addSetting(layout, row++, "smp_c_tb", "500", "Sample count", "샘플 수"));
    m_settings.append(addSetting(layout, row++, "smp_offset_tb", "100", "Pretrigger samples",
                                 "트리거 이전 샘플"));

    // Adds one labelled drop-down and hands both widgets back through the reference parameters.
    // The row counter is shared by reference with the rest of the method, so the calls must stand
    // in the order of display.
    auto dropdown = [this, layout, &row](const char* name, QLabel*& label, LegacyDropdown*& box) {
        label = new QLabel;
        box = new LegacyDropdown;
        box->setObjectName(QLatin1String(name));
        label->setBuddy(box);
        layout->addWidget(label, row, 0);
        layout->addWidget(box, row, 1);
        ++row;
    };
    dropdown("triggerMode", m_modeLabel, m_mode);
    dropdown("triggerSource", m_sourceLabel, m_source);
    m_source->setItems({QStringLiteral("CH1"), QStringLiteral("CH2"), QStringLiteral("CH3"),
                        QStringLiteral("CH4")});
    dropdown("triggerEdge", m_edgeLabel, m_edge);
    m_settings.append(
        addSetting(layout, row++, "trg_level_tb", "0", "Trigger level", "트리거 기준값"));
    m_settings.append(addSetting(layout, row++, "trg_hyst_tb", "0", "Hysteresis", "히스테리시스"));

    // Mode and edge are stored as values from their lists and the source as a plain index. The
    // texts that refresh() gives these drop-downs must keep the order of the value lists, or a
    // choice would store its neighbour's value.
    connect(m_mode, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < scope::kModeValues.size())
            store().insert(QStringLiteral("triggerMode"), scope::kModeValues.at(index));
    });
    connect(m_source, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < 4)
            store().insert(QStringLiteral("triggerSource"), index);
    });
    connect(m_edge, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < scope::kEdgeValues.size())
            store().insert(QStringLiteral("triggerEdge"), scope::kEdgeValues.at(index));
    });

    m_alarm = new QCheckBox;
    m_alarm->setObjectName(QStringLiteral("alarmCapture"));
    layout->addWidget(m_alarm, row++, 0, 1, 2);
    m_alarmFolder = new LegacyButton(QString());
    m_alarmFolder->setObjectName(QStringLiteral("alarmFolderButton"));
    layout->addWidget(m_alarmFolder, row, 0);
    m_alarmFolderText = new QLabel;
    m_alarmFolderText->setObjectName(QStringLiteral("alarmFolder"));
    m_alarmFolderText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_alarmFolderText, row++, 1);
    connect(m_alarm, &QCheckBox::clicked, this, [this](bool checked) {
        store().insert(QStringLiteral("alarmCapture"), checked);
        m_state.refresh();
    });
    WorkbenchState* state = &m_state;
    QWidget* self = this;
    connect(m_alarmFolder, &QPushButton::clicked, this, [this, state, self] {
        run([state, self]() -> QCoro::Task<void> {
            const std::optional<QString> folder =
                co_await state->fileDialogs->chooseFolder(self, FileKind::alarmCaptures);
            // Without a folder the choice was cancelled, and the one chosen earlier stays.
            if (folder) {
                state->formValues[QLatin1String(scope::kRoute)].insert(
                    QStringLiteral("alarmFolder"), *folder);
                state->refresh();
            }
        });
    });

    m_note = new QLabel;
    m_note->setObjectName(QStringLiteral("scopeNote"));
    m_note->setWordWrap(true);
    QPalette grey = m_note->palette();
    grey.setColor(QPalette::WindowText, QColor(0x75, 0x75, 0x75));
    m_note->setPalette(grey);
    QFont small = m_note->font();
    small.setPixelSize(11);
    m_note->setFont(small);
    layout->addWidget(m_note, row++, 0, 1, 2);
    // The empty row below the note takes the spare height, which keeps the settings together at
    // the top.
    layout->setRowStretch(row, 1);
    layout->setColumnStretch(1, 1);
    return panel;
}

QWidget* ScopeScreen::buildStepTest() {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("scopeStepTest"));
    auto* layout = new QGridLayout(panel);
    layout->setContentsMargins(4, 6, 12, 4);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(4);
    int row = 0;
    m_stepSettings.append(addSetting(layout, row++, "stepSize", "100", "Step size", "스텝 크기"));
    m_stepSettings.append(
        addSetting(layout, row++, "stepLimit", "500", "Largest step", "최대 스텝"));
    m_stepSettings.append(
        addSetting(layout, row++, "stepHold", "1000", "Hold time (ms)", "유지 시간(ms)"));
    m_stepRun = new LegacyButton(QString());
    m_stepRun->setObjectName(QStringLiteral("stepRunButton"));
    // The two buttons share a row, so the counter advances after the second one.
    layout->addWidget(m_stepRun, row, 0);
    m_stepClear = new LegacyButton(QString());
    m_stepClear->setObjectName(QStringLiteral("stepClearButton"));
    layout->addWidget(m_stepClear, row++, 1);
    m_stepChannelLabel = new QLabel;
    m_stepChannel = new LegacyDropdown;
    m_stepChannel->setObjectName(QStringLiteral("stepChannel"));
    m_stepChannel->setItems({QStringLiteral("CH1"), QStringLiteral("CH2"), QStringLiteral("CH3"),
                             QStringLiteral("CH4")});
    m_stepChannelLabel->setBuddy(m_stepChannel);
    layout->addWidget(m_stepChannelLabel, row, 0);
    layout->addWidget(m_stepChannel, row++, 1);
    m_stepResult = new QLabel;
    m_stepResult->setObjectName(QStringLiteral("stepResult"));
    m_stepResult->setWordWrap(true);
    // Lets the user mark and copy the measured figures.
    m_stepResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_stepResult, row++, 0, 1, 2);
    m_stepNote = new QLabel;
    m_stepNote->setObjectName(QStringLiteral("stepNote"));
    m_stepNote->setWordWrap(true);
    QPalette grey = m_stepNote->palette();
    grey.setColor(QPalette::WindowText, QColor(0x75, 0x75, 0x75));
    m_stepNote->setPalette(grey);
    QFont small = m_stepNote->font();
    small.setPixelSize(11);
    m_stepNote->setFont(small);
    layout->addWidget(m_stepNote, row++, 0, 1, 2);
    layout->setRowStretch(row, 1);
    layout->setColumnStretch(1, 1);

    WorkbenchState* state = &m_state;
    connect(m_stepRun, &QPushButton::clicked, this, [this, state] {
        run([state]() -> QCoro::Task<void> { co_await scope::stepTest(*state); });
    });
    connect(m_stepClear, &QPushButton::clicked, this, [this] {
        // Removes the earlier runs drawn behind the capture, not the capture itself. The plot's
        // painter may still point to the cleared runs; painter() gives it new input before it is
        // used again.
        m_state.stepRuns.clear();
        m_state.refresh();
    });
    connect(m_stepChannel, &QComboBox::activated, this, [this](int index) {
        store().insert(QStringLiteral("stepChannel"), index);
        m_state.refresh();
    });
    return panel;
}
void ScopeScreen::refreshObjectLists() {
    DriveController* controller = m_state.controller();
    // Walking the whole object list on each refresh would be wasteful, so the lists are rebuilt
    // when the product kind, the language or the number of objects differs from last time. The
    // language counts because the item texts contain translated labels.
    const QString identity = controller->productKind() + (m_state.english() ? "/en" : "/ko") +
                             QString::number(controller->objects().size());
    if (identity == m_objectListIdentity)
        return;
    m_objectListIdentity = identity;
    QStringList keys;
    QStringList items;
    ObjectAccess& access = controller->access();
    for (const DriveParameter& object : controller->objects()) {
        const QString key = object.key();
        if (keys.contains(key))
            continue;
        // Only the catalog's entry for the key: the first object with it.
        const std::optional<DriveParameter> entry = controller->parameter(key);
        if (!entry || entry->index() != object.index() || entry->subIndex() != object.subIndex() ||
            entry->name() != object.name() || !access.canRead(key))
            continue;
        keys.append(key);
        items.append(key + QLatin1Char(' ') + object.label(!m_state.english()));
    }
    // Keys and items are stored side by side, so a position in one is valid in the other. Filling
    // the list disturbs its selection; refreshChannel, which runs next in refresh(), sets it
    // again.
    for (Channel& channel : m_channels) {
        channel.keys = keys;
        channel.object->setItems(items);
    }
}

void ScopeScreen::refreshSettings(QList<Setting>& settings, const QVariantMap& values) {
    // While the user types, addSetting's handler has already stored the same text, so the field
    // compares equal and is not rewritten under the caret.
    for (Setting& setting : settings) {
        setTextIfChanged(setting.label, m_state.tr(QString::fromUtf8(setting.english),
                                                   QString::fromUtf8(setting.korean)));
        // The fields show what the capture will use: after New or Open the
        // store is empty again, and a typed value must not linger.
        setTextIfChanged(setting.field, values.contains(setting.name)
                                            ? values.value(setting.name).toString()
                                            : setting.initial);
        if (setting.field->accessibleName() != setting.label->text())
            setting.field->setAccessibleName(setting.label->text());
    }
}

// Brings the widgets in line with the state. It runs after user actions and also with each tick of
// a capture, so texts, lists and selections are compared first and written when they differ, which
// spares needless layout work.
void ScopeScreen::refresh() {
    auto tr = [this](const char* en, const char* ko) {
        return m_state.tr(QString::fromUtf8(en), QString::fromUtf8(ko));
    };
    DriveController* controller = m_state.controller();
    const WaveData& shown = scope::shownWave(m_state);

    setButtonText(m_start, m_state.scopeRunning ? tr("Stop", "정지") : tr("Start", "수집 시작"));
    setEnabledIfChanged(m_start, scope::canStart(m_state));
    setButtonText(m_pause, m_state.scopePaused ? tr("Run", "계속") : tr("Pause", "일시 정지"));
    setEnabledIfChanged(m_pause, m_state.scopeRunning);
    setButtonText(m_copy, tr("Copy", "복사"));
    setButtonText(m_import, tr("Import", "불러오기"));
    setButtonText(m_export, tr("Export", "내보내기"));
    setButtonText(m_reread, tr("Reread", "현재 데이터 갱신"));
    const QString rereadTip = tr("Replace the capture by the live history (F5)",
                                 "수집 데이터를 현재 기록으로 바꿉니다 (F5)");
    if (m_reread->toolTip() != rereadTip)
        m_reread->setToolTip(rereadTip);
    setTextIfChanged(m_cursorLabel, tr("Cursor", "측정 커서"));
    const QVariantMap values = m_state.formValues.value(QLatin1String(kRoute));
    for (QCheckBox* box : m_cursorBoxes)
        setCheckedIfChanged(box, values.value(box->objectName()).toBool());

    // The indicator: what the trigger is doing, in a colour to match.
    const QString acquisition = scope::acquisitionText(m_state);
    // The colour is set along with the text, so the two must change together: if two states shared
    // one text, the colour of the first would stay.
    if (m_acquisition->text() != acquisition) {
        m_acquisition->setText(acquisition);
        // Without a running capture the indicator counts as stopped, whatever state a finished
        // capture object still reports.
        const AcquisitionState stateNow = m_state.scopeRunning && m_state.scopeCapture
                                              ? m_state.scopeCapture->acquisition().state()
                                              : AcquisitionState::stopped;
        const QColor colour = stateNow == AcquisitionState::armed       ? QColor(0xF5, 0xA6, 0x23)
                              : stateNow == AcquisitionState::triggered ? QColor(0x2E, 0x9E, 0x4F)
                              : stateNow == AcquisitionState::autoRun   ? QColor(0x19, 0x5D, 0xD1)
                                                                        : QColor(0x9E, 0x9E, 0x9E);
        QPalette palette = m_acquisition->palette();
        palette.setColor(QPalette::Window, colour);
        palette.setColor(QPalette::WindowText, Qt::white);
        m_acquisition->setPalette(palette);
    }
    setTextIfChanged(m_axesLabel, tr("Axes", "세로축"));
    setItemsIfChanged(m_axes, {tr("Normalised", "정규화"), tr("Axis per channel", "채널별 축"),
                               tr("Shared axis", "공통 축")});
    // Read from the plot rather than the store, since the plot holds the axis mode.
    selectIfChanged(m_axes, int(m_plot->view().axes));
    setButtonText(m_fit, tr("Fit", "전체 보기"));
    setCheckText(m_spectrum, tr("Spectrum", "스펙트럼"));
    const QString spectrumOf = tr("Spectrum channel", "스펙트럼 채널");
    if (m_spectrumChannel->accessibleName() != spectrumOf)
        m_spectrumChannel->setAccessibleName(spectrumOf);
    setEnabledIfChanged(m_spectrumChannel, m_spectrum->isChecked());
    setButtonText(m_png, tr("Save PNG", "PNG 저장"));
    setButtonText(m_csv, tr("Save CSV", "CSV 저장"));

    const QString time = shown.empty() ? QString() : QString::number(shown.times.back(), 'f', 3);
    const QString mode = !controller->connected() ? tr("Offline", "연결 해제")
                         : controller->simulated() ? tr("SIMULATED DATA", "시뮬레이션 데이터")
                                                   : tr("Live telemetry", "실시간 모니터링");
    // Slow rates get one decimal and others none: 9.46 reads 9.5 and 19.8 reads 20. A rate of zero
    // or less leaves the bracket out.
    const double rate = scope::achievedRate(m_state);
    const QString rateText = rate > 0 ? QStringLiteral(" (%1 %2)")
                                            .arg(QString::number(rate, 'f', rate < 10 ? 1 : 0),
                                                 tr("samples/s", "샘플/s"))
                                      : QString();
    setTextIfChanged(m_status, QString::number(shown.size()) + QLatin1Char(' ') +
                                   tr("samples", "개 샘플") + rateText + kFourBlanks + time +
                                   QStringLiteral(" s") + kFourBlanks + mode);

    // A tab bar lays itself out again on every setTabText, changed or not.
    const QStringList tabs = {tr("Channels", "채널"), tr("Trigger", "트리거"),
                              tr("Step test", "스텝 시험")};
    for (int i = 0; i < tabs.size(); ++i)
        if (m_tabs->tabText(i) != tabs.at(i))
            m_tabs->setTabText(i, tabs.at(i));
    // Must precede the channels: it may replace the lists and keys in which refreshChannel looks
    // for each channel's object.
    refreshObjectLists();
    for (int number = 0; number < 4; ++number)
        refreshChannel(number);

    setTextIfChanged(m_samplingTitle, tr("Sampling Setting", "수집 조건"));
    refreshSettings(m_settings, values);
    setTextIfChanged(m_modeLabel, tr("Trigger mode", "트리거 모드"));
    setItemsIfChanged(m_mode, {tr("Free run", "연속 수집"), tr("Normal", "일반"),
                               tr("Auto", "자동"), tr("Single", "단일")});
    // A mode that is missing or unknown is not found and gives -1; the lower bound turns that into
    // the first entry, free run.
    selectIfChanged(m_mode,
                    std::max(0, int(scope::kModeValues.indexOf(
                                    values.value(QStringLiteral("triggerMode")).toString()))));
    setTextIfChanged(m_sourceLabel, tr("Trigger source", "트리거 채널"));
    selectIfChanged(m_source, values.value(QStringLiteral("triggerSource"), 0).toInt());
    setTextIfChanged(m_edgeLabel, tr("Trigger edge", "트리거 에지"));
    setItemsIfChanged(m_edge, {tr("Rising edge", "상승 에지"), tr("Falling edge", "하강 에지"),
                               tr("Either edge", "양쪽 에지")});
    // A missing edge counts as the first value. A stored text that is not in the list gives -1,
    // which shows as no selection.
    const int edge = int(scope::kEdgeValues.indexOf(
        values.value(QStringLiteral("triggerEdge"), scope::kEdgeValues.first()).toString()));
    selectIfChanged(m_edge, edge);
    setCheckText(m_alarm, tr("Capture on alarm", "알람 발생 시 수집"));
    setCheckedIfChanged(m_alarm, values.value(QStringLiteral("alarmCapture")).toBool());
    setButtonText(m_alarmFolder, tr("Folder...", "폴더..."));
    const QString folder = values.value(QStringLiteral("alarmFolder")).toString();
    const QString folderText =
        folder.isEmpty() ? tr("(no folder)", "(폴더 없음)") : QDir::toNativeSeparators(folder);
    if (m_alarmFolderText->text() != folderText) {
        m_alarmFolderText->setText(folderText);
        m_alarmFolderText->setToolTip(folderText);
    }
    setTextIfChanged(m_note,
                     tr("Start captures live telemetry. The original 62.5 μs hardware trigger "
                        "buffer is not yet implemented.",
                        "현재 통신으로 읽은 값을 수집합니다. 드라이브의 62.5 µs 하드웨어 "
                        "트리거 버퍼 수집은 아직 지원하지 않습니다."));

    refreshSettings(m_stepSettings, values);
    setButtonText(m_stepRun, tr("Run step test", "스텝 시험 실행"));
    // The step test records its own response, so it cannot begin while a capture or another test
    // is running. It also needs a connected drive whose motion is not held.
    setEnabledIfChanged(m_stepRun, controller->connected() && !controller->motionHeld() &&
                                       !m_state.scopeRunning && !m_state.stepTestRunning);
    setButtonText(m_stepClear, tr("Clear runs", "이전 결과 지우기"));
    setTextIfChanged(m_stepChannelLabel, tr("Measure", "측정 채널"));
    // Held within 0 to 3 whatever the store contains, because the number goes on to the
    // measurement as a channel.
    const int stepChannel =
        std::clamp(values.value(QStringLiteral("stepChannel"), 0).toInt(), 0, 3);
    selectIfChanged(m_stepChannel, stepChannel);
    // Measured only while its tab shows: it walks the whole capture.
    const std::optional<scope::StepMeasurement> step =
        m_tabs->currentIndex() == 2 ? scope::measureStep(m_state, shown, stepChannel)
                                    : std::nullopt;
    // Used when the measurement finds no step, and also while another tab is in front, where the
    // label cannot be seen.
    QString result = tr("No step found in this capture", "이 파형에서 스텝을 찾지 못했습니다");
    if (step) {
        const wave::StepResponse& r = step->response;
        result =
            tr("Rise time (10-90 %): ", "상승 시간(10-90 %): ") + reading(r.riseTime, "s") +
            QLatin1Char('\n') + tr("Overshoot: ", "오버슈트: ") +
            QString::number(r.overshootPercent, 'f', 1) + QStringLiteral(" %\n") +
            tr("Settling time (2 %): ", "정정 시간(2 %): ") +
            (r.settlingTime ? reading(*r.settlingTime, "s") : tr("not settled", "정정되지 않음")) +
            QLatin1Char('\n') + tr("Steady-state error: ", "정상 상태 오차: ") +
            (r.steadyStateError ? reading(*r.steadyStateError, step->unit) : kNone);
    }
    setTextIfChanged(m_stepResult, result);
    setTextIfChanged(m_stepNote,
                     tr("Velocity mode, drive enabled: writes the step to 60FF, holds it, "
                        "writes the previous target back and captures the response. Stop ends "
                        "it at once.",
                        "속도 모드에서 드라이브가 활성화되어 있어야 합니다. 60FF에 스텝을 쓰고 "
                        "유지한 뒤 이전 목표값으로 되돌리며 응답을 수집합니다. 정지를 누르면 "
                        "즉시 끝납니다."));

    // While a capture streams in, the read-out changes with every sample: a
    // few times a second is all anyone can read, and each change of its
    // texts costs a text layout.
    const bool streaming = m_state.scopeRunning && !m_state.scopePaused;
    // Once the capture is paused or stopped, each refresh goes through, so a moved cursor is read
    // at once. A clock that was never started is not valid and lets the first read-out pass. With
    // a tick every 50 ms, about one in five updates the read-out during a run.
    if (!streaming || !m_readoutClock.isValid() || m_readoutClock.elapsed() >= kReadoutPeriodMs) {
        m_readoutClock.start();
        refreshReadout(shown);
    }
    // The plot follows whatever changed: samples, channels or the cursor.
    m_plot->update();
}

void ScopeScreen::refreshReadout(const WaveData& wave) {
    auto tr = [this](const char* en, const char* ko) {
        return m_state.tr(QString::fromUtf8(en), QString::fromUtf8(ko));
    };
    const ScopeCursors shownCursors = scope::cursors(m_state);
    const ScopePainter& plot = m_plot->painter();
    const ScopeView view = m_plot->view();
    const bool any = !wave.empty();
    const double t0 = any ? wave.times.front() : 0;
    const double span = any ? std::max(wave.times.back() - t0, 0.001) : 0;
    // Cursor fractions refer to the whole capture, not to the visible window, so zooming does not
    // change a reading.
    auto timeAt = [t0, span](double fraction) { return t0 + fraction * span; };

    QStringList parts;
    if (any && shownCursors.x1)
        parts.append(QStringLiteral("t1 = ") + reading(timeAt(*shownCursors.x1), "s"));
    if (any && shownCursors.x2)
        parts.append(QStringLiteral("t2 = ") + reading(timeAt(*shownCursors.x2), "s"));
    if (any && shownCursors.x1 && shownCursors.x2) {
        // Negative when the second cursor stands left of the first, so the frequency takes its
        // magnitude; two cursors at one place give a dash instead of a division by zero. Cursors
        // at 0.25 and 0.75 of a 4 s capture read 2 s and 0.5 Hz.
        const double dt = (*shownCursors.x2 - *shownCursors.x1) * span;
        parts.append(QString::fromUtf8("Δt = ") + reading(dt, "s"));
        parts.append(QString::fromUtf8("1/Δt = ") +
                     (dt != 0 ? reading(1 / std::abs(dt), "Hz") : kNone));
    }
    setTextIfChanged(m_readTime, parts.isEmpty() ? tr("Cursors off", "커서 꺼짐")
                                                 : parts.join(QStringLiteral("    ")));

    const QStringList headers = {
        tr("Channel", "채널"), QStringLiteral("X1"),        QStringLiteral("X2"),
        QStringLiteral("Y1"),  QStringLiteral("Y2"),        QString::fromUtf8("ΔY"),
        tr("Min", "최소"),     tr("Max", "최대"),           tr("Mean", "평균"),
        QStringLiteral("RMS"), tr("Peak-peak", "피크-피크")};
    for (int column = 0; column < 11; ++column)
        setTextIfChanged(m_cells[0][size_t(column)], headers.at(column));

    // Statistics over what the view shows.
    const double from = t0 + view.x0 * span;
    // A change of the window moves both limits, so zooming in on part of a trace gives the
    // statistics of that part. An empty capture uses the empty range 0 to 0.
    const double to = t0 + view.x1 * span;
    const auto [first, last] =
        any ? wave::rangeOf(wave.times, from, to) : std::pair<qsizetype, qsizetype>{0, 0};
    for (int channel = 0; channel < WaveData::kChannels; ++channel) {
        std::array<QLabel*, 11>& row = m_cells[size_t(channel + 1)];
        const ChannelUnit unit = scope::channelUnit(m_state, keyOf(m_state, wave, channel));
        const QString unitText = unit.unit.isEmpty() ? QString() : unit.unit;
        setTextIfChanged(row[0], QStringLiteral("CH%1").arg(channel + 1) +
                                     (unitText.isEmpty()
                                          ? QString()
                                          : QStringLiteral(" (") + unitText + QLatin1Char(')')));
        const bool visible = any && !m_state.hiddenChannels.contains(channel);
        // One entry for each of the columns 1 to 10. Hidden channels and empty captures show
        // blanks. A visible channel starts with dashes, which stay where a cursor is off or the
        // window yields no statistics.
        QStringList cells(10, visible ? kNone : QString());
        if (visible) {
            const std::span<const double> raw = wave.channel(channel);
            auto valueAt = [&](std::optional<double> fraction) -> QString {
                if (!fraction)
                    return kNone;
                const std::optional<double> value =
                    wave::valueAt(wave.times, raw, timeAt(*fraction));
                // Converted from the raw value, and written without its unit because the first
                // column already names it.
                return value ? reading(unit.toUnit(*value)) : kNone;
            };
            cells[0] = valueAt(shownCursors.x1);
            cells[1] = valueAt(shownCursors.x2);
            // A Y cursor reads as a value of each channel through its axis.
            auto level = [&](std::optional<double> fraction) -> std::optional<double> {
                if (!fraction)
                    return std::nullopt;
                // With a fitted axis the fraction runs evenly between its two ends: 0.25 on an
                // axis from -100 to 300 reads 0.
                if (const auto range = plot.fittedRange(channel))
                    return range->first + *fraction * (range->second - range->first);
                // Otherwise the trace is normalised to its peak, and the steps below undo that.
                // The peak is taken over the whole capture and starts at 1, as it does for
                // drawing; a different rule here would make the reading disagree with the trace.
                double peak = 1;
                for (const double value : raw)
                    peak = std::max(peak, std::abs(value));
                const double scale = m_state.scopeScales.value(channel, 1.0);
                const double offset = m_state.scopeOffsets.value(channel, 0.0);
                // A scale of zero draws all values at one height, so no value can be read back
                // from it.
                if (scale == 0)
                    return std::nullopt;
                // 0.5 is the middle of the plot and 0.42 the share of the height that a peak
                // reaches, so both must agree with the painter. At a fraction of 0.71 with offset
                // 0, scale 1 and peak 200, this gives 0.21 / 0.42 * 200 = 100 before the unit is
                // applied.
                return unit.toUnit(((*fraction - 0.5) / 0.42 - offset) * peak / scale);
            };
            const std::optional<double> y1 = level(shownCursors.y1);
            const std::optional<double> y2 = level(shownCursors.y2);
            cells[2] = y1 ? reading(*y1) : kNone;
            cells[3] = y2 ? reading(*y2) : kNone;
            cells[4] = y1 && y2 ? reading(*y2 - *y1) : kNone;
            // The range is half open, so its length is last minus first. Without statistics the
            // remaining cells keep their dashes.
            if (const auto stats =
                    wave::statistics(raw.subspan(size_t(first), size_t(last - first)))) {
                // The unit is a straight line: extremes and mean map through
                // it, the RMS through its square.
                const double low = unit.toUnit(stats->minimum);
                const double high = unit.toUnit(stats->maximum);
                const double meanSquare = stats->rms * stats->rms;
                // The mean of (gain * v + offset) squared, written out in terms of the raw mean
                // and mean square. Values 1 and 3 with gain 2 and offset 1 become 3 and 7, whose
                // mean square is 29; the formula gives 4 * 5 + 2 * 2 * 1 * 2 + 1 = 29. The lower
                // bound of zero catches a tiny negative sum from rounding before the root.
                const double rms =
                    std::sqrt(std::max(0.0, unit.gain * unit.gain * meanSquare +
                                                2 * unit.gain * unit.offset * stats->mean +
                                                unit.offset * unit.offset));
                // A negative gain turns the order round, so the converted minimum may be the
                // larger of the two.
                cells[5] = reading(std::min(low, high));
                cells[6] = reading(std::max(low, high));
                cells[7] = reading(unit.toUnit(stats->mean));
                cells[8] = reading(rms);
                // The offset cancels out in a difference, and the magnitude of the gain keeps the
                // result positive.
                cells[9] = reading(std::abs(unit.gain) * stats->peakToPeak);
            }
        }
        for (int column = 1; column < 11; ++column)
            setTextIfChanged(row[size_t(column)], cells.at(column - 1));
    }
}

void ScopeScreen::refreshChannel(int number) {
    Channel& channel = m_channels[size_t(number)];
    const QString& key = m_state.scopeChannels.at(number);
    setCheckText(channel.hide, m_state.tr(QStringLiteral("Hide"), QString::fromUtf8("숨김")));
    setCheckedIfChanged(channel.hide, m_state.hiddenChannels.contains(number));
    const QString pickTip = m_state.tr(QStringLiteral("Pick from the object dictionary"),
                                       QString::fromUtf8("객체 사전에서 선택"));
    if (channel.pick->toolTip() != pickTip)
        channel.pick->setToolTip(pickTip);
    // An object that is not in the list gives -1 and leaves the drop-down without a selection.
    const int index = int(channel.keys.indexOf(key));
    if (channel.object->currentIndex() != index)
        channel.object->setSelectedIndex(index);
    setTextIfChanged(channel.scaleLabel,
                     m_state.tr(QStringLiteral("Scale"), QString::fromUtf8("배율")));
    const int scale = scaleIndex(m_state.scopeScales.at(number));
    if (channel.scale->currentIndex() != scale)
        channel.scale->setSelectedIndex(scale);
    setTextIfChanged(channel.offsetLabel,
                     m_state.tr(QStringLiteral("Y Offset"), QString::fromUtf8("세로 이동")));

    const std::optional<DriveParameter> object = m_state.parameter(key);
    // These are the controller's latest values, not samples of the capture, so the number shown
    // can differ from the trace. It is the raw number, placed beside the formula that converts it,
    // with a dash when there is no value for the object yet.
    const DriveValues& values = m_state.controller()->values();
    const auto raw = values.constFind(key);
    // A channel imported from a file whose object this product lacks has no
    // entry in the list; it is named here instead.
    const QString info =
        !object ? key + kFourBlanks +
                      m_state.tr(QStringLiteral("not in this product"),
                                 QString::fromUtf8("이 제품에 없는 객체"))
                : object->unitFormula() + kFourBlanks +
                      (raw != values.constEnd() ? QString::number(*raw) : QString::fromUtf8("—"));
    if (channel.info->text() != info) {
        channel.info->setText(info);
        channel.info->setToolTip(info);
    }
}

QCoro::Task<void> ScopeScreen::readFromDrive() {
    // Reread: the capture becomes a copy of the controller's history.
    WorkbenchState& state = m_state;
    state.scopeWave = scope::liveWave(state);
    // The trigger and the rate belong to the capture that was just replaced, so they are dropped
    // with it.
    state.scopeTrigger.reset();
    state.scopeRate = 0;
    state.refresh();
    co_return;
}
