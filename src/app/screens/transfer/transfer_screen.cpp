/*
 * Builds the write, read and compare tabs and keeps them in step with the transfer session, which
 * holds the list and does the work. Clicks that start a job go through run() as coroutines, and
 * refresh() then pulls texts, enabled states, progress and rows back from the session. The widgets
 * are built without texts, so the constructor has to end with a refresh. Setters are called only
 * where something differs, which keeps repeated refreshes cheap.
 */
#include "app/screens/transfer/transfer_screen.h"
#include "app/screens/transfer/transfer_files.h"

#include "app/dialogs/object_edit_dialog.h"
#include "app/frame/frame_widgets.h"
#include "app/screens/object_table_model.h"
#include "app/screens/table_cell.h"
#include "app/screens/transfer/compare_table_model.h"
#include "ui/legacy_controls.h"
#include "workbench/workbench_state.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

constexpr int kToolRowHeight = 43;
constexpr int kTableMinimumWidth = 900;

void setButtonText(LegacyButton* button, const QString& text) {
    if (button->text() != text) {
        button->setText(text);
        // The minimum width follows the text, so a language change can widen or narrow the button.
        // A text 50 pixels wide gets the floor of 96, one of 100 pixels gets 132.
        button->setMinimumWidth(qMax(96, button->fontMetrics().horizontalAdvance(text) + 32));
    }
}

// A tab's page: a row of tools at the top, whatever fills the rest below.
struct TabFrame {
    QWidget* page;
    QVBoxLayout* column;
    QWidget* tools;
    QHBoxLayout* row;
};

// Page and tools are created without a parent. The caller must add the tools to the column and the
// page to the tab widget, which then own them.
TabFrame makeTabFrame(const QString& name) {
    TabFrame frame;
    frame.page = new QWidget;
    frame.page->setObjectName(name);
    frame.column = new QVBoxLayout(frame.page);
    frame.column->setContentsMargins(0, 0, 0, 0);
    frame.column->setSpacing(0);
    frame.tools = new QWidget;
    frame.tools->setFixedHeight(kToolRowHeight);
    frame.row = new QHBoxLayout(frame.tools);
    frame.row->setContentsMargins(6, 0, 6, 0);
    frame.row->setSpacing(6);
    return frame;
}

} // namespace

TransferSession& TransferScreen::actions() {
    return m_state.transfer();
}

TransferScreen::TransferScreen(WorkbenchState& state, QWidget* parent) : WorkScreen(state, parent) {
    setObjectName(QStringLiteral("transferScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 8);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("transferTabs"));
    // Has to be set before buildTab(), which chooses the object names, the model's mode and the
    // button handlers by it. The read tab keeps the default, false.
    m_writeTab.write = true;
    buildTab(m_writeTab);
    buildTab(m_readTab);
    buildCompareTab();
    // The order matters: refresh() sets the titles by index, 0 for write, 1 for read and 2 for
    // compare.
    m_tabs->addTab(m_writeTab.page, QString());
    m_tabs->addTab(m_readTab.page, QString());
    m_tabs->addTab(m_compareTab.page, QString());
    column->addWidget(m_tabs);
    // Comes after all three tabs are built, because it uses their widgets without checking for
    // null.
    refresh();
}

// Builds either the write or the read tab from the same parts. The run and save buttons are shared
// in layout but not in meaning: they write to the drive and save in EEPROM on one tab, read from
// the drive and save to a file on the other.
void TransferScreen::buildTab(Tab& tab) {
    const QString prefix = tab.write ? QStringLiteral("write") : QStringLiteral("read");
    const TabFrame frame = makeTabFrame(prefix + QStringLiteral("Tab"));
    tab.page = frame.page;
    QVBoxLayout* column = frame.column;
    QWidget* tools = frame.tools;
    QHBoxLayout* row = frame.row;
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
    tab.progress->setFormat(QStringLiteral("%v / %m"));
    tab.progress->setMinimumWidth(160);
    // Bar and Cancel button stay hidden until refreshProgress() finds the session busy.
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

    tab.model = new ObjectTableModel(m_state, tab.write, this);
    tab.table = new CellTableView;
    tab.table->setObjectName(prefix + QStringLiteral("Table"));
    tab.table->setModel(tab.model);
    tab.table->setColumnWidths(tab.model->columnWidths(), kTableMinimumWidth);
    column->addWidget(tab.table, 1);

    // Locals for the handlers below to capture by value: the handlers run long after this function
    // has returned, when a reference to one of its locals would dangle.
    const bool write = tab.write;
    TransferSession* actions = &m_state.transfer();
    WorkbenchState* state = &m_state;
    QWidget* self = this;
    // Called directly rather than through run(), as there is nothing to await: it only asks the
    // running job to end.
    connect(tab.cancel, &QPushButton::clicked, this, [actions] { actions->cancel(); });
    connect(tab.open, &QPushButton::clicked, this, [this, state, write, self] {
        run([state, write, self]() -> QCoro::Task<void> {
            co_await importTransferList(*state, write, self);
        });
    });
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
        connect(tab.save, &QPushButton::clicked, this, [this, state, self] {
            run([state, self]() -> QCoro::Task<void> { co_await saveTransferList(*state, self); });
        });
    }

    ObjectTableModel* model = tab.model;
    // Connected after setModel(), since the view gets its selection model there and another
    // setModel() would replace it along with this connection. An invalid current row, as after a
    // model reset, leaves the last selected key in place.
    connect(tab.table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, model](const QModelIndex& current) {
                if (current.isValid())
                    m_state.selectedKey = current.data(ObjectTableModel::KeyRole).toString();
            });
    if (write) {
        // The "Set Value" cell writes to the drive at once, as on the
        // parameter screen; the values to transfer stay as they are.
        connect(tab.table, &QAbstractItemView::clicked, this, [this, model](const QModelIndex& i) {
            // A click anywhere but in the "Set Value" column, or on a row that is not editable,
            // starts nothing here.
            if (i.column() != model->columnOf(ObjectTableModel::Column::setValue) ||
                !i.data(ObjectTableModel::EditableRole).toBool())
                return;
            // The view shows this model without a proxy, so the clicked row is also the index into
            // its objects. The object is copied because a refresh may give the model another list
            // while the editor is open.
            const DriveParameter object = model->objects().at(i.row());
            WorkbenchState* state = &m_state;
            QWidget* parent = this;
            run([state, object, parent]() -> QCoro::Task<void> {
                co_await editParameter(*state, object, parent);
            });
        });
    }
}

// Builds the compare tab, where the table shows the filter and the filter takes its rows from the
// model. A row number in the view is therefore not always a row number in the model.
void TransferScreen::buildCompareTab() {
    CompareTab& tab = m_compareTab;
    const TabFrame frame = makeTabFrame(QStringLiteral("compareTab"));
    tab.page = frame.page;
    QVBoxLayout* column = frame.column;
    QWidget* tools = frame.tools;
    QHBoxLayout* row = frame.row;
    tab.compare = new LegacyButton(QString());
    tab.compare->setObjectName(QStringLiteral("compareButton"));
    tab.writeDifferences = new LegacyButton(QString());
    tab.writeDifferences->setObjectName(QStringLiteral("writeDifferencesButton"));
    tab.differencesOnly = new QCheckBox;
    tab.differencesOnly->setObjectName(QStringLiteral("differencesOnlyBox"));
    tab.progress = new QProgressBar;
    tab.progress->setObjectName(QStringLiteral("compareProgress"));
    tab.progress->setFormat(QStringLiteral("%v / %m"));
    tab.progress->setMinimumWidth(160);
    tab.progress->setVisible(false);
    tab.cancel = new LegacyButton(QString());
    tab.cancel->setObjectName(QStringLiteral("compareCancelButton"));
    tab.cancel->setVisible(false);
    row->addWidget(tab.compare);
    row->addWidget(tab.writeDifferences);
    row->addSpacing(12);
    row->addWidget(tab.differencesOnly);
    row->addSpacing(12);
    row->addWidget(tab.progress);
    row->addWidget(tab.cancel);
    row->addStretch(1);
    column->addWidget(tools);

    // How many objects match, on a line of its own so that it never pushes
    // the buttons out of a small window.
    tab.summary = new QLabel;
    tab.summary->setObjectName(QStringLiteral("compareSummary"));
    tab.summary->setContentsMargins(8, 0, 8, 6);
    column->addWidget(tab.summary);

    tab.model = new CompareTableModel(m_state, m_state.transfer(), this);
    tab.filter = new CompareFilterModel(this);
    // The source is set before the table gets the filter, so the view starts with its columns and
    // rows in place.
    tab.filter->setSourceModel(tab.model);
    tab.table = new CellTableView;
    tab.table->setObjectName(QStringLiteral("compareTable"));
    tab.table->setModel(tab.filter);
    tab.table->setColumnWidths(CompareTableModel::columnWidths(), CompareTableModel::kMinimumWidth);
    column->addWidget(tab.table, 1);

    TransferSession* actions = &m_state.transfer();
    connect(tab.cancel, &QPushButton::clicked, this, [actions] { actions->cancel(); });
    connect(tab.compare, &QPushButton::clicked, this, [this, actions] {
        run([actions]() -> QCoro::Task<void> { co_await actions->compare(); });
    });
    connect(tab.writeDifferences, &QPushButton::clicked, this, [this, actions] {
        run([actions]() -> QCoro::Task<void> { co_await actions->writeDifferences(); });
    });
    CompareFilterModel* filter = tab.filter;
    // The check box only changes which rows the filter lets through. It needs no drive access,
    // starts no job, and stays usable while one runs.
    connect(tab.differencesOnly, &QCheckBox::toggled, this,
            [filter](bool on) { filter->setDifferencesOnly(on); });
    // The key is asked for by role through the index, and the proxy maps it to the right source
    // row. With rows filtered out, view row 2 may be model row 7, so looking the key up by row
    // number would select another object.
    connect(tab.table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    m_state.selectedKey = current.data(CompareTableModel::KeyRole).toString();
            });
}

// Reads on the read tab, and on the other tabs too whenever the session cannot compare. So F5 on
// the write tab compares if canCompare() is true, and otherwise does a plain read without changing
// the tab.
QCoro::Task<void> TransferScreen::readFromDrive() {
    requireConnection();
    if (m_tabs->currentWidget() == m_readTab.page || !m_state.transfer().canCompare())
        co_await m_state.transfer().read();
    else {
        // The result is the compare tab's table: show it.
        m_tabs->setCurrentWidget(m_compareTab.page);
        co_await m_state.transfer().compare();
    }
}

// A lambda's captures live in the function object, not in the frame of the coroutine it starts.
// The work is therefore moved on whole, and has to be kept until its coroutine has finished.
void TransferScreen::run(std::function<QCoro::Task<void>()> work) {
    m_state.safe(std::move(work));
}

void TransferScreen::refresh() {
    // Fetched once and given to both tabs, so that they show the same set.
    const QList<DriveParameter> objects = m_state.transfer().objects();
    const QString writeTitle =
        m_state.tr(QStringLiteral("Write Setting"), QString::fromUtf8("드라이브에 쓰기"));
    const QString readTitle =
        m_state.tr(QStringLiteral("Read Setting"), QString::fromUtf8("드라이브에서 읽기"));
    if (m_tabs->tabText(0) != writeTitle)
        m_tabs->setTabText(0, writeTitle);
    if (m_tabs->tabText(1) != readTitle)
        m_tabs->setTabText(1, readTitle);
    const QString compareTitle = m_state.tr(QStringLiteral("Compare"), QString::fromUtf8("비교"));
    if (m_tabs->tabText(2) != compareTitle)
        m_tabs->setTabText(2, compareTitle);
    refreshTab(m_writeTab, objects);
    refreshTab(m_readTab, objects);
    refreshCompareTab();
}

// Sets the texts first, then what the session allows, and the rows last. The filter needs no call
// of its own, because it follows the signals of its source model.
void TransferScreen::refreshCompareTab() {
    CompareTab& tab = m_compareTab;
    setButtonText(tab.compare,
                  m_state.tr(QStringLiteral("Compare"), QString::fromUtf8("드라이브와 비교")));
    setButtonText(tab.writeDifferences, m_state.tr(QStringLiteral("Write differences"),
                                                   QString::fromUtf8("다른 값만 쓰기")));
    const QString only =
        m_state.tr(QStringLiteral("Differences only"), QString::fromUtf8("다른 값만 표시"));
    if (tab.differencesOnly->text() != only)
        tab.differencesOnly->setText(only);
    setEnabledIfChanged(tab.compare, m_state.transfer().canCompare());
    setEnabledIfChanged(tab.writeDifferences, m_state.transfer().canWriteDifferences());
    refreshProgress(tab.progress, tab.cancel);
    setTextIfChanged(tab.summary, m_state.transfer().compareSummary());
    tab.model->refresh();
}

// Each tab calls this with its own bar and button, so a job started on one tab can be followed and
// cancelled from the others.
void TransferScreen::refreshProgress(QProgressBar* progress, LegacyButton* cancel) {
    setButtonText(cancel, m_state.tr(QStringLiteral("Cancel"), QString::fromUtf8("취소")));
    const bool busy = m_state.transfer().busy();
    // isHidden() tells the widget's own flag, while isVisible() would also be false on a tab that
    // lies behind another. Hidden and busy both true means show, both false means hide, and in the
    // other two cases the widgets are already right.
    if (progress->isHidden() == busy) {
        progress->setVisible(busy);
        cancel->setVisible(busy);
    }
    // A write reads back what it wrote: say which of the two is counting.
    const QString format = m_state.transfer().step() == TransferSession::Step::readingBack
                               ? m_state.tr(QStringLiteral("Reading back %v / %m"),
                                            QString::fromUtf8("다시 읽는 중 %v / %m"))
                               : QStringLiteral("%v / %m");
    if (progress->format() != format)
        progress->setFormat(format);
    const auto [done, total] = m_state.transfer().progress();
    // The maximum is at least 1, because a bar whose range is 0 to 0 shows an endless busy
    // animation. It is set before the value, since a value outside the range is ignored: going
    // from 10 objects to 50, a value of 20 would be lost while the maximum was still 10.
    if (progress->maximum() != qMax<qsizetype>(total, 1))
        progress->setMaximum(int(qMax<qsizetype>(total, 1)));
    if (progress->value() != done)
        progress->setValue(int(done));
}

// Brings one tab's texts, buttons, progress, count and rows up to date. The session decides what
// is allowed, so the conditions are not repeated here.
void TransferScreen::refreshTab(Tab& tab, const QList<DriveParameter>& objects) {
    if (tab.write) {
        setButtonText(tab.open,
                      m_state.tr(QStringLiteral("Open File"), QString::fromUtf8("파일 열기")));
        setButtonText(tab.run,
                      m_state.tr(QStringLiteral("Write"), QString::fromUtf8("드라이브에 쓰기")));
        setButtonText(tab.save, m_state.tr(QStringLiteral("Save in EEPROM"),
                                           QString::fromUtf8("비휘발성 메모리에 저장")));
        setEnabledIfChanged(tab.run, m_state.transfer().canWrite());
        setEnabledIfChanged(tab.save, m_state.transfer().canSaveInEeprom());
    } else {
        setButtonText(tab.open,
                      m_state.tr(QStringLiteral("Open List"), QString::fromUtf8("읽기 목록 열기")));
        setButtonText(tab.run,
                      m_state.tr(QStringLiteral("Read"), QString::fromUtf8("드라이브에서 읽기")));
        setButtonText(tab.save,
                      m_state.tr(QStringLiteral("Save to File"), QString::fromUtf8("파일 저장")));
        setEnabledIfChanged(tab.run, m_state.transfer().canRead());
        // Saving to a file only needs an idle session; it does not depend on canRead() as the
        // button beside it does.
        setEnabledIfChanged(tab.save, !m_state.transfer().busy());
    }
    // Nothing may change the list while a job works through it.
    setEnabledIfChanged(tab.open, !m_state.transfer().busy());
    refreshProgress(tab.progress, tab.cancel);
    setTextIfChanged(tab.count,
                     QString::number(objects.size()) + QLatin1Char(' ') +
                         m_state.tr(QStringLiteral("objects"), QString::fromUtf8("개 객체")));
    // Resets only when the set of objects changed; otherwise just the values.
    tab.model->setObjects(objects);
}
