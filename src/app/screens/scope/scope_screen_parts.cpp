/*
 * Creates the scope's toolbar, view bar, readout table, channel panels, sampling form and step
 * test form, and keeps pointers to their widgets in members so that text and values can be set
 * later. User input flows one way: a handler writes to the monitor state, the form store or the
 * plot, often followed by m_state.refresh(). The handlers listen to clicked, activated and
 * textEdited, which Qt emits for user actions but not for setChecked, setCurrentIndex or setText,
 * so filling the controls from the state cannot loop back. Work that may wait or throw goes to
 * run() as a coroutine.
 */
#include "app/screens/scope/scope_screen_parts.h"
#include "app/screens/scope/scope_screen.h"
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

// The screen's controls, built once; ScopeScreen::refresh() fills them in.

QWidget* ScopeScreen::buildToolbar() {
    // The panel is made without a parent, so the caller must place it in a layout or give it one.
    // It becomes the owner of the controls added to its row.
    auto* tools = new QWidget;
    tools->setFixedHeight(kToolRowHeight);
    auto* row = new QHBoxLayout(tools);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // Appends a button without a caption to the row, so the order of the calls below is the order
    // on screen from left to right.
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
    // One string serves as caption, object name and store key: ticking X1 stores true under "X1",
    // so changing a name also changes where its state is kept. m_cursorBoxes follows the order of
    // names, so index 2 is Y1.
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

    // The coroutines capture these pointers by value. Once a dialog has closed, they reach the
    // workbench state directly, not through a member of the screen.
    WorkbenchState* state = &m_state;
    QWidget* self = this;
    connect(m_start, &QPushButton::clicked, this, [this, state] {
        // A coroutine lambda reads its captures from the lambda object, not from the coroutine
        // frame, so run() has to keep the function it is given alive until the task has finished.
        // There is nothing to await here; co_return is what makes the lambda a coroutine.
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
            // Uses the same text that the export button saves, so the clipboard and an exported
            // file start from the same content.
            QGuiApplication::clipboard()->setText(
                scope::waveText(*state, scope::shownWave(*state)));
            co_return;
        });
    });
    connect(m_import, &QPushButton::clicked, this, [this, state, self] {
        run([state, self]() -> QCoro::Task<void> {
            QString fileName;
            // fileName is a local of the coroutine, so the pointer to it stays valid while the
            // call is awaited. If no text comes back, the task ends before importWave() and the
            // present capture is left as it is.
            const std::optional<QString> text =
                co_await openTextFile(*state->fileDialogs, self, FileKind::wave, &fileName);
            if (!text)
                co_return;
            scope::importWave(*state, *text, fileName);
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
    // This lambda is not a coroutine itself: it hands the task made by readFromDrive() on to
    // run().
    connect(m_reread, &QPushButton::clicked, this,
            [this] { run([this]() { return readFromDrive(); }); });
    return tools;
}

// The handlers look up m_plot through this when they fire, which lets the bar be built before the
// plot. The plot has to exist by the time the bar takes input.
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
    // Gives the spectrum handler a real channel index from the start. An empty selection would
    // yield -1, the very value that switches the spectrum off.
    m_spectrumChannel->setSelectedIndex(0);
    row->addWidget(m_spectrumChannel);
    row->addStretch(1);
    m_png = new LegacyButton(QString());
    m_png->setObjectName(QStringLiteral("scopePngButton"));
    row->addWidget(m_png);
    m_csv = new LegacyButton(QString());
    m_csv->setObjectName(QStringLiteral("scopeCsvButton"));
    row->addWidget(m_csv);

    // The index is cast straight to ScopeView::Axes, so the items of the drop-down must stand in
    // the order of the enum's values 0, 1 and 2. Any other index is ignored.
    connect(m_axes, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index <= 2) {
            m_plot->setAxes(ScopeView::Axes(index));
            m_state.refresh();
        }
    });
    connect(m_fit, &QPushButton::clicked, this, [this] { m_plot->fit(); });
    // The box and the drop-down share this handler because the plot takes one number for both: box
    // ticked with CH3 selected gives 2, box clear gives -1 whatever the channel. Picking a channel
    // while the box is clear therefore leaves the spectrum off.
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
            // QPointer turns null when the plot is destroyed, so the task then ends without
            // touching a dead widget.
            if (!guard)
                co_return;
            // The picture is taken now, as shown when the button is pressed.
            QByteArray bytes;
            // The buffer writes into bytes, a local of the coroutine, which therefore lives on
            // while saveBytes() is awaited.
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            // A picture that did not encode would be saved as an empty file.
            if (!guard->grab().toImage().save(&buffer, "PNG"))
                throw StateError(QStringLiteral("The picture could not be encoded as PNG"));
            co_await saveBytes(*state, self, QStringLiteral("capture.png"), bytes, FileKind::wave);
        });
    });
    connect(m_csv, &QPushButton::clicked, this, [this, state, self] {
        run([state, self]() -> QCoro::Task<void> {
            const QString text = scope::csvText(*state, scope::shownWave(*state));
            co_await saveFile(*state, self, QStringLiteral("capture.csv"), text, FileKind::wave);
        });
    });
    return bar;
}

// Row 0 of the table holds the headings and row r belongs to channel r - 1; column 0 holds the
// names. The labels start empty and are reached through m_cells[row][column], so the positions
// here must match the column order listed at m_cells.
QWidget* ScopeScreen::buildReadout() {
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("scopeReadout"));
    panel->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(2);
    m_readTime = new QLabel;
    m_readTime->setObjectName(QStringLiteral("scopeReadTime"));
    // With the width policy Ignored, a long text is cut off instead of widening the panel. The
    // fixed height below keeps a changed text from shifting the table.
    m_readTime->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_readTime->setFixedHeight(QFontMetrics(m_readTime->font()).height() + 2);
    layout->addWidget(m_readTime);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(1);
    QFont small = font();
    small.setPixelSize(11);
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
            // The header row shifts the channels by one: row 3 is CH3 and takes colour 2. Row 0
            // must stay out, since row - 1 would be -1 there, which as size_t lies far outside the
            // array.
            if (row > 0 && column == 0) {
                QPalette palette = cell->palette();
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

// number counts from 0 and must be 0 to 3, as it indexes m_channels and the colours without a
// check. Titles and object names count from 1, so number 0 gives CH1 and scopeChannel1. The
// monitor's hidden, channels, scales and offsets are addressed by the number from 0.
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
    // Ignored keeps the longest item from setting the width of the panel. The stretch of 1 gives
    // the drop-down whatever the pick button leaves, with 60 pixels as the least.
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
    // kScaleTexts and kScales are parallel lists: the handler below uses the index of the picked
    // text to read kScales. An entry added to one needs its partner at the same place in the
    // other.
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

    // Ticking the box for CH2 inserts 1 into hidden. The channel's object, scale and offset are
    // not touched, so they are still there when it is shown again.
    connect(channel.hide, &QCheckBox::clicked, this, [this, number](bool checked) {
        if (checked)
            m_state.monitor.hidden.insert(number);
        else
            m_state.monitor.hidden.remove(number);
        m_state.refresh();
    });
    // keys is looked up when the user picks, not captured at build time, so a list replaced in the
    // meantime is used in its current form. Items and keys must match one to one; an index outside
    // keys, such as -1, changes nothing.
    connect(channel.object, &QComboBox::activated, this, [this, number](int index) {
        const QStringList& keys = m_channels[size_t(number)].keys;
        if (index >= 0 && index < keys.size()) {
            m_state.monitor.channels[number] = keys.at(index);
            m_state.refresh();
        }
    });
    WorkbenchState* state = &m_state;
    QWidget* self = this;
    connect(channel.pick, &QPushButton::clicked, this, [this, state, self, number] {
        run([state, self, number]() -> QCoro::Task<void> {
            // The access check comes after the picker has closed, so it uses the rights in force
            // at that moment. A cancelled pick or an object that cannot be read leaves the channel
            // as it was.
            const std::optional<DriveParameter> chosen = co_await pickObject(*state, self);
            if (chosen && state->controller()->access().canRead(chosen->key())) {
                state->monitor.channels[number] = chosen->key();
                state->refresh();
            }
        });
    });
    connect(channel.scale, &QComboBox::activated, this, [this, number](int index) {
        if (index >= 0 && index < kScales.size()) {
            m_state.monitor.scales[number] = kScales.at(index);
            m_state.refresh();
        }
    });
    connect(channel.offset, &QLineEdit::textEdited, this, [this, number](const QString& text) {
        bool ok = false;
        const double value = text.trimmed().toDouble(&ok);
        m_state.monitor.offsets[number] = ok && std::isfinite(value) ? value : 0.0;
        m_state.refresh();
    });
    return panel;
}

// name becomes both the field's object name and its key in the store. english and korean are kept
// as bare pointers, so they must outlive the screen, as string literals do. The widgets belong to
// the panel that owns the layout; the returned Setting merely points to them.
ScopeScreen::Setting ScopeScreen::addSetting(QGridLayout* layout, int row, const char* name,
                                             const char* initial, const char* english,
                                             const char* korean,
                                             std::function<QString()> unitObject) {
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
    // The third column is filled only for settings that have a unit. The function is stored, not
    // called, so the unit can follow a later change of the object it names.
    if (unitObject) {
        setting.unitObject = std::move(unitObject);
        setting.unit = new QLabel;
        setting.unit->setObjectName(setting.name + QStringLiteral("_unit"));
        layout->addWidget(setting.unit, row, 2);
    }
    // The handler captures a copy of the name because setting is a local that is handed back by
    // value. It stores the text as typed, without parsing it. initial is shown but not stored, so
    // a field nobody has edited adds no entry to the store.
    const QString key = setting.name;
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
    // row is the next free grid row; row 0 went to the title. Each row++ places something and
    // moves on, so inserting a setting in between needs no renumbering.
    int row = 1;
    m_settings.append(addSetting(layout, row++, scope::key::sampleInterval, "1",
                                 "Sample interval (ms)", "샘플 주기(ms)"));
    m_settings.append(
        addSetting(layout, row++, scope::key::sampleCount, "500", "Sample count", "샘플 수"));
    m_settings.append(addSetting(layout, row++, scope::key::pretrigger, "100", "Pretrigger samples",
                                 "트리거 이전 샘플"));

    // label and box refer to the member pointers themselves, so one call both creates the two
    // widgets and sets, for example, m_modeLabel and m_mode. row is captured by reference so that
    // the settings added afterwards continue below the drop-downs.
    auto dropdown = [this, layout, &row](const char* name, QLabel*& label, LegacyDropdown*& box) {
        label = new QLabel;
        box = new LegacyDropdown;
        box->setObjectName(QLatin1String(name));
        label->setBuddy(box);
        layout->addWidget(label, row, 0);
        layout->addWidget(box, row, 1);
        ++row;
    };
    dropdown(scope::key::triggerMode, m_modeLabel, m_mode);
    dropdown(scope::key::triggerSource, m_sourceLabel, m_source);
    m_source->setItems({QStringLiteral("CH1"), QStringLiteral("CH2"), QStringLiteral("CH3"),
                        QStringLiteral("CH4")});
    dropdown(scope::key::triggerEdge, m_edgeLabel, m_edge);
    // The level is in the source channel's unit, as the plot shows it.
    const auto sourceObject = [this] {
        // The source is read from the store at every call, so the unit follows the chosen channel.
        // A missing value counts as 0, which is CH1, and the clamp turns a stored 7 into 3, which
        // is CH4. A channel without an object yields an empty key.
        const int source =
            std::clamp(store().value(QLatin1String(scope::key::triggerSource), 0).toInt(), 0, 3);
        return m_state.monitor.channels.value(source);
    };
    m_settings.append(addSetting(layout, row++, scope::key::triggerLevel, "0", "Trigger level",
                                 "트리거 기준값", sourceObject));
    m_settings.append(addSetting(layout, row++, scope::key::hysteresis, "0", "Hysteresis",
                                 "히스테리시스", sourceObject));

    // Mode and edge are stored as values taken from their lists, the source as a channel number
    // from 0, so CH3 is stored as 2. The items of m_mode and m_edge must therefore stand in the
    // order of kModeValues and kEdgeValues.
    connect(m_mode, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < scope::kModeValues.size())
            store().insert(QLatin1String(scope::key::triggerMode), scope::kModeValues.at(index));
    });
    connect(m_source, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < 4)
            store().insert(QLatin1String(scope::key::triggerSource), index);
    });
    connect(m_edge, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < scope::kEdgeValues.size())
            store().insert(QLatin1String(scope::key::triggerEdge), scope::kEdgeValues.at(index));
    });

    m_alarm = new QCheckBox;
    m_alarm->setObjectName(QLatin1String(scope::key::alarmCapture));
    layout->addWidget(m_alarm, row++, 0, 1, 2);
    m_alarmFolder = new LegacyButton(QString());
    m_alarmFolder->setObjectName(QStringLiteral("alarmFolderButton"));
    // The button and the folder text share a row, so row moves on only after the text has been
    // added.
    layout->addWidget(m_alarmFolder, row, 0);
    m_alarmFolderText = new QLabel;
    m_alarmFolderText->setObjectName(QLatin1String(scope::key::alarmFolder));
    // A long folder path is cut off here instead of widening the form.
    m_alarmFolderText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_alarmFolderText, row++, 1);
    connect(m_alarm, &QCheckBox::clicked, this, [this](bool checked) {
        store().insert(QLatin1String(scope::key::alarmCapture), checked);
        m_state.refresh();
    });
    WorkbenchState* state = &m_state;
    QWidget* self = this;
    connect(m_alarmFolder, &QPushButton::clicked, this, [this, state, self] {
        run([state, self]() -> QCoro::Task<void> {
            // A cancelled dialog returns no folder, and the one stored before stays in force. The
            // value is written through state because the coroutine captures that pointer and not
            // this.
            const std::optional<QString> folder =
                co_await state->fileDialogs->chooseFolder(self, FileKind::alarmCaptures);
            if (folder) {
                state->formValues[routes::monitor].insert(QLatin1String(scope::key::alarmFolder),
                                                          *folder);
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
    // row is now one past the last used row: title 0, settings and drop-downs 1 to 8, alarm box 9,
    // folder 10, note 11, so the stretch goes to row 12. This empty row takes the spare height and
    // keeps the controls together at the top.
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
    // Steps are of the target velocity, in its unit.
    const auto targetVelocity = [] { return QStringLiteral("60FF00"); };
    m_stepSettings.append(addSetting(layout, row++, scope::key::stepSize, "100", "Step size",
                                     "스텝 크기", targetVelocity));
    m_stepSettings.append(addSetting(layout, row++, scope::key::stepLimit, "500", "Largest step",
                                     "최대 스텝", targetVelocity));
    // The hold time names its unit in the label and passes no unit object, so it gets no label in
    // the third column.
    m_stepSettings.append(
        addSetting(layout, row++, scope::key::stepHold, "1000", "Hold time (ms)", "유지 시간(ms)"));
    m_stepRun = new LegacyButton(QString());
    m_stepRun->setObjectName(QStringLiteral("stepRunButton"));
    layout->addWidget(m_stepRun, row, 0);
    m_stepClear = new LegacyButton(QString());
    m_stepClear->setObjectName(QStringLiteral("stepClearButton"));
    layout->addWidget(m_stepClear, row++, 1);
    m_stepChannelLabel = new QLabel;
    m_stepChannel = new LegacyDropdown;
    m_stepChannel->setObjectName(QLatin1String(scope::key::stepChannel));
    m_stepChannel->setItems({QStringLiteral("CH1"), QStringLiteral("CH2"), QStringLiteral("CH3"),
                             QStringLiteral("CH4")});
    m_stepChannelLabel->setBuddy(m_stepChannel);
    layout->addWidget(m_stepChannelLabel, row, 0);
    layout->addWidget(m_stepChannel, row++, 1);
    m_stepResult = new QLabel;
    m_stepResult->setObjectName(QStringLiteral("stepResult"));
    m_stepResult->setWordWrap(true);
    // Lets the user mark the result with the mouse and copy it.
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
    // The empty row below the note takes the spare height, as in the sampling form; here row has
    // reached 7.
    layout->setRowStretch(row, 1);
    layout->setColumnStretch(1, 1);

    WorkbenchState* state = &m_state;
    connect(m_stepRun, &QPushButton::clicked, this, [this, state] {
        // The task stays open until stepTest() has finished, and an exception thrown by the test
        // ends up in the task that run() was given.
        run([state]() -> QCoro::Task<void> { co_await scope::stepTest(*state); });
    });
    // Clearing happens at once and waits for nothing, so it needs no run(). It removes the
    // recorded runs and leaves the step settings in the store.
    connect(m_stepClear, &QPushButton::clicked, this, [this] {
        m_state.monitor.stepRuns.clear();
        m_state.refresh();
    });
    // The channel is stored as a number from 0, as for the trigger source, so CH2 is stored as 1.
    connect(m_stepChannel, &QComboBox::activated, this, [this](int index) {
        store().insert(QLatin1String(scope::key::stepChannel), index);
        m_state.refresh();
    });
    return panel;
}
