/*
 * Lets the user pick a serial port or the simulator, a baud rate and a drive ID, opens or closes
 * the controller's connection, and can search a port for drives to fill those settings in. Picks
 * go into one Choice, and redraw() brings the widgets in line with it. Connecting and searching
 * run as static coroutines that hold the workbench state and a QPointer to the dialog, because
 * either may outlast it. While one of them is under way, Open and Search are disabled. Once
 * opening or closing has succeeded, the choice is written back to the workbench.
 */
#include "app/dialogs/connection_dialog.h"

#include "app/dialogs/dialog_closing.h"
#include "app/dialogs/found_drive_model.h"
#include "app/frame/molvane_app.h"
#include "core/errors.h"
#include "drive/drive_controller.h"
#include "drive/drive_scanner.h"
#include "ui/legacy_controls.h"
#include "workbench/workbench_state.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// Doubles as the port name of a choice that means no serial line: apply() branches on it and
// search() refuses it.
const QString& kSimulator = WorkbenchState::kSimulatorPort;
constexpr int kDialogWidth = 430;
constexpr int kHintPixelSize = 11;
constexpr int kFieldPixelSize = 12;
constexpr int kButtonMinimumWidth = 88;
constexpr int kButtonTextMargin = 32;
// Wide enough for the search's table of drives beside the settings.
constexpr int kSearchDialogWidth = 600;
// Both rows of the search panel give their label this width, so that the radio buttons behind them
// line up.
constexpr int kSearchLabelWidth = 96;
constexpr int kIdFieldWidth = 52;
constexpr int kResultsHeight = 132;

// What the user has chosen so far; the workbench sees it only after a
// successful Open or Close.
struct Choice {
    QString port;
    int baudRate = 0;
    // Kept as typed rather than as a number, so that half-finished input survives a redraw;
    // driveIdOf() parses it when Open or Close is carried out.
    QString driveIdText;
};

// The whole text must be a base-10 integer: "17" gives 17, while "17a", "0x11" and an empty field
// throw, which ends the caller's work at that point.
int driveIdOf(const QString& text) {
    bool ok = false;
    const int id = text.toInt(&ok, 10);
    if (!ok)
        throw FormatError(QStringLiteral("Drive ID is not a whole number: ") + text);
    return id;
}

// One place per kind of control, so the shared styled controls can replace
// these plain ones without touching the dialog's logic.
QComboBox* makeDropdown(const QString& name, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setFixedHeight(theme::kInputHeight);
    return box;
}

QLineEdit* makeTextField(const QString& name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setFixedHeight(theme::kInputHeight);
    QFont font = field->font();
    font.setPixelSize(kFieldPixelSize);
    field->setFont(font);
    return field;
}

QPushButton* makeButton(const QString& name, QWidget* parent) {
    auto* button = new LegacyButton(QString(), parent);
    button->setObjectName(name);
    button->setFixedHeight(theme::kInputHeight);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a text field
    // would then press one of them. Turned off, Enter in the drive ID field starts nothing.
    button->setAutoDefault(false);
    return button;
}

// Buttons keep room around their words in either language.
void setButtonText(QPushButton* button, const QString& text) {
    // redraw() comes through here for each of its buttons every time; unchanged words leave the
    // button and its layout alone.
    if (button->text() == text)
        return;
    button->setText(text);
    // The wider of the two wins: words 40 pixels wide need 40 + 32 = 72 and get the minimum of 88,
    // words 80 pixels wide get 112. The width is set anew with each new text, so it can shrink
    // again after a change of language.
    button->setMinimumWidth(std::max(
        kButtonMinimumWidth, button->fontMetrics().horizontalAdvance(text) + kButtonTextMargin));
}

QLabel* makeLabel(const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    return label;
}

QRadioButton* makeRadio(const QString& name, QWidget* parent) {
    auto* radio = new QRadioButton(parent);
    radio->setObjectName(name);
    return radio;
}

// How the last search ended, kept rather than its words so that they follow
// the language.
struct SearchOutcome {
    enum class Kind { none, running, finished, cancelled, failed };
    Kind kind = Kind::none;
    QString port;
    int baudRate = 0; // the rate being tried while running
    QString failure;  // the error's text when it failed
};

// Handlers change the members first and then call redraw(), which writes the widgets from the
// members and picks the words anew. It can therefore be repeated at any time, and a new piece of
// state belongs in a member before it belongs in a widget.
class ConnectionDialog : public QDialog {
public:
    ConnectionDialog(WorkbenchState& state, QWidget* parent);
    ~ConnectionDialog() override;

    // Ends a search under way: closing the dialog takes the search with it.
    void done(int result) override;

private:
    void takePorts();
    void redraw();
    void redrawSearch();
    void openOrClose();
    void buildSearchPanel(QVBoxLayout* layout);
    void toggleSearch();
    void startSearch();
    // The search's request from the panel; throws when the ID range is not one.
    DriveScanner::Request searchRequest() const;
    // Fills port, baud rate and drive ID from a row of the results.
    void chooseFound(const QModelIndex& index);
    // The four coroutines are static because they can resume after the dialog has been destroyed,
    // when a member coroutine would be left with a dangling this. They reach the dialog through
    // the QPointer and the workbench through its own pointer, not through m_state.
    static QCoro::Task<void> search(WorkbenchState* state, QPointer<ConnectionDialog> dialog);
    static QCoro::Task<void> runSearch(WorkbenchState* state, QPointer<ConnectionDialog> dialog);
    static QCoro::Task<void> apply(WorkbenchState* state, QPointer<ConnectionDialog> dialog,
                                   Choice choice);
    static QCoro::Task<void> runApply(WorkbenchState* state, QPointer<ConnectionDialog> dialog,
                                      Choice choice);

    // Held by reference and also handed to the coroutines by address, so the workbench must
    // outlive both the dialog and whatever search or connection it started.
    WorkbenchState& m_state;
    Choice m_choice;
    // The serial ports of the last listing, without the simulator, which redraw() puts in front of
    // them.
    QStringList m_ports;
    // The entries the port drop-down holds now, to rebuild it only when they change.
    QStringList m_shownPortTexts;
    // True from the press of Open or Close until runApply() is through with it; it blocks a second
    // attempt and the start of a search meanwhile.
    bool m_busy = false;

    // The widgets belong to their Qt parents, the dialog or the search panel, so these plain
    // pointers need no deletion and stay valid as long as the dialog does.
    QLabel* m_portLabel;
    QComboBox* m_portChoice;
    QLabel* m_baudLabel;
    QComboBox* m_baudChoice;
    QLabel* m_driveIdLabel;
    QLineEdit* m_driveIdField;
    QLabel* m_hint;
    QPushButton* m_refresh;
    QPushButton* m_open;
    QPushButton* m_cancel;

    // The search for drives, shown under the settings on demand.
    QPushButton* m_search;
    QWidget* m_searchPanel;
    QLabel* m_idsLabel;
    QRadioButton* m_allIds;
    QRadioButton* m_idRange;
    QLineEdit* m_fromField;
    QLabel* m_toLabel;
    QLineEdit* m_toField;
    QLabel* m_baudsLabel;
    QRadioButton* m_allBauds;
    QRadioButton* m_chosenBaud;
    QPushButton* m_startSearch;
    QPushButton* m_cancelSearch;
    QProgressBar* m_searchProgress;
    QTableView* m_results;
    FoundDriveModel* m_found;
    QLabel* m_searchStatus;
    // The search under way; it belongs to the task that runs it.
    QPointer<DriveScanner> m_scanner;
    // Stays after the scanner has gone, so the status line can still tell how the last search
    // ended.
    SearchOutcome m_outcome;
};

// Starts from the workbench's present settings. The search panel is built here too, hidden,
// because redraw() asks for its visibility and the handlers use its widgets without checking that
// they exist.
ConnectionDialog::ConnectionDialog(WorkbenchState& state, QWidget* parent)
    : QDialog(parent),
      m_state(state), m_choice{state.portName, state.baudRate, QString::number(state.driveId)} {
    setObjectName(QStringLiteral("connectionDialog"));
    setModal(true);
    setFixedWidth(kDialogWidth);

    m_portLabel = makeLabel(QStringLiteral("portLabel"), this);
    m_portChoice = makeDropdown(QStringLiteral("portChoice"), this);
    m_baudLabel = makeLabel(QStringLiteral("baudLabel"), this);
    m_baudChoice = makeDropdown(QStringLiteral("baudChoice"), this);
    m_driveIdLabel = makeLabel(QStringLiteral("driveIdLabel"), this);
    m_driveIdField = makeTextField(QStringLiteral("driveIdField"), this);
    m_hint = makeLabel(QStringLiteral("hintText"), this);
    m_hint->setWordWrap(true);
    QFont hintFont = m_hint->font();
    hintFont.setPixelSize(kHintPixelSize);
    m_hint->setFont(hintFont);
    m_refresh = makeButton(QStringLiteral("refreshButton"), this);
    m_open = makeButton(QStringLiteral("openButton"), this);
    m_cancel = makeButton(QStringLiteral("cancelButton"), this);

    m_search = makeButton(QStringLiteral("searchButton"), this);

    // The rate goes in as item data as well as text, so redraw() can find an entry by number and
    // the handler reads an int back.
    for (int rate : driveBaudRates())
        m_baudChoice->addItem(QString::number(rate), rate);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(4);
    layout->addWidget(m_portLabel);
    auto* portRow = new QHBoxLayout;
    portRow->setSpacing(8);
    portRow->addWidget(m_portChoice, 1);
    portRow->addWidget(m_search);
    layout->addLayout(portRow);
    layout->addSpacing(8);
    layout->addWidget(m_baudLabel);
    layout->addWidget(m_baudChoice);
    layout->addSpacing(8);
    layout->addWidget(m_driveIdLabel);
    layout->addWidget(m_driveIdField);
    layout->addSpacing(8);
    layout->addWidget(m_hint);
    layout->addSpacing(12);
    buildSearchPanel(layout);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(m_refresh);
    buttons->addWidget(m_open);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    // activated, not currentIndexChanged: only the user's picks are choices,
    // not the drop-down being refilled.
    connect(m_portChoice, &QComboBox::activated, this, [this](int index) {
        m_choice.port = m_portChoice->itemData(index).toString();
        redraw();
    });
    connect(m_baudChoice, &QComboBox::activated, this, [this](int index) {
        m_choice.baudRate = m_baudChoice->itemData(index).toInt();
        redraw();
    });
    // textEdited comes from the user's typing and not from setText(), so redraw() filling the
    // field does not echo back into the choice. No redraw is needed, as the field already shows
    // the text.
    connect(m_driveIdField, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_choice.driveIdText = text; });
    // Lists the ports again but leaves the choice as it is, even if the chosen port is no longer
    // among them.
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        takePorts();
        redraw();
    });
    connect(m_open, &QPushButton::clicked, this, [this] { openOrClose(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_search, &QPushButton::clicked, this, [this] { toggleSearch(); });

    // The ports come first, since redraw() fills the drop-down from m_ports.
    takePorts();
    redraw();
}

// Covers a dialog destroyed without passing through done(), for instance together with its parent.
// The scanner itself is not deleted here: the search coroutine owns it and needs it until the scan
// has returned.
ConnectionDialog::~ConnectionDialog() {
    if (m_scanner)
        m_scanner->cancel();
}

// QDialog's accept() and reject() both end here, so one override covers Cancel, Escape and a
// connection that succeeded.
void ConnectionDialog::done(int result) {
    if (m_scanner)
        m_scanner->cancel();
    QDialog::done(result);
}

void ConnectionDialog::buildSearchPanel(QVBoxLayout* layout) {
    m_searchPanel = new QWidget(this);
    m_searchPanel->setObjectName(QStringLiteral("searchPanel"));
    m_searchPanel->setVisible(false);
    m_idsLabel = makeLabel(QStringLiteral("searchIdsLabel"), m_searchPanel);
    m_allIds = makeRadio(QStringLiteral("searchAllIds"), m_searchPanel);
    m_idRange = makeRadio(QStringLiteral("searchIdRange"), m_searchPanel);
    m_fromField = makeTextField(QStringLiteral("searchFromField"), m_searchPanel);
    m_toLabel = makeLabel(QStringLiteral("searchToLabel"), m_searchPanel);
    m_toField = makeTextField(QStringLiteral("searchToField"), m_searchPanel);
    m_baudsLabel = makeLabel(QStringLiteral("searchBaudsLabel"), m_searchPanel);
    m_allBauds = makeRadio(QStringLiteral("searchAllBauds"), m_searchPanel);
    m_chosenBaud = makeRadio(QStringLiteral("searchChosenBaud"), m_searchPanel);
    m_startSearch = makeButton(QStringLiteral("startSearchButton"), m_searchPanel);
    m_cancelSearch = makeButton(QStringLiteral("cancelSearchButton"), m_searchPanel);
    m_searchProgress = new QProgressBar(m_searchPanel);
    m_searchProgress->setObjectName(QStringLiteral("searchProgress"));
    m_searchProgress->setFixedHeight(theme::kInputHeight);
    // A range of 0 to 0 would make Qt show the moving busy indicator; 0 to 1 at value 0 is a plain
    // empty bar until the first progress report brings the real total.
    m_searchProgress->setRange(0, 1);
    m_searchProgress->setValue(0);
    m_results = new QTableView(m_searchPanel);
    m_results->setObjectName(QStringLiteral("searchResults"));
    m_found = new FoundDriveModel(m_state, m_results);
    m_results->setModel(m_found);
    m_results->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_results->setSelectionMode(QAbstractItemView::SingleSelection);
    m_results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_results->verticalHeader()->setVisible(false);
    m_results->horizontalHeader()->setStretchLastSection(true);
    // Numbers are short; the product code and revision take what is left.
    const int widths[] = {48, 90, 110, 120};
    for (int column = 0; column < int(std::size(widths)); ++column)
        m_results->horizontalHeader()->resizeSection(column, widths[column]);
    m_results->setWordWrap(false);
    m_results->setFixedHeight(kResultsHeight);
    m_searchStatus = makeLabel(QStringLiteral("searchStatus"), m_searchPanel);
    m_searchStatus->setWordWrap(true);
    QFont statusFont = m_searchStatus->font();
    statusFont.setPixelSize(kHintPixelSize);
    m_searchStatus->setFont(statusFont);

    for (QLineEdit* field : {m_fromField, m_toField})
        field->setFixedWidth(kIdFieldWidth);
    // Filled in by program, which emits no textEdited, so these defaults do not switch the choice
    // over to the range.
    m_fromField->setText(QStringLiteral("1"));
    m_toField->setText(QStringLiteral("255"));
    // Radio buttons with one parent are exclusive together; each row is a
    // choice of its own.
    auto* ids = new QButtonGroup(m_searchPanel);
    ids->addButton(m_allIds);
    ids->addButton(m_idRange);
    auto* bauds = new QButtonGroup(m_searchPanel);
    bauds->addButton(m_allBauds);
    bauds->addButton(m_chosenBaud);
    m_allIds->setChecked(true);
    m_allBauds->setChecked(true);

    auto* panel = new QVBoxLayout(m_searchPanel);
    panel->setContentsMargins(0, 0, 0, 12);
    panel->setSpacing(6);
    auto* idRow = new QHBoxLayout;
    idRow->setSpacing(8);
    m_idsLabel->setFixedWidth(kSearchLabelWidth);
    idRow->addWidget(m_idsLabel);
    idRow->addWidget(m_allIds);
    idRow->addSpacing(8);
    idRow->addWidget(m_idRange);
    idRow->addWidget(m_fromField);
    idRow->addWidget(m_toLabel);
    idRow->addWidget(m_toField);
    idRow->addStretch(1);
    panel->addLayout(idRow);
    auto* baudRow = new QHBoxLayout;
    baudRow->setSpacing(8);
    m_baudsLabel->setFixedWidth(kSearchLabelWidth);
    baudRow->addWidget(m_baudsLabel);
    baudRow->addWidget(m_allBauds);
    baudRow->addSpacing(8);
    baudRow->addWidget(m_chosenBaud);
    baudRow->addStretch(1);
    panel->addLayout(baudRow);
    auto* runRow = new QHBoxLayout;
    runRow->setSpacing(8);
    runRow->addWidget(m_startSearch);
    runRow->addWidget(m_cancelSearch);
    runRow->addWidget(m_searchProgress, 1);
    panel->addLayout(runRow);
    panel->addWidget(m_results);
    panel->addWidget(m_searchStatus);
    layout->addWidget(m_searchPanel);

    // Typing a range means searching it.
    for (QLineEdit* field : {m_fromField, m_toField})
        connect(field, &QLineEdit::textEdited, this, [this] { m_idRange->setChecked(true); });
    connect(m_startSearch, &QPushButton::clicked, this, [this] { startSearch(); });
    // Only asks the scanner to stop. The buttons and the status change when scan() returns and
    // search() records the outcome.
    connect(m_cancelSearch, &QPushButton::clicked, this, [this] {
        if (m_scanner)
            m_scanner->cancel();
    });
    // A click on a drive takes it (a double-click begins with one), and so
    // does Enter on the row the arrow keys reached.
    connect(m_results, &QTableView::clicked, this, &ConnectionDialog::chooseFound);
    connect(m_results, &QTableView::activated, this, &ConnectionDialog::chooseFound);
}

// The panel is shown before redraw(), because redraw() fills in the search's words only while the
// panel is visible; in the other order it would open with empty labels and buttons.
void ConnectionDialog::toggleSearch() {
    const bool show = !m_searchPanel->isVisible();
    m_searchPanel->setVisible(show);
    setFixedWidth(show ? kSearchDialogWidth : kDialogWidth);
    redraw();
    // Makes the layout take in the panel's new visibility at once, so that adjustSize() works from
    // the new height. The width is already fixed by the call above.
    layout()->activate();
    adjustSize();
}

DriveScanner::Request ConnectionDialog::searchRequest() const {
    DriveScanner::Request request;
    request.portName = m_choice.port;
    // With all rates chosen the field is left untouched, so the Request's own default applies; the
    // same goes for the IDs when no range is chosen.
    if (m_chosenBaud->isChecked())
        request.baudRates = {m_choice.baudRate};
    if (m_idRange->isChecked()) {
        bool fromOk = false;
        bool toOk = false;
        const int from = m_fromField->text().trimmed().toInt(&fromOk, 10);
        const int to = m_toField->text().trimmed().toInt(&toOk, 10);
        // Both ends are inclusive and may be equal: 5 to 5 asks one ID. The three comparisons
        // together bound both numbers, so 300 to 200 fails on the order although neither of the
        // first two catches it. Zero is accepted here even though the fields start at 1.
        if (!fromOk || !toOk || from < 0 || to > 255 || from > to)
            throw FieldError(m_state.tr(
                QStringLiteral("Drive IDs to search: enter whole numbers from 0 to 255, the first "
                               "not above the last."),
                QStringLiteral("검색할 드라이브 ID: 0–255의 정수를 입력하고, 시작 값이 끝 값보다 "
                               "크지 않게 하십시오.")));
        request.firstId = from;
        request.lastId = to;
    }
    return request;
}

// The scanner pointer doubles as the mark of a running search, so a second start does nothing. The
// task returned by runSearch() is dropped on purpose: a QCoro task starts at once and runs on
// without its handle.
void ConnectionDialog::startSearch() {
    if (m_scanner)
        return;
    runSearch(&m_state, this);
}

QCoro::Task<void> ConnectionDialog::runSearch(WorkbenchState* state,
                                              QPointer<ConnectionDialog> dialog) {
    // Bound to a local first: g++ 12 destroys the captures of a lambda
    // written inside a co_await expression twice.
    auto action = [state, dialog]() { return search(state, dialog); };
    co_await state->safe(action);
}

// Runs on after the dialog has gone only to let the search end; every step
// after a wait looks whether the dialog is still there.
QCoro::Task<void> ConnectionDialog::search(WorkbenchState* state,
                                           QPointer<ConnectionDialog> dialog) {
    // Nothing in this function suspends before scan(), so the dialog is used without a check up to
    // there and needs one from there on.
    DriveController* controller = state->controller();
    DriveScanner::Request request;
    try {
        // The port has one owner at a time: a search would take the
        // answers of the drive the workbench talks to, or corrupt a transfer.
        state->requirePortFree();
        if (dialog->m_choice.port == kSimulator)
            throw StateError(state->tr(
                QStringLiteral("Choose a serial port to search; the simulator is on none."),
                QStringLiteral("검색할 시리얼 포트를 선택하십시오. 시뮬레이터는 포트가 "
                               "없습니다.")));
        // An attempt still connecting counts as well as an open link. With a drive open on COM3,
        // searching COM4 passes and searching COM3 is refused; a simulated connection holds no
        // port and blocks nothing.
        if ((controller->connected() || controller->connecting()) && !controller->simulated() &&
            controller->linkPort() == dialog->m_choice.port)
            throw StateError(
                state
                    ->tr(QStringLiteral("Close the connection to %1 before searching it."),
                         QStringLiteral("%1 포트를 검색하려면 먼저 연결을 해제하십시오."))
                    .arg(dialog->m_choice.port));
        request = dialog->searchRequest();
    } catch (const std::exception& error) {
        // The reason is put into the panel first and the exception then passed on, so the error
        // reaches runSearch() as well as the status line.
        dialog->m_outcome = {SearchOutcome::Kind::failed, dialog->m_choice.port, 0,
                             errorText(error)};
        dialog->redraw();
        throw;
    }

    // Owned by the coroutine's frame, not by the dialog: after the dialog is destroyed the scan
    // still has to wind down, and the scanner must exist until then.
    auto scanner = std::make_unique<DriveScanner>(controller->access(), controller->linkFactory());
    // Set before the redraw() below, which reads this pointer to disable Open and Search and to
    // enable Cancel search.
    dialog->m_scanner = scanner.get();
    dialog->m_found->clear();
    dialog->m_outcome = {SearchOutcome::Kind::running, request.portName, 0, {}};
    dialog->m_searchProgress->setValue(0);
    // The dialog is the context object of both connections, so Qt drops them when it is destroyed
    // and neither lambda runs with a null pointer.
    connect(scanner.get(), &DriveScanner::found, dialog,
            [dialog](const FoundDrive& drive) { dialog->m_found->append(drive); });
    connect(scanner.get(), &DriveScanner::progress, dialog,
            [dialog](int done, int total, int baudRate) {
                dialog->m_searchProgress->setRange(0, total);
                dialog->m_searchProgress->setValue(done);
                // Progress moves the bar each time, but the words change only with the baud rate.
                // The outcome starts at rate 0, so the first report of a real rate also replaces
                // the text that names no rate.
                if (dialog->m_outcome.baudRate != baudRate) {
                    dialog->m_outcome.baudRate = baudRate;
                    dialog->redrawSearch();
                }
            });
    dialog->redraw();

    // Carried past the clean-up, so that success, cancelling and failure all go through the same
    // update of the dialog before the error travels on.
    std::exception_ptr failure;
    try {
        co_await scanner->scan(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (dialog) {
        // The scanner lives until this coroutine ends, so the QPointer would not be null yet.
        // Without clearing it by hand, the redraw() below would still see a running search and
        // leave Open disabled.
        dialog->m_scanner = nullptr;
        SearchOutcome& outcome = dialog->m_outcome;
        // A failure outranks a cancel: if the scan threw after being cancelled, the user is told
        // about the error.
        outcome.kind = failure                ? SearchOutcome::Kind::failed
                       : scanner->cancelled() ? SearchOutcome::Kind::cancelled
                                              : SearchOutcome::Kind::finished;
        if (failure)
            outcome.failure = errorText(failure);
        dialog->redraw();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Only fills in the settings; nothing is connected until Open is pressed. The row is checked
// against the model's present size before it is used to fetch the drive.
void ConnectionDialog::chooseFound(const QModelIndex& index) {
    if (!index.isValid() || index.row() >= m_found->size())
        return;
    const FoundDrive& drive = m_found->drive(index.row());
    m_choice.port = m_outcome.port;
    m_choice.baudRate = drive.baudRate;
    m_choice.driveIdText = QString::number(drive.id);
    redraw();
}

void ConnectionDialog::takePorts() {
    // The real lister already answers a failing port library with no ports;
    // a lister that throws must not keep the dialog from opening either.
    try {
        // With no lister set the list is simply empty, and the drop-down offers the simulator
        // alone.
        m_ports = m_state.portLister ? m_state.portLister() : QStringList();
    } catch (const std::exception&) {
        m_ports.clear();
    }
}

void ConnectionDialog::redraw() {
    const bool english = m_state.english();
    setWindowTitle(m_state.tr(QStringLiteral("COM Setting"), QStringLiteral("통신 설정")));
    m_portLabel->setText(m_state.tr(QStringLiteral("Serial port"), QStringLiteral("시리얼 포트")));
    m_baudLabel->setText(
        m_state.tr(QStringLiteral("Baud rate (bps)"), QStringLiteral("통신 속도(bps)")));
    m_driveIdLabel->setText(
        m_state.tr(QStringLiteral("Drive ID (0–255)"), QStringLiteral("드라이브 ID (0–255)")));
    m_hint->setText(m_state.tr(
        QStringLiteral("Simulator uses local data. Physical serial is available on supported "
                       "desktop platforms."),
        QStringLiteral("시뮬레이터는 로컬 데이터를 사용합니다. 지원되는 데스크톱에서는 실제 "
                       "시리얼 포트에 연결할 수 있습니다.")));
    setButtonText(m_refresh,
                  m_state.tr(QStringLiteral("Refresh"), QStringLiteral("포트 새로고침")));
    setButtonText(m_open, m_state.controller()->connected()
                              ? m_state.tr(QStringLiteral("Close"), QStringLiteral("연결 해제"))
                              : m_state.tr(QStringLiteral("Open"), QStringLiteral("연결")));
    // The port belongs to the search until it ends.
    m_open->setEnabled(!m_busy && !m_scanner);
    setButtonText(m_cancel, m_state.tr(QStringLiteral("Cancel"), QStringLiteral("취소")));

    // The simulator is stored under its English name and only shown in the
    // user's language.
    QStringList texts = {english ? kSimulator : QStringLiteral("시뮬레이터")};
    texts += m_ports;
    // The texts include the simulator's translated name, so a change of language rebuilds the list
    // just as a change of ports does. Clearing loses the current entry, which is chosen again
    // below.
    if (texts != m_shownPortTexts) {
        m_portChoice->clear();
        m_portChoice->addItem(texts.first(), kSimulator);
        for (const QString& port : std::as_const(m_ports))
            m_portChoice->addItem(port, port);
        m_shownPortTexts = texts;
    }
    // Looks up the item data, not the words shown, so the simulator is found in either language.
    // If COM7 is remembered and only COM3 is listed, the result is -1: nothing is selected and
    // m_choice.port remains COM7.
    const int portIndex = m_portChoice->findData(m_choice.port);
    // A remembered port that is gone stays chosen; its name shows greyed in
    // the empty drop-down so the user sees what Open would use.
    m_portChoice->setPlaceholderText(portIndex < 0 ? m_choice.port : QString());
    if (m_portChoice->currentIndex() != portIndex)
        m_portChoice->setCurrentIndex(portIndex);

    // A rate that is not in the list gives -1 and an empty selection, while the choice keeps its
    // number.
    const int baudIndex = m_baudChoice->findData(m_choice.baudRate);
    if (m_baudChoice->currentIndex() != baudIndex)
        m_baudChoice->setCurrentIndex(baudIndex);

    // Writing the same text again would move the cursor to the end of the field, so it is set only
    // when it differs, as after a drive was picked from the results.
    if (m_driveIdField->text() != m_choice.driveIdText)
        m_driveIdField->setText(m_choice.driveIdText);

    setButtonText(m_search, m_state.tr(QStringLiteral("Search"), QStringLiteral("드라이브 찾기")));
    // Hiding a running search would leave Open disabled for no reason shown.
    m_search->setEnabled(!m_busy && !m_scanner);
    if (m_searchPanel->isVisible())
        redrawSearch();
}

// Runs from redraw() and, when a search moves on to another rate, directly from the progress
// handler, which spares the rest of the dialog. What may be pressed follows the scanner and
// m_busy; the status text follows m_outcome.
void ConnectionDialog::redrawSearch() {
    const bool running = m_scanner != nullptr;
    m_idsLabel->setText(m_state.tr(QStringLiteral("Drive IDs"), QStringLiteral("드라이브 ID")));
    m_allIds->setText(m_state.tr(QStringLiteral("All (1–255)"), QStringLiteral("전체 (1–255)")));
    m_idRange->setText(m_state.tr(QStringLiteral("From"), QStringLiteral("범위")));
    m_toLabel->setText(m_state.tr(QStringLiteral("to"), QStringLiteral("~")));
    m_baudsLabel->setText(m_state.tr(QStringLiteral("Baud rates"), QStringLiteral("통신 속도")));
    m_allBauds->setText(m_state.tr(QStringLiteral("All (%1–%2)"), QStringLiteral("전체 (%1–%2)"))
                            .arg(driveBaudRates().first())
                            .arg(driveBaudRates().last()));
    m_chosenBaud->setText(m_state.tr(QStringLiteral("Only %1 bps"), QStringLiteral("%1 bps만"))
                              .arg(m_choice.baudRate));
    setButtonText(m_startSearch,
                  m_state.tr(QStringLiteral("Start search"), QStringLiteral("검색 시작")));
    setButtonText(m_cancelSearch,
                  m_state.tr(QStringLiteral("Cancel search"), QStringLiteral("검색 취소")));
    m_startSearch->setEnabled(!running && !m_busy);
    m_cancelSearch->setEnabled(running);
    // The request was put together when the search began, so changes made to these now would have
    // no effect on it.
    for (QWidget* choice : std::initializer_list<QWidget*>{m_allIds, m_idRange, m_fromField,
                                                           m_toField, m_allBauds, m_chosenBaud})
        choice->setEnabled(!running);
    m_found->followLanguage();

    const QString port = m_outcome.port;
    const qsizetype count = m_found->size();
    QString status;
    switch (m_outcome.kind) {
    case SearchOutcome::Kind::none:
        status = m_state.tr(QStringLiteral("Asks every drive ID on the chosen port for its device "
                                           "type; a search only reads. Choose a drive found to "
                                           "fill in the settings."),
                            QStringLiteral("선택한 포트의 모든 드라이브 ID에 장치 유형을 물어 "
                                           "드라이브를 찾습니다. 검색은 읽기만 합니다. 찾은 "
                                           "드라이브를 선택하면 설정에 채워집니다."));
        break;
    case SearchOutcome::Kind::running:
        // The rate is 0 from the start of the search until the first progress report, and until
        // then the text names the port alone.
        status = m_outcome.baudRate > 0 ? m_state
                                              .tr(QStringLiteral("Searching %1 at %2 bps…"),
                                                  QStringLiteral("%1 포트를 %2 bps로 검색하는 중…"))
                                              .arg(port)
                                              .arg(m_outcome.baudRate)
                                        : m_state
                                              .tr(QStringLiteral("Searching %1…"),
                                                  QStringLiteral("%1 포트를 검색하는 중…"))
                                              .arg(port);
        break;
    case SearchOutcome::Kind::finished:
        status =
            count == 0
                ? m_state
                      .tr(QStringLiteral("No drive answered on %1. Check the cable, the drive's "
                                         "power and its baud rate."),
                          QStringLiteral("%1 포트에서 응답한 드라이브가 없습니다. 케이블, "
                                         "드라이브 전원, 통신 속도를 확인하십시오."))
                      .arg(port)
                : m_state
                      .tr(count == 1 ? QStringLiteral("1 drive answered on %1. Choose it to "
                                                      "fill in the settings.")
                                     : QStringLiteral("%2 drives answered on %1. Choose one "
                                                      "to fill in the settings."),
                          QStringLiteral("%1 포트에서 드라이브 %2대가 응답했습니다. 선택하면 "
                                         "설정에 채워집니다."))
                      .arg(port)
                      .arg(count);
        break;
    case SearchOutcome::Kind::cancelled:
        // English needs a singular and a plural, so one row reads "1 drive" and three read "3
        // drives". The Korean sentence carries its own counting word and takes the bare number.
        status = m_state
                     .tr(QStringLiteral("Search cancelled; %1 found so far."),
                         QStringLiteral("검색을 취소했습니다. 지금까지 찾은 드라이브: %1대."))
                     .arg(m_state.english() ? (count == 1 ? QStringLiteral("1 drive")
                                                          : QStringLiteral("%1 drives").arg(count))
                                            : QString::number(count));
        break;
    case SearchOutcome::Kind::failed:
        status = m_outcome.failure;
        break;
    }
    if (m_searchStatus->text() != status)
        m_searchStatus->setText(status);
}

// Busy is set before the redraw, so Open and Search are already disabled when the attempt begins.
// The choice is passed by value, and picks made while connecting do not alter the attempt.
void ConnectionDialog::openOrClose() {
    m_busy = true;
    redraw();
    runApply(&m_state, this, m_choice);
}

QCoro::Task<void> ConnectionDialog::runApply(WorkbenchState* state,
                                             QPointer<ConnectionDialog> dialog, Choice choice) {
    // Bound to a local first: g++ 12 destroys the captures of a lambda
    // written inside a co_await expression twice.
    auto action = [state, dialog, choice]() { return apply(state, dialog, choice); };
    co_await state->safe(action);
    // After a failure the dialog stays with the user's choices; its button
    // now tells what pressing it again would do.
    if (dialog) {
        // Reset here rather than in apply(), which can leave by an exception at several points.
        // The redraw then enables Open again and names it after the connection as it now is.
        dialog->m_busy = false;
        dialog->redraw();
    }
}

// Everything it needs is copied in: the dialog may be closed or destroyed
// while the controller connects.
QCoro::Task<void> ConnectionDialog::apply(WorkbenchState* state, QPointer<ConnectionDialog> dialog,
                                          Choice choice) {
    DriveController* controller = state->controller();
    // The controller is asked now, not when the button was labelled. If it is connected, the
    // chosen port plays no part in this step and the press means Close.
    if (controller->connected()) {
        co_await controller->disconnect();
    } else if (choice.port == kSimulator) {
        // The simulator needs neither an ID nor a baud rate.
        controller->connectSimulator();
    } else {
        // A transfer may have started while the dialog was open.
        state->requirePortFree();
        // Parsed before the port is touched, so that text which is no number ends the attempt
        // without opening anything.
        const int id = driveIdOf(choice.driveIdText);
        co_await controller->connectSerial(choice.port, choice.baudRate, id);
    }
    // A connection that fails throws above, so these lines are not reached and the workbench keeps
    // the port it had before.
    state->portName = choice.port;
    state->baudRate = choice.baudRate;
    state->driveId = driveIdOf(choice.driveIdText);
    state->refresh();
    // Cancel stays enabled while connecting, so the dialog may be hidden or gone by now. The
    // connection is kept in that case; only the closing is left out.
    if (dialog && dialog->isVisible())
        dialog->accept();
}

} // namespace

// Completes when the dialog has closed, whether or not a connection was made; the result is to be
// read from the controller and the workbench state. The check at the top comes before the dialog
// exists, and apply() repeats it for a port taken in the meantime.
QCoro::Task<void> connection(WorkbenchState& state, QWidget* parent) {
    // The port belongs to a firmware transfer until it ends; a second user
    // of it would corrupt the image on the wire.
    state.requirePortFree();
    QPointer<QDialog> dialog = new ConnectionDialog(state, parent);
    dialog->open();
    co_await untilClosed(dialog);
    // Closing only hides the dialog, so it is freed here unless its parent has already done so,
    // which leaves the pointer null. The deletion waits for the event loop because one of the
    // dialog's signals may still be running.
    if (dialog)
        dialog->deleteLater();
}
