/*
 * Builds two tabs from one pattern, told apart by a write flag, over a single TransferActions, so
 * both show the same transfer set. Work started from a button or a table cell goes as a coroutine
 * through run() to the state's safe(), while Cancel reaches the actions directly. refresh() is the
 * way back: it pulls titles, button states, progress and objects from the state and the actions
 * into the widgets. Both tabs must be built before the first refresh(), which uses their widgets
 * without checking for null.
 */
#include "app/screens/transfer_screen.h"

#include "app/dialogs/object_edit_dialog.h"
#include "app/frame_widgets.h"
#include "app/screens/object_table_model.h"
#include "app/screens/table_cell.h"
#include "app/workbench_state.h"
#include "ui/legacy_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

constexpr int kToolRowHeight = 43;
constexpr int kTableMinimumWidth = 900;

// Text and width are set together and only when the text differs, so a repeated refresh does not
// disturb the layout. The width is that of the text plus 32, but at least 96: a text 40 wide gives
// 96, one 100 wide gives 132.
void setButtonText(LegacyButton* button, const QString& text) {
    if (button->text() != text) {
        button->setText(text);
        button->setMinimumWidth(qMax(96, button->fontMetrics().horizontalAdvance(text) + 32));
    }
}

} // namespace

TransferScreen::TransferScreen(WorkbenchState& state, QWidget* parent)
    : WorkScreen(state, parent), m_actions(state) {
    setObjectName(QStringLiteral("transferScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 8);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("transferTabs"));
    // Must be set before buildTab(), which takes the object names, the model's mode and the button
    // connections from it; m_readTab keeps the default false.
    m_writeTab.write = true;
    buildTab(m_writeTab);
    buildTab(m_readTab);
    // The titles stay empty until refresh() fills them in by position, so the write tab has to be
    // added first, as 0, and the read tab second, as 1.
    m_tabs->addTab(m_writeTab.page, QString());
    m_tabs->addTab(m_readTab.page, QString());
    column->addWidget(m_tabs);
    refresh();
}

void TransferScreen::buildTab(Tab& tab) {
    const QString prefix = tab.write ? QStringLiteral("write") : QStringLiteral("read");
    // Made without a parent: addTab() later hands the page to the tab widget, and the widgets
    // below get their parent from the layouts.
    tab.page = new QWidget;
    tab.page->setObjectName(prefix + QStringLiteral("Tab"));
    auto* column = new QVBoxLayout(tab.page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* tools = new QWidget;
    tools->setFixedHeight(kToolRowHeight);
    auto* row = new QHBoxLayout(tools);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(6);
    tab.open = new LegacyButton(QString());
    tab.open->setObjectName(prefix + QStringLiteral("OpenButton"));
    tab.run = new LegacyButton(QString());
    tab.run->setObjectName(prefix + QStringLiteral("RunButton"));
    tab.save = new LegacyButton(QString());
    tab.save->setObjectName(prefix + QStringLiteral("SaveButton"));
    // Shown while a Read or Write runs: how far it is and a way to end it
    // between objects.
    tab.progress = new QProgressBar;
    tab.progress->setObjectName(prefix + QStringLiteral("Progress"));
    // Counts objects rather than a percentage, as in "3 / 12".
    tab.progress->setFormat(QStringLiteral("%v / %m"));
    tab.progress->setMinimumWidth(160);
    tab.progress->setVisible(false);
    tab.cancel = new LegacyButton(QString());
    tab.cancel->setObjectName(prefix + QStringLiteral("CancelButton"));
    tab.cancel->setVisible(false);
    tab.count = new QLabel;
    tab.count->setObjectName(prefix + QStringLiteral("Count"));
    row->addWidget(tab.open);
    row->addWidget(tab.run);
    row->addWidget(tab.save);
    row->addSpacing(12);
    row->addWidget(tab.progress);
    row->addWidget(tab.cancel);
    row->addStretch(1);
    row->addWidget(tab.count);
    column->addWidget(tools);

    // Owned by the screen, since a view does not take ownership of its model.
    tab.model = new ObjectTableModel(m_state, tab.write, this);
    tab.table = new CellTableView;
    tab.table->setObjectName(prefix + QStringLiteral("Table"));
    // The model has to be set before the selection is connected below, because setModel() gives
    // the view a new selection model.
    tab.table->setModel(tab.model);
    tab.table->setColumnWidths(tab.model->columnWidths(), kTableMinimumWidth);
    column->addWidget(tab.table, 1);

    const bool write = tab.write;
    TransferActions* actions = &m_actions;
    QWidget* self = this;
    // Called directly and not as work of its own through run(): it has to reach the job that is
    // already running.
    connect(tab.cancel, &QPushButton::clicked, this, [actions] { actions->cancel(); });
    connect(tab.open, &QPushButton::clicked, this, [this, actions, write, self] {
        run([actions, write, self]() -> QCoro::Task<void> {
            co_await actions->importParameters(write, self);
        });
    });
    // The same two buttons do different work on each tab: run writes or reads, and save stores in
    // the drive's EEPROM or in a file.
    if (write) {
        connect(tab.run, &QPushButton::clicked, this, [this, actions] {
            run([actions]() -> QCoro::Task<void> { co_await actions->write(); });
        });
        connect(tab.save, &QPushButton::clicked, this, [this, actions] {
            run([actions]() -> QCoro::Task<void> { co_await actions->saveInEeprom(); });
        });
    } else {
        connect(tab.run, &QPushButton::clicked, this, [this, actions] {
            run([actions]() -> QCoro::Task<void> { co_await actions->read(); });
        });
        connect(tab.save, &QPushButton::clicked, this, [this, actions, self] {
            run([actions, self]() -> QCoro::Task<void> { co_await actions->saveToFile(self); });
        });
    }

    ObjectTableModel* model = tab.model;
    connect(tab.table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, model](const QModelIndex& current) {
                // Without a current row the last selected key stays as it is.
                if (current.isValid())
                    m_state.selectedKey = current.data(ObjectTableModel::KeyRole).toString();
            });
    if (write) {
        // The "Set Value" cell writes to the drive at once, as on the
        // parameter screen; the values to transfer stay as they are.
        connect(tab.table, &QAbstractItemView::clicked, this, [this, model](const QModelIndex& i) {
            if (i.column() != model->columnOf(ObjectTableModel::Column::setValue) ||
                !i.data(ObjectTableModel::EditableRole).toBool())
                return;
            // A copy, not a reference into the model: a refresh may replace the model's list while
            // the edit is still waiting.
            const DriveParameter object = model->objects().at(i.row());
            WorkbenchState* state = &m_state;
            QWidget* parent = this;
            run([state, object, parent]() -> QCoro::Task<void> {
                co_await editParameter(*state, object, parent);
            });
        });
    }
}

// The work is a lambda coroutine, whose captures live in the function object and not in the
// coroutine's frame. It is therefore moved on whole, and has to be kept until its task has ended.
void TransferScreen::run(std::function<QCoro::Task<void>()> work) {
    m_state.safe(std::move(work));
}

void TransferScreen::refresh() {
    // Fetched once, so both tabs and their counts show the same list in one pass.
    const QList<DriveParameter> objects = m_actions.objects();
    const QString writeTitle =
        m_state.tr(QStringLiteral("Write Setting"), QString::fromUtf8("드라이브에 쓰기"));
    const QString readTitle =
        m_state.tr(QStringLiteral("Read Setting"), QString::fromUtf8("드라이브에서 읽기"));
    if (m_tabs->tabText(0) != writeTitle)
        m_tabs->setTabText(0, writeTitle);
    if (m_tabs->tabText(1) != readTitle)
        m_tabs->setTabText(1, readTitle);
    refreshTab(m_writeTab, objects);
    refreshTab(m_readTab, objects);
}

void TransferScreen::refreshTab(Tab& tab, const QList<DriveParameter>& objects) {
    if (tab.write) {
        setButtonText(tab.open,
                      m_state.tr(QStringLiteral("Open File"), QString::fromUtf8("파일 열기")));
        setButtonText(tab.run,
                      m_state.tr(QStringLiteral("Write"), QString::fromUtf8("드라이브에 쓰기")));
        setButtonText(tab.save, m_state.tr(QStringLiteral("Save in EEPROM"),
                                           QString::fromUtf8("비휘발성 메모리에 저장")));
        setEnabledIfChanged(tab.run, m_actions.canWrite());
        setEnabledIfChanged(tab.save, m_actions.canSaveInEeprom());
    } else {
        setButtonText(tab.open,
                      m_state.tr(QStringLiteral("Open List"), QString::fromUtf8("읽기 목록 열기")));
        setButtonText(tab.run,
                      m_state.tr(QStringLiteral("Read"), QString::fromUtf8("드라이브에서 읽기")));
        setButtonText(tab.save,
                      m_state.tr(QStringLiteral("Save to File"), QString::fromUtf8("파일 저장")));
        setEnabledIfChanged(tab.run, m_actions.canRead());
        setEnabledIfChanged(tab.save, !m_actions.busy());
    }
    // Nothing may change the list while a job works through it.
    setEnabledIfChanged(tab.open, !m_actions.busy());
    setButtonText(tab.cancel, m_state.tr(QStringLiteral("Cancel"), QString::fromUtf8("취소")));
    const auto [done, total] = m_actions.progress();
    // Equal values mean the bar is wrong: hidden during a job or shown without one. isHidden()
    // tells the bar's own setting, whereas isVisible() is also false on the tab that is not in
    // front.
    if (tab.progress->isHidden() == m_actions.busy()) {
        tab.progress->setVisible(m_actions.busy());
        tab.cancel->setVisible(m_actions.busy());
    }
    // At least 1, because QProgressBar shows a moving busy indicator when its minimum and maximum
    // are both 0. Without a job total the range is thus 0 to 1.
    if (tab.progress->maximum() != qMax<qsizetype>(total, 1))
        tab.progress->setMaximum(int(qMax<qsizetype>(total, 1)));
    // Comes after the maximum, since QProgressBar ignores a value outside its current range.
    if (tab.progress->value() != done)
        tab.progress->setValue(int(done));
    setTextIfChanged(tab.count,
                     QString::number(objects.size()) + QLatin1Char(' ') +
                         m_state.tr(QStringLiteral("objects"), QString::fromUtf8("개 객체")));
    // Resets only when the set of objects changed; otherwise just the values.
    tab.model->setObjects(objects);
}
