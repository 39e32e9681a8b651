/*
 * Lays out the waveform monitor and keeps its widgets in step with the shared workbench state. The
 * constructor builds a scrolling page, with the plot, status line and read-out on the left and the
 * channel, trigger and step test tabs on the right. From then on refresh carries state to the
 * widgets: it updates the object lists, channels, settings and read-out in turn and mostly writes
 * only what differs. Settings and cursors come from the form values of the monitor route, samples
 * and channel choices from the monitor state. A new tab or a changed view asks the workbench state
 * for a refresh instead of updating widgets directly.
 */
#include "app/screens/scope/scope_screen.h"
#include "app/screens/scope/scope_screen_parts.h"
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

using namespace scopeparts;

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
    // The page stretches with the window but does not get narrower than this; below it the
    // horizontal scroll bar appears and the widgets keep their size.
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
    // With its width ignored, a long status text cannot force the column wider. The fixed height
    // below keeps the plot from changing size when the text does.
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
    // Wraps the contents of a tab in a scroll area of its own, which takes ownership of them.
    // There is no horizontal bar because the column has a fixed width and the contents are fitted
    // to it.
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
    // The titles stay empty here because refresh fills them in the current language. The order
    // matters: refresh names the tabs by position and takes index 2 to be the step test.
    m_tabs->addTab(scrolled(channels, "scopeChannelScroll"), QString());
    m_tabs->addTab(scrolled(buildSampling(), "scopeSamplingScroll"), QString());
    m_tabs->addTab(scrolled(buildStepTest(), "scopeStepScroll"), QString());
    row->addWidget(m_tabs);
    // Connected only after the tabs are in, because adding the first one already emits
    // currentChanged, at a time when the screen is not complete. The refresh is needed on a switch
    // since the step response is measured only while its tab shows.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { m_state.refresh(); });

    scroll->setWidget(content);
    connect(m_plot, &ScopePlot::viewChanged, this, [this] { m_state.refresh(); });
    // Comes last, as it writes to widgets from the toolbar, the plot column and the tabs, which
    // must exist by then.
    refresh();
}

// Gives write access to the monitor's form values and creates the entry if there is none yet.
// refresh reads through value() instead, which yields an empty map and leaves the state untouched.
QVariantMap& ScopeScreen::store() {
    return m_state.formValues[routes::monitor];
}

void ScopeScreen::run(std::function<QCoro::Task<void>()> work) {
    m_state.safe(std::move(work));
}

void ScopeScreen::refreshObjectLists() {
    DriveController* controller = m_state.controller();
    // The lists depend on the product, the language of the labels and the objects on offer, for
    // which their count stands. A product kind followed by /en and 412 is such an identity. While
    // it stays the same the rebuild is skipped, which matters because refresh runs often and the
    // loop below searches the keys for each object.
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
        // Keys and items grow together, so row n of a list always belongs to keys[n].
        // refreshChannel depends on this when it turns a key into a row.
        keys.append(key);
        items.append(key + QLatin1Char(' ') + object.label(!m_state.english()));
    }
    for (Channel& channel : m_channels) {
        channel.keys = keys;
        channel.object->setItems(items);
    }
}

// Serves both the sampling and the step test settings. A setting missing from the values shows its
// initial text, so an empty store brings back the defaults.
void ScopeScreen::refreshSettings(QList<Setting>& settings, const QVariantMap& values) {
    for (Setting& setting : settings) {
        setTextIfChanged(setting.label, m_state.tr(QString::fromUtf8(setting.english),
                                                   QString::fromUtf8(setting.korean)));
        // The fields show what the capture will use: after New or Open the
        // store is empty again, and a typed value must not linger.
        setTextIfChanged(setting.field, values.contains(setting.name)
                                            ? values.value(setting.name).toString()
                                            : setting.initial);
        // The accessible name follows the label, so that a screen reader announces the field in
        // the current language as well.
        if (setting.field->accessibleName() != setting.label->text())
            setting.field->setAccessibleName(setting.label->text());
        if (setting.unit) {
            // A number typed here goes through the same conversion the plot
            // uses; until the factors are known that is none, and it says so.
            const QString object = setting.unitObject();
            // A setting tied to no object, or to one whose unit is not known, ends up with an
            // empty unit and is marked raw.
            const QString unit =
                object.isEmpty() ? QString() : scope::channelUnit(m_state, object).unit;
            setTextIfChanged(setting.unit, unit.isEmpty() ? QStringLiteral("raw") : unit);
        }
    }
}

void ScopeScreen::refresh() {
    auto tr = [this](const char* en, const char* ko) {
        return m_state.tr(QString::fromUtf8(en), QString::fromUtf8(ko));
    };
    DriveController* controller = m_state.controller();
    const WaveData& shown = scope::shownWave(m_state);

    // This method runs again and again while samples arrive. Writing goes through helpers or tests
    // that compare first, because setting an unchanged text would still cost a new layout or a
    // repaint.
    setButtonText(m_start, m_state.monitor.running ? tr("Stop", "정지") : tr("Start", "수집 시작"));
    setEnabledIfChanged(m_start, scope::canStart(m_state));
    setButtonText(m_pause, m_state.monitor.paused ? tr("Run", "계속") : tr("Pause", "일시 정지"));
    setEnabledIfChanged(m_pause, m_state.monitor.running);
    setButtonText(m_copy, tr("Copy", "복사"));
    setButtonText(m_import, tr("Import", "불러오기"));
    setButtonText(m_export, tr("Export", "내보내기"));
    setButtonText(m_reread, tr("Reread", "현재 데이터 갱신"));
    const QString rereadTip = tr("Replace the capture by the live history (F5)",
                                 "수집 데이터를 현재 기록으로 바꿉니다 (F5)");
    if (m_reread->toolTip() != rereadTip)
        m_reread->setToolTip(rereadTip);
    setTextIfChanged(m_cursorLabel, tr("Cursor", "측정 커서"));
    // One copy taken up front: the settings, trigger and step test fields below then show the same
    // moment, and a missing entry simply gives defaults.
    const QVariantMap values = m_state.formValues.value(routes::monitor);
    // The object name of each box doubles as its key in the form values, so renaming a box would
    // cut it off from its stored state.
    for (QCheckBox* box : m_cursorBoxes)
        setCheckedIfChanged(box, values.value(box->objectName()).toBool());

    // The indicator: what the trigger is doing, in a colour to match.
    const QString acquisition = scope::acquisitionText(m_state);
    if (m_acquisition->text() != acquisition) {
        m_acquisition->setText(acquisition);
        // The state is asked of the capture only while the monitor runs and a capture object
        // exists; otherwise it counts as stopped. Stopped has no colour of its own in the chain
        // below and gets the grey at its end.
        const AcquisitionState stateNow = m_state.monitor.running && m_state.monitor.capture
                                              ? m_state.monitor.capture->acquisition().state()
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
    // The mode is used directly as a row, so the three entries above must stay in the order of the
    // ScopeView::Axes values.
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
    const double rate = scope::achievedRate(m_state);
    // One decimal below 10 samples per second and none from there on: 4.26 reads 4.3 and 250.4
    // reads 250. A rate of 0 leaves the bracket out.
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
    // Must run before the channels are refreshed, since refreshChannel looks up its row in the
    // keys that this fills in.
    refreshObjectLists();
    for (int number = 0; number < 4; ++number)
        refreshChannel(number);

    setTextIfChanged(m_samplingTitle, tr("Sampling Setting", "수집 조건"));
    refreshSettings(m_settings, values);
    setTextIfChanged(m_modeLabel, tr("Trigger mode", "트리거 모드"));
    setItemsIfChanged(m_mode, {tr("Free run", "연속 수집"), tr("Normal", "일반"),
                               tr("Auto", "자동"), tr("Single", "단일")});
    // The entries above must keep the order of kModeValues, whose index is the row. A mode that is
    // missing or unknown gives -1 and is raised to 0, which is free run.
    selectIfChanged(
        m_mode, std::max(0, int(scope::kModeValues.indexOf(
                                values.value(QLatin1String(scope::key::triggerMode)).toString()))));
    setTextIfChanged(m_sourceLabel, tr("Trigger source", "트리거 채널"));
    selectIfChanged(m_source, values.value(QLatin1String(scope::key::triggerSource), 0).toInt());
    setTextIfChanged(m_edgeLabel, tr("Trigger edge", "트리거 에지"));
    setItemsIfChanged(m_edge, {tr("Rising edge", "상승 에지"), tr("Falling edge", "하강 에지"),
                               tr("Either edge", "양쪽 에지")});
    // Here too the row is the index in kEdgeValues, so both lists must keep the same order. With
    // nothing stored the first value applies, shown as the rising edge.
    const int edge = int(scope::kEdgeValues.indexOf(
        values.value(QLatin1String(scope::key::triggerEdge), scope::kEdgeValues.first())
            .toString()));
    selectIfChanged(m_edge, edge);
    setCheckText(m_alarm, tr("Capture on alarm", "알람 발생 시 수집"));
    setCheckedIfChanged(m_alarm, values.value(QLatin1String(scope::key::alarmCapture)).toBool());
    setButtonText(m_alarmFolder, tr("Folder...", "폴더..."));
    const QString folder = values.value(QLatin1String(scope::key::alarmFolder)).toString();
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
    // The test writes a target to the drive and captures the response, so it needs a connection
    // and no hold on motion, and neither a capture nor another step test may be under way.
    setEnabledIfChanged(m_stepRun, controller->connected() && !controller->motionHeld() &&
                                       !m_state.monitor.running &&
                                       !m_state.monitor.stepTestRunning);
    setButtonText(m_stepClear, tr("Clear runs", "이전 결과 지우기"));
    setTextIfChanged(m_stepChannelLabel, tr("Measure", "측정 채널"));
    // The stored number is brought into the range of the four channels before it serves as an
    // index: 7 becomes 3 and -1 becomes 0.
    const int stepChannel =
        std::clamp(values.value(QLatin1String(scope::key::stepChannel), 0).toInt(), 0, 3);
    selectIfChanged(m_stepChannel, stepChannel);
    // Measured only while its tab shows: it walks the whole capture.
    const std::optional<scope::StepMeasurement> step =
        m_tabs->currentIndex() == 2 ? scope::measureStep(m_state, shown, stepChannel)
                                    : std::nullopt;
    QString result = tr("No step found in this capture", "이 파형에서 스텝을 찾지 못했습니다");
    if (step) {
        const wave::StepResponse& r = step->response;
        // A step may be found whose response never settles or whose steady-state error cannot be
        // given. Those two values are optional and get a wording of their own, so that a missing
        // figure is not taken for zero.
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
    m_plot->followData();
    // followData has just run, so the read-out below uses a view that fits the samples now held.
    // Only a running capture that is not paused is held back; once it stops or pauses, the next
    // refresh updates the read-out at once, and the last figures match the final samples.
    const bool streaming = m_state.monitor.running && !m_state.monitor.paused;
    if (!streaming || !m_readoutClock.isValid() || m_readoutClock.elapsed() >= kReadoutPeriodMs) {
        m_readoutClock.start();
        refreshReadout(shown);
    }
    // The plot follows whatever changed: samples, channels or the cursor.
    m_plot->update();
}

// Fills the line of cursor times and the table below it. It takes the setup and the view from the
// same sources as the plot's painter, so the figures and the drawn trace rest on the same units
// and the same window.
void ScopeScreen::refreshReadout(const WaveData& wave) {
    auto tr = [this](const char* en, const char* ko) {
        return m_state.tr(QString::fromUtf8(en), QString::fromUtf8(ko));
    };
    const ScopeView view = m_plot->view();
    const scopemap::Setup setup = scope::plotSetup(m_state, wave, view.axes);
    const scopemap::Reading readout = scopemap::readout(wave, setup, view, scope::cursors(m_state));

    QStringList parts;
    if (readout.t1)
        parts.append(QStringLiteral("t1 = ") + reading(*readout.t1, "s"));
    if (readout.t2)
        parts.append(QStringLiteral("t2 = ") + reading(*readout.t2, "s"));
    if (readout.t1 && readout.t2) {
        // The difference keeps its sign, so it is negative when X2 lies before X1, while the
        // frequency uses the absolute value. With t1 = 0.2 s and t2 = 0.25 s this gives 0.05 s and
        // 20 Hz. Cursors at the same time have no frequency and show kNone.
        const double dt = *readout.t2 - *readout.t1;
        parts.append(QString::fromUtf8("Δt = ") + reading(dt, "s"));
        parts.append(QString::fromUtf8("1/Δt = ") +
                     (dt != 0 ? reading(1 / std::abs(dt), "Hz") : kNone));
    }
    if (parts.isEmpty())
        parts.append(tr("Cursors off", "커서 꺼짐"));
    // The statistics cover what the view shows: say which times that is.
    if (wave.size() >= 2) {
        const double start = wave.times.front();
        const double span = wave.times.back() - start;
        // The view may reach beyond the capture after a pan or a zoom out, so the times are cut to
        // the samples that exist. For a capture from 0 to 10 s, a view of -0.1 to 0.5 reads as 0
        // to 5 s.
        const double from = std::max(start, start + view.x0 * span);
        const double to = std::min(wave.times.back(), start + view.x1 * span);
        parts.append(m_state
                         .tr(QStringLiteral("Statistics over %1 – %2 s"),
                             QString::fromUtf8("통계 구간 %1 – %2 s"))
                         .arg(QString::number(from, 'f', 3), QString::number(to, 'f', 3)));
    }
    setTextIfChanged(m_readTime, parts.join(QStringLiteral("    ")));

    const QStringList headers = {
        tr("Channel", "채널"), QStringLiteral("X1"),        QStringLiteral("X2"),
        QStringLiteral("Y1"),  QStringLiteral("Y2"),        QString::fromUtf8("ΔY"),
        tr("Min", "최소"),     tr("Max", "최대"),           tr("Mean", "평균"),
        QStringLiteral("RMS"), tr("Peak-peak", "피크-피크")};
    // Row 0 of the table holds the headings, which are written here again so that they follow the
    // language.
    for (int column = 0; column < 11; ++column)
        setTextIfChanged(m_cells[0][size_t(column)], headers.at(column));

    auto shown = [](std::optional<double> value) { return value ? reading(*value) : kNone; };
    for (int channel = 0; channel < WaveData::kChannels; ++channel) {
        // Channel rows start at 1, below the headings. Column 0 names the channel and its unit,
        // and the ten after it hold figures.
        std::array<QLabel*, 11>& row = m_cells[size_t(channel + 1)];
        const QString& unitText = setup.units[size_t(channel)].unit;
        setTextIfChanged(row[0], QStringLiteral("CH%1").arg(channel + 1) +
                                     (unitText.isEmpty()
                                          ? QString()
                                          : QStringLiteral(" (") + unitText + QLatin1Char(')')));
        const std::optional<scopemap::ChannelReading>& values = readout.channels[size_t(channel)];
        // Blank and kNone mean different things: a channel without a reading, or an empty capture,
        // leaves its row blank, while kNone marks a single figure that is not available, such as
        // the value at a cursor that is off.
        QStringList cells(10, values && !wave.empty() ? kNone : QString());
        if (values && !wave.empty()) {
            cells[0] = shown(values->x1);
            cells[1] = shown(values->x2);
            cells[2] = shown(values->y1);
            cells[3] = shown(values->y2);
            // Taken as Y2 minus Y1, so the sign tells the direction; it needs both cursors.
            cells[4] = values->y1 && values->y2 ? reading(*values->y2 - *values->y1) : kNone;
            if (const auto& stats = values->stats) {
                cells[5] = reading(stats->minimum);
                cells[6] = reading(stats->maximum);
                cells[7] = reading(stats->mean);
                cells[8] = reading(stats->rms);
                cells[9] = reading(stats->peakToPeak);
            }
        }
        // The list holds only the ten figures and leaves out the name, so column 1 takes entry 0
        // and column 10 takes entry 9.
        for (int column = 1; column < 11; ++column)
            setTextIfChanged(row[size_t(column)], cells.at(column - 1));
    }
}

void ScopeScreen::refreshChannel(int number) {
    Channel& channel = m_channels[size_t(number)];
    const QString& key = m_state.monitor.channels.at(number);
    setCheckText(channel.hide, m_state.tr(QStringLiteral("Hide"), QString::fromUtf8("숨김")));
    setCheckedIfChanged(channel.hide, m_state.monitor.hidden.contains(number));
    const QString pickTip = m_state.tr(QStringLiteral("Pick from the object dictionary"),
                                       QString::fromUtf8("객체 사전에서 선택"));
    if (channel.pick->toolTip() != pickTip)
        channel.pick->setToolTip(pickTip);
    // The row in the list for the channel's object, or -1 when the list does not offer it, which
    // leaves the list without a selection.
    const int index = int(channel.keys.indexOf(key));
    if (channel.object->currentIndex() != index)
        channel.object->setSelectedIndex(index);
    setTextIfChanged(channel.scaleLabel,
                     m_state.tr(QStringLiteral("Scale"), QString::fromUtf8("배율")));
    // The state holds the scale itself and the list needs a row, so scaleIndex translates between
    // the two.
    const int scale = scaleIndex(m_state.monitor.scales.at(number));
    if (channel.scale->currentIndex() != scale)
        channel.scale->setSelectedIndex(scale);
    setTextIfChanged(channel.offsetLabel,
                     m_state.tr(QStringLiteral("Y Offset"), QString::fromUtf8("세로 이동")));

    const std::optional<DriveParameter> object = m_state.parameter(key);
    const DriveValues& values = m_state.controller()->values();
    // Looked up with constFind and not with value(), so that an object for which no value is held
    // shows a dash and is not mistaken for one that reads 0. The number is shown as held, next to
    // the formula that converts it.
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

// Awaits nothing: it is a coroutine so that it has the task type that run takes, and it replaces
// the capture in one go, without a pause in which other code could see it half done.
QCoro::Task<void> ScopeScreen::readFromDrive() {
    // Reread: the capture becomes a copy of the controller's history.
    WorkbenchState& state = m_state;
    state.monitor.wave = scope::liveWave(state);
    // The new number tells followData that this is another capture and not a longer version of the
    // last one, so the plot shows it whole. Without it a zoomed window would be carried over to
    // times it was not made for.
    ++state.monitor.frame;
    // The trigger and the rate belonged to the capture just replaced. They are cleared before the
    // refresh, so that the widgets do not show them beside the new samples.
    state.monitor.trigger.reset();
    state.monitor.rate = 0;
    state.refresh();
    co_return;
}
