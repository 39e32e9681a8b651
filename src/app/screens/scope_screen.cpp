#include "app/screens/scope_screen.h"

#include "app/dialogs/object_picker.h"
#include "app/frame_widgets.h"
#include "app/save_file.h"
#include "app/screens/scope_actions.h"
#include "app/screens/scope_painter.h"
#include "app/workbench_state.h"
#include "ui/legacy_controls.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMinimumWidth = 1100;
constexpr int kColumnWidth = 310;
constexpr int kToolRowHeight = 43;
const QList<double> kScales = {0.01, 0.1, 1.0, 10.0, 100.0};
const QStringList kScaleTexts = {QStringLiteral("0.01"), QStringLiteral("0.1"),
                                 QStringLiteral("1.0"), QStringLiteral("10.0"),
                                 QStringLiteral("100.0")};
const QStringList kEdgeValues = {QStringLiteral("Rising Edge"), QStringLiteral("Falling Edge")};
const QString kFourBlanks = QStringLiteral("    ");

void setButtonText(LegacyButton* button, const QString& text) {
    if (button->text() != text) {
        button->setText(text);
        button->setMinimumWidth(qMax(72, button->fontMetrics().horizontalAdvance(text) + 24));
    }
}

void setCheckText(QCheckBox* box, const QString& text) {
    if (box->text() != text)
        box->setText(text);
}

void setCheckedIfChanged(QCheckBox* box, bool checked) {
    if (box->isChecked() != checked)
        box->setChecked(checked);
}

// The index of the value among the scales, comparing as the drop-down shows them.
int scaleIndex(double value) {
    for (int i = 0; i < kScales.size(); ++i)
        if (qFuzzyCompare(kScales.at(i), value))
            return i;
    return -1;
}

} // namespace

ScopePlot::ScopePlot(WorkbenchState& state, QWidget* parent) : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("scopePlot"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumHeight(220);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ScopePlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const ScopePainter plot(scope::shownSamples(m_state), m_state.hiddenChannels,
                            m_state.scopeScales, m_state.scopeOffsets, scope::cursor(m_state),
                            m_state.scopeChannels,
                            m_state.tr(QStringLiteral("Time (s)"), QString::fromUtf8("시간(s)")));
    plot.paint(painter, size());
}

void ScopePlot::mousePressEvent(QMouseEvent* event) {
    // A fraction of the whole control, so a tap in the margin reaches the ends.
    const double fraction = std::clamp(event->position().x() / std::max(width(), 1), 0.0, 1.0);
    m_state.formValues[QLatin1String(scope::kRoute)].insert(QStringLiteral("cursorX"), fraction);
    m_state.refresh();
}

ScopeScreen::ScopeScreen(WorkbenchState& state, QWidget* parent) : WorkScreen(state, parent) {
    setObjectName(QStringLiteral("scopeScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("scopeScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto* content = new QWidget;
    content->setMinimumWidth(kMinimumWidth);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(8, 6, 8, 8);
    row->setSpacing(8);

    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    left->addWidget(buildToolbar());
    m_plot = new ScopePlot(m_state);
    left->addWidget(m_plot, 1);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("scopeStatus"));
    left->addWidget(m_status);
    row->addLayout(left, 1);

    // The channels and the settings can be taller than a small window.
    auto* columnScroll = new QScrollArea;
    columnScroll->setObjectName(QStringLiteral("scopeChannelScroll"));
    columnScroll->setFrameShape(QFrame::NoFrame);
    columnScroll->setWidgetResizable(true);
    columnScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    columnScroll->setFixedWidth(kColumnWidth);
    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 12, 0);
    columnLayout->setSpacing(6);
    for (int number = 0; number < 4; ++number)
        columnLayout->addWidget(buildChannel(number));
    columnLayout->addWidget(buildSampling());
    columnLayout->addStretch(1);
    columnScroll->setWidget(column);
    row->addWidget(columnScroll);

    scroll->setWidget(content);
    refresh();
}

QVariantMap& ScopeScreen::store() {
    return m_state.formValues[QLatin1String(kRoute)];
}

void ScopeScreen::run(std::function<QCoro::Task<void>()> work) {
    m_state.safe(std::move(work));
}

QWidget* ScopeScreen::buildToolbar() {
    auto* tools = new QWidget;
    tools->setFixedHeight(kToolRowHeight);
    auto* row = new QHBoxLayout(tools);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto button = [row](const char* name) {
        auto* made = new LegacyButton(QString());
        made->setObjectName(QLatin1String(name));
        row->addWidget(made);
        return made;
    };
    m_start = button("scopeStartButton");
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

    WorkbenchState* state = &m_state;
    QWidget* self = this;
    connect(m_start, &QPushButton::clicked, this, [this, state] {
        run([state]() -> QCoro::Task<void> {
            scope::startScope(*state);
            co_return;
        });
    });
    connect(m_copy, &QPushButton::clicked, this, [this, state] {
        run([state]() -> QCoro::Task<void> {
            QGuiApplication::clipboard()->setText(
                scope::waveText(*state, scope::shownSamples(*state)));
            co_return;
        });
    });
    connect(m_import, &QPushButton::clicked, this, [this, state, self] {
        run([state, self]() -> QCoro::Task<void> {
            co_await scope::importWave(*state, self);
            state->refresh();
        });
    });
    connect(m_export, &QPushButton::clicked, this, [this, state, self] {
        run([state, self]() -> QCoro::Task<void> {
            // The text is taken now: what is shown when the button is pressed.
            const QString text = scope::waveText(*state, scope::shownSamples(*state));
            co_await saveFile(*state, self, QStringLiteral("capture.wave"), text);
        });
    });
    connect(m_reread, &QPushButton::clicked, this, [this, state] {
        run([state]() -> QCoro::Task<void> {
            state->scopeSamples = state->controller()->samples();
            state->refresh();
            co_return;
        });
    });
    return tools;
}

QWidget* ScopeScreen::buildChannel(int number) {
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

    connect(channel.hide, &QCheckBox::clicked, this, [this, number](bool checked) {
        if (checked)
            m_state.hiddenChannels.insert(number);
        else
            m_state.hiddenChannels.remove(number);
        m_state.refresh();
    });
    connect(channel.object, &QComboBox::activated, this, [this, number](int index) {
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

QWidget* ScopeScreen::buildSampling() {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("scopeSampling"));
    auto* layout = new QGridLayout(panel);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(4);
    m_samplingTitle = new QLabel;
    m_samplingTitle->setObjectName(QStringLiteral("scopeSamplingTitle"));
    QFont bold = m_samplingTitle->font();
    bold.setBold(true);
    m_samplingTitle->setFont(bold);
    layout->addWidget(m_samplingTitle, 0, 0, 1, 2);
    const QList<std::pair<QString, QString>> fields = {
        {QStringLiteral("smp_t_tb"), QStringLiteral("1")},
        {QStringLiteral("smp_c_tb"), QStringLiteral("500")},
        {QStringLiteral("smp_offset_tb"), QStringLiteral("100")},
        {QStringLiteral("trg_level_tb"), QStringLiteral("0")}};
    int row = 1;
    for (const auto& [name, initial] : fields) {
        Setting setting;
        setting.name = name;
        setting.initial = initial;
        setting.label = new QLabel;
        setting.field = new QLineEdit(initial);
        setting.field->setObjectName(name);
        legacyInputDecoration(setting.field);
        layout->addWidget(setting.label, row, 0);
        layout->addWidget(setting.field, row, 1);
        const QString key = name;
        connect(setting.field, &QLineEdit::textEdited, this,
                [this, key](const QString& text) { store().insert(key, text); });
        m_settings.append(setting);
        ++row;
    }
    m_edgeLabel = new QLabel;
    m_edge = new LegacyDropdown;
    m_edge->setObjectName(QStringLiteral("triggerEdge"));
    layout->addWidget(m_edgeLabel, row, 0);
    layout->addWidget(m_edge, row, 1);
    connect(m_edge, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < kEdgeValues.size())
            store().insert(QStringLiteral("triggerEdge"), kEdgeValues.at(index));
    });
    ++row;
    m_note = new QLabel;
    m_note->setObjectName(QStringLiteral("scopeNote"));
    m_note->setWordWrap(true);
    QPalette grey = m_note->palette();
    grey.setColor(QPalette::WindowText, QColor(0x75, 0x75, 0x75));
    m_note->setPalette(grey);
    QFont small = m_note->font();
    small.setPixelSize(11);
    m_note->setFont(small);
    layout->addWidget(m_note, row, 0, 1, 2);
    layout->setColumnStretch(1, 1);
    return panel;
}

void ScopeScreen::refreshObjectLists() {
    DriveController* controller = m_state.controller();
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
    for (Channel& channel : m_channels) {
        channel.keys = keys;
        channel.object->setItems(items);
    }
}

void ScopeScreen::refresh() {
    auto tr = [this](const char* en, const char* ko) {
        return m_state.tr(QString::fromUtf8(en), QString::fromUtf8(ko));
    };
    DriveController* controller = m_state.controller();
    const QList<DriveSample> shown = scope::shownSamples(m_state);

    setButtonText(m_start, m_state.scopeRunning ? tr("Stop", "정지") : tr("Start", "수집 시작"));
    setEnabledIfChanged(m_start, scope::canStart(m_state));
    setButtonText(m_copy, tr("Copy", "복사"));
    setButtonText(m_import, tr("Import", "불러오기"));
    setButtonText(m_export, tr("Export", "내보내기"));
    setButtonText(m_reread, tr("Reread", "현재 데이터 갱신"));
    setTextIfChanged(m_cursorLabel, tr("Cursor", "측정 커서"));
    const QVariantMap values = m_state.formValues.value(QLatin1String(kRoute));
    for (QCheckBox* box : m_cursorBoxes)
        setCheckedIfChanged(box, values.value(box->objectName()).toBool());

    const QString time = shown.isEmpty() ? QString() : QString::number(shown.last().time, 'f', 3);
    const QString mode = !controller->connected() ? tr("Offline", "연결 해제")
                         : controller->simulated() ? tr("SIMULATED DATA", "시뮬레이션 데이터")
                                                   : tr("Live telemetry", "실시간 모니터링");
    setTextIfChanged(m_status, QString::number(shown.size()) + QLatin1Char(' ') +
                                   tr("samples", "개 샘플") + kFourBlanks + time +
                                   QStringLiteral(" s") + kFourBlanks + mode);

    refreshObjectLists();
    for (int number = 0; number < 4; ++number)
        refreshChannel(number);

    setTextIfChanged(m_samplingTitle, tr("Sampling Setting", "수집 조건"));
    const QList<std::pair<const char*, const char*>> labels = {
        {"Sample interval", "샘플 주기"},
        {"Sample count", "샘플 수"},
        {"Pretrigger samples", "트리거 이전 샘플"},
        {"Trigger level", "트리거 기준값"}};
    for (int i = 0; i < m_settings.size(); ++i) {
        Setting& setting = m_settings[i];
        setTextIfChanged(setting.label, tr(labels.at(i).first, labels.at(i).second));
        // The fields show what the capture will use: after New or Open the
        // store is empty again, and a typed count must not linger.
        setTextIfChanged(setting.field, values.contains(setting.name)
                                            ? values.value(setting.name).toString()
                                            : setting.initial);
    }
    setTextIfChanged(m_edgeLabel, tr("Trigger edge", "트리거 에지"));
    m_edge->setItems({tr("Rising edge", "상승 에지"), tr("Falling edge", "하강 에지")});
    const int edge = int(kEdgeValues.indexOf(
        values.value(QStringLiteral("triggerEdge"), kEdgeValues.first()).toString()));
    if (m_edge->currentIndex() != edge)
        m_edge->setSelectedIndex(edge);
    setTextIfChanged(m_note,
                     tr("Start captures live telemetry. The original 62.5 μs hardware trigger "
                        "buffer is not yet implemented.",
                        "현재 통신으로 읽은 값을 수집합니다. 드라이브의 62.5 µs 하드웨어 "
                        "트리거 버퍼 수집은 아직 지원하지 않습니다."));

    // The plot follows whatever changed: samples, channels or the cursor.
    m_plot->update();
}

void ScopeScreen::refreshChannel(int number) {
    Channel& channel = m_channels[size_t(number)];
    const QString& key = m_state.scopeChannels.at(number);
    setCheckText(channel.hide, m_state.tr(QStringLiteral("Hide"), QString::fromUtf8("숨김")));
    setCheckedIfChanged(channel.hide, m_state.hiddenChannels.contains(number));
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
