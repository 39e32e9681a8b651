/*
 * Drives the connection and about dialogs with simulated keys and clicks, and checks what they
 * show, store and do to the connection. Each dialog is a coroutine task: show starts it, finds the
 * visible dialog under the parent window and keeps it for part and click, while a shared flag
 * records when the task has ended. The port list and the serial line are replaced by functions set
 * up in init, so no hardware is touched. Opening and closing finish through the event loop, so
 * after a click the tests wait for the flag or the status text before looking at the results.
 */
#include "app/dialogs/about_dialog.h"
#include "app/dialogs/connection_dialog.h"
#include "app/molvane_app.h"
#include "app/version.h"
#include "app/workbench_state.h"
#include "core/errors.h"
#include "drive/drive_controller.h"
#include "support/await.h"
#include "support/fake_serial_line.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Runs a dialog's task and records that it has ended.
QCoro::Task<void> track(QCoro::Task<void> task, std::shared_ptr<bool> ended) {
    // The task is taken by value so that it lives in this coroutine until it ends. The flag is
    // shared for the same reason: it stays valid even if the test has moved on to another dialog.
    // A task that ends with an exception leaves it false.
    co_await std::move(task);
    *ended = true;
}

QStringList entries(const QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// Picks an entry the way a user does, with the arrow keys, so the drop-down
// reports it as a choice.
bool pick(QComboBox* box, const QString& text) {
    // From "Simulator" at 0 to "COM3" at 2 this presses Down twice. An index of -1, when nothing
    // is shown, also moves down. The loop is limited to one press more than there are entries, so
    // a box that ignores the keys gives false instead of hanging.
    const int target = box->findText(text);
    if (target < 0)
        return false;
    for (int i = 0; i <= box->count() && box->currentIndex() != target; ++i)
        QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    return box->currentIndex() == target;
}

void typeOver(QLineEdit* field, const QString& text) {
    // Selecting everything first makes the typed text replace the old one. An empty text would
    // press no key at all and leave the old content, hence the Backspace.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, text);
}

QString newestLog(const DriveController& c) {
    // The newest line comes first. The nine characters in front of the message are cut off so that
    // tests can compare the message alone; an empty log gives an empty string.
    return c.logLines().isEmpty() ? QString() : c.logLines().first().mid(9);
}

} // namespace

// Holds what the tests and the replaced port functions share. The lambdas set up in init read and
// write these members, so a test steers them by changing a member before it acts on the dialog.
class ConnectionDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstOpeningShowsTheStartSettings();
    void textsFollowTheLanguage_data();
    void textsFollowTheLanguage();
    void withoutPortsOnlyTheSimulatorIsOffered_data();
    void withoutPortsOnlyTheSimulatorIsOffered();
    void openOnAPortConnectsStoresAndCloses();
    void theSimulatorIsStoredUnderItsEnglishName_data();
    void theSimulatorIsStoredUnderItsEnglishName();
    void cancelStoresAndConnectsNothing();
    void whileConnectedTheButtonCloses_data();
    void whileConnectedTheButtonCloses();
    void failuresKeepTheDialogOpenWithTheChoices_data();
    void failuresKeepTheDialogOpenWithTheChoices();
    void aRememberedPortThatIsGoneStaysChosen();
    void refreshTakesThePortsAgainAndKeepsTheChoices();
    void closingTheParentEndsTheWait();

    void aboutShowsTheProgramAndCloses_data();
    void aboutShowsTheProgramAndCloses();
    void aboutEndsWithItsParent();

private:
    // Starts the dialog's task and returns the dialog it shows.
    QDialog* show(QCoro::Task<void> task);
    // Each call opens a new dialog from the stored settings, so a test changes the state first and
    // then calls this.
    QDialog* showConnection() { return show(connection(*state, parent.get())); }
    template <typename T> T* part(const char* name) const {
        // Finds a control by its object name. A missing one ends the whole run, because the check
        // macros return only from the function they stand in and the caller would go on with a
        // null pointer.
        T* found = dialog->findChild<T*>(QLatin1String(name));
        if (!found)
            qFatal("the dialog has no %s", name);
        return found;
    }
    void click(const char* button) { QTest::mouseClick(part<QPushButton>(button), Qt::LeftButton); }

    // Owns the dialogs: destroying it destroys any that are still open.
    std::unique_ptr<QWidget> parent;
    std::unique_ptr<WorkbenchState> state;
    // What the next listing of ports returns. Changing it has no effect on an open dialog until
    // Refresh is clicked.
    QStringList ports;
    int listings = 0;
    // Makes the next serial line fail to open, once.
    std::exception_ptr nextOpenError;
    // Stays null until the controller asks for a serial line, which lets a test prove that none
    // was needed.
    FakeSerialLine* line = nullptr; // owned by the controller's client
    // Turns null by itself when the dialog is deleted, so it does not dangle after the parent goes
    // away.
    QPointer<QDialog> dialog;
    // How the last dialog finished (QDialog::DialogCode), -1 while it has not.
    int finishedWith = -1;
    std::shared_ptr<bool> ended;
};

void ConnectionDialogTest::initTestCase() {
    // Done once, before any window exists, so the heights and font sizes checked below are those
    // of the program's own look.
    theme::apply(*qApp);
}

void ConnectionDialogTest::init() {
    parent = std::make_unique<QWidget>();
    parent->resize(800, 600);
    parent->show();
    state = std::make_unique<WorkbenchState>(QStringLiteral(MOLVANE_SOURCE_DIR));
    ports = {QStringLiteral("COM1"), QStringLiteral("COM3")};
    listings = 0;
    nextOpenError = nullptr;
    line = nullptr;
    dialog = nullptr;
    // The lambda reads the member at the time of the call, so a test can change the ports between
    // opening and refreshing, and the counter shows how often the dialog asked.
    state->portLister = [this] {
        ++listings;
        return ports;
    };
    state->controller()->setLinkFactory(
        [this] {
            auto fake = std::make_unique<FakeSerialLine>();
            // The exchange clears the error as it is handed over, so a second attempt would get a
            // line that opens.
            if (nextOpenError)
                fake->failNextOpen(std::exchange(nextOpenError, nullptr));
            // Noted before the move, which leaves the local pointer empty.
            line = fake.get();
            return std::unique_ptr<SerialLink>(std::move(fake));
        },
        50ms);
}

void ConnectionDialogTest::cleanup() {
    // The parent goes first so that a dialog still open, and the task waiting for it, end while
    // the state they refer to exists. The connection is then closed properly before the state is
    // destroyed.
    parent.reset();
    if (state->controller()->connected())
        await(state->controller()->disconnect());
    state.reset();
}

QDialog* ConnectionDialogTest::show(QCoro::Task<void> task) {
    // A new flag for each dialog: an earlier task keeps its own copy and cannot mark this one as
    // ended.
    ended = std::make_shared<bool>(false);
    // The task runs at once up to its first wait, and by then the dialog must be visible, since
    // the search below does not run the event loop.
    track(std::move(task), ended);
    // A dialog that has just closed may still wait for its deletion.
    dialog = nullptr;
    for (QDialog* candidate : parent->findChildren<QDialog*>()) {
        if (candidate->isVisible())
            dialog = candidate;
    }
    if (!dialog)
        qFatal("no dialog is shown");
    finishedWith = -1;
    // Connected after the dialog is shown, which is early enough because it can finish only once
    // the test acts on it.
    connect(dialog, &QDialog::finished, this, [this](int result) { finishedWith = result; });
    return dialog;
}

void ConnectionDialogTest::firstOpeningShowsTheStartSettings() {
    showConnection();
    QCOMPARE(dialog->objectName(), QStringLiteral("connectionDialog"));
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->width(), 430);
    // Opening asks for the ports exactly once.
    QCOMPARE(listings, 1);

    auto* port = part<QComboBox>("portChoice");
    QCOMPARE(entries(port), QStringList({"시뮬레이터", "COM1", "COM3"}));
    // The simulator is the first entry, ahead of the real ports, and is the choice when nothing
    // else has been stored.
    QCOMPARE(port->currentIndex(), 0);
    auto* baud = part<QComboBox>("baudChoice");
    QCOMPARE(entries(baud),
             QStringList({"4800", "9600", "14400", "19200", "38400", "56000", "57600", "115200"}));
    QCOMPARE(baud->currentText(), QStringLiteral("115200"));
    QCOMPARE(part<QLineEdit>("driveIdField")->text(), QStringLiteral("127"));

    // The fields and buttons share one height, so that they line up in their rows.
    for (const char* name : {"portChoice", "baudChoice", "driveIdField", "refreshButton",
                             "openButton", "cancelButton"})
        QCOMPARE(part<QWidget>(name)->height(), 28);
    QCOMPARE(part<QLabel>("hintText")->font().pixelSize(), 11);
    // Left to right: Refresh, Open, Cancel.
    QVERIFY(part<QWidget>("refreshButton")->x() < part<QWidget>("openButton")->x());
    QVERIFY(part<QWidget>("openButton")->x() < part<QWidget>("cancelButton")->x());
}

void ConnectionDialogTest::textsFollowTheLanguage_data() {
    QTest::addColumn<bool>("english");
    // The order of the texts must match the list that the test gathers from the dialog; they are
    // compared as a whole.
    QTest::addColumn<QStringList>("texts"); // title, labels, simulator, hint, buttons
    QTest::newRow("Korean") << false
                            << QStringList{"통신 설정",
                                           "시리얼 포트",
                                           "통신 속도(bps)",
                                           "드라이브 ID (0–255)",
                                           "시뮬레이터",
                                           "시뮬레이터는 로컬 데이터를 사용합니다. 지원되는 "
                                           "데스크톱에서는 실제 시리얼 포트에 연결할 수 있습니다.",
                                           "포트 새로고침",
                                           "연결",
                                           "취소"};
    QTest::newRow("English") << true
                             << QStringList{"COM Setting",
                                            "Serial port",
                                            "Baud rate (bps)",
                                            "Drive ID (0–255)",
                                            "Simulator",
                                            "Simulator uses local data. Physical serial is "
                                            "available on supported desktop platforms.",
                                            "Refresh",
                                            "Open",
                                            "Cancel"};
}

void ConnectionDialogTest::textsFollowTheLanguage() {
    QFETCH(bool, english);
    QFETCH(QStringList, texts);
    state->setLanguage(english);
    showConnection();
    // Takes the simulator's name from entry 0 of the port box, because it is the one entry that is
    // translated.
    const QStringList shown = {dialog->windowTitle(),
                               part<QLabel>("portLabel")->text(),
                               part<QLabel>("baudLabel")->text(),
                               part<QLabel>("driveIdLabel")->text(),
                               part<QComboBox>("portChoice")->itemText(0),
                               part<QLabel>("hintText")->text(),
                               part<QPushButton>("refreshButton")->text(),
                               part<QPushButton>("openButton")->text(),
                               part<QPushButton>("cancelButton")->text()};
    QCOMPARE(shown, texts);
}

void ConnectionDialogTest::withoutPortsOnlyTheSimulatorIsOffered_data() {
    QTest::addColumn<bool>("listerFails");
    QTest::newRow("no ports") << false;
    QTest::newRow("lister fails") << true;
}

void ConnectionDialogTest::withoutPortsOnlyTheSimulatorIsOffered() {
    QFETCH(bool, listerFails);
    // A lister that throws must look like one that finds nothing: the dialog still opens and
    // offers the simulator. The return type is spelled out because it cannot be deduced from the
    // empty braces.
    state->portLister = [listerFails]() -> QStringList {
        if (listerFails)
            throw SerialError(-1, QStringLiteral("Port enumeration failed"));
        return {};
    };
    showConnection();
    QCOMPARE(entries(part<QComboBox>("portChoice")), QStringList({"시뮬레이터"}));
}

void ConnectionDialogTest::openOnAPortConnectsStoresAndCloses() {
    state->setLanguage(true);
    showConnection();
    QVERIFY(pick(part<QComboBox>("portChoice"), "COM3"));
    QVERIFY(pick(part<QComboBox>("baudChoice"), "57600"));
    typeOver(part<QLineEdit>("driveIdField"), "1");
    click("openButton");

    // Opening the line takes turns of the event loop, so the click returns before the dialog is
    // done.
    QTRY_VERIFY(*ended);
    QCOMPARE(finishedWith, int(QDialog::Accepted));
    DriveController* c = state->controller();
    // Connected means here that the line is open. No drive has answered yet, as the log line says.
    QVERIFY(c->connected() && !c->simulated());
    QCOMPARE(
        newestLog(*c),
        QStringLiteral("Serial port opened: COM3, 57600 baud, ID 1 (device response pending)"));
    QCOMPARE(line->portName(), QStringLiteral("COM3"));
    QCOMPARE(line->baudRate(), 57600);
    // The settings are stored as part of a successful opening, and the line must have received the
    // same values.
    QCOMPARE(state->portName, QStringLiteral("COM3"));
    QCOMPARE(state->baudRate, 57600);
    QCOMPARE(state->driveId, 1);

    // The next opening shows them again, and offers to close the line.
    showConnection();
    QCOMPARE(part<QComboBox>("portChoice")->currentText(), QStringLiteral("COM3"));
    QCOMPARE(part<QComboBox>("baudChoice")->currentText(), QStringLiteral("57600"));
    QCOMPARE(part<QLineEdit>("driveIdField")->text(), QStringLiteral("1"));
    QCOMPARE(part<QPushButton>("openButton")->text(), QStringLiteral("Close"));
}

void ConnectionDialogTest::theSimulatorIsStoredUnderItsEnglishName_data() {
    QTest::addColumn<QString>("idText");
    QTest::addColumn<int>("storedId");
    QTest::newRow("an ordinary ID") << "5" << 5;
    // The simulator has no node number to check, so the ID is kept as typed.
    QTest::newRow("an ID out of range") << "300" << 300;
}

void ConnectionDialogTest::theSimulatorIsStoredUnderItsEnglishName() {
    QFETCH(QString, idText);
    QFETCH(int, storedId);
    // Starts from another port so that choosing the simulator is a real change. Were it already
    // chosen, pick would press no key and the stored name would prove nothing.
    state->portName = QStringLiteral("COM3");
    showConnection();
    QVERIFY(pick(part<QComboBox>("portChoice"), "시뮬레이터"));
    typeOver(part<QLineEdit>("driveIdField"), idText);
    click("openButton");

    QTRY_VERIFY(*ended);
    QVERIFY(state->controller()->connected() && state->controller()->simulated());
    QVERIFY(!line); // no serial line was opened
    // The user picked the Korean label, but the stored name does not depend on the language, so it
    // is still recognised after a switch.
    QCOMPARE(state->portName, QStringLiteral("Simulator"));
    QCOMPARE(state->driveId, storedId);
}

void ConnectionDialogTest::cancelStoresAndConnectsNothing() {
    showConnection();
    // Every field is changed before cancelling, so a value stored too early would show up in one
    // of the last three checks.
    QVERIFY(pick(part<QComboBox>("portChoice"), "COM1"));
    QVERIFY(pick(part<QComboBox>("baudChoice"), "9600"));
    typeOver(part<QLineEdit>("driveIdField"), "7");
    click("cancelButton");

    QTRY_VERIFY(*ended);
    QCOMPARE(finishedWith, int(QDialog::Rejected));
    QVERIFY(!state->controller()->connected());
    QCOMPARE(state->portName, QStringLiteral("Simulator"));
    QCOMPARE(state->baudRate, 115200);
    QCOMPARE(state->driveId, 127);
}

void ConnectionDialogTest::whileConnectedTheButtonCloses_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("label");
    QTest::newRow("English") << true << "Close";
    QTest::newRow("Korean") << false << "연결 해제";
}

void ConnectionDialogTest::whileConnectedTheButtonCloses() {
    QFETCH(bool, english);
    QFETCH(QString, label);
    state->setLanguage(english);
    // The label and action of the button depend on the connection at the time of opening, so the
    // simulator is connected first.
    state->controller()->connectSimulator();
    showConnection();
    QCOMPARE(part<QPushButton>("openButton")->text(), label);
    click("openButton");

    QTRY_VERIFY(*ended);
    QVERIFY(!state->controller()->connected());
    // The same button now disconnects and closes the dialog instead of opening a port.
    QCOMPARE(newestLog(*state->controller()), QStringLiteral("Disconnected"));
}

void ConnectionDialogTest::failuresKeepTheDialogOpenWithTheChoices_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("idText");
    QTest::addColumn<bool>("portFails");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("storedPort");
    QTest::addColumn<int>("storedBaud");

    QTest::newRow("ID not a number")
        << "COM3"
        << "12a" << false << "FormatException: Drive ID is not a whole number: 12a" << false
        << "COM1" << 9600;
    // With nothing typed, the message ends after the colon and a space, as there is no text to
    // quote.
    QTest::newRow("empty ID") << "COM3"
                              << "" << false
                              << "FormatException: Drive ID is not a whole number: " << false
                              << "COM1" << 9600;
    // The label promises 0–255, so 256 and the -1 below are the nearest values outside at either
    // end. Both are whole numbers and get past the parsing, so their message differs from the one
    // for "12a".
    QTest::newRow("ID out of range")
        << "COM3"
        << "256" << false << "Invalid argument (nodeId): 256" << false << "COM1" << 9600;
    QTest::newRow("negative ID") << "COM3"
                                 << "-1" << false << "Invalid argument (nodeId): -1" << false
                                 << "COM1" << 9600;
    QTest::newRow("port cannot be opened")
        << "COM3"
        << "1" << true << "No such port" << false << "COM1" << 9600;
    // The simulator connects before the ID is read; what was stored before
    // the ID stays stored.
    QTest::newRow("simulator with ID not a number")
        << "시뮬레이터"
        << "x" << false << "FormatException: Drive ID is not a whole number: x" << true
        << "Simulator" << 57600;
}

void ConnectionDialogTest::failuresKeepTheDialogOpenWithTheChoices() {
    QFETCH(QString, port);
    QFETCH(QString, idText);
    QFETCH(bool, portFails);
    QFETCH(QString, message);
    QFETCH(bool, connected);
    QFETCH(QString, storedPort);
    QFETCH(int, storedBaud);
    // These differ both from the start settings and from what the test picks, so it is visible
    // which of the three were overwritten before the failure.
    state->portName = QStringLiteral("COM1");
    state->baudRate = 9600;
    state->driveId = 9;
    // Has to be set before Open is clicked, because the line is created during that click's work
    // and takes the error with it.
    if (portFails)
        nextOpenError = std::make_exception_ptr(SerialError(-1, QStringLiteral("No such port")));
    showConnection();
    QVERIFY(pick(part<QComboBox>("portChoice"), port));
    QVERIFY(pick(part<QComboBox>("baudChoice"), "57600"));
    typeOver(part<QLineEdit>("driveIdField"), idText);
    click("openButton");

    // Waits for the status text rather than for the end of the task, because after a failure the
    // task goes on with the dialog open.
    QTRY_COMPARE(state->status, message);
    DriveController* c = state->controller();
    QCOMPARE(c->connected(), connected);
    QCOMPARE(state->portName, storedPort);
    QCOMPARE(state->baudRate, storedBaud);
    // The drive ID is kept in every row, even where the simulator has already stored its port and
    // baud rate: the ID is what could not be read.
    QCOMPARE(state->driveId, 9);
    if (portFails)
        QCOMPARE(newestLog(*c), QStringLiteral("Connection failed: No such port"));

    // The dialog stays, as the user left it, ready for another try.
    QVERIFY(!*ended);
    QVERIFY(dialog->isVisible());
    QCOMPARE(part<QComboBox>("portChoice")->currentText(), port);
    QCOMPARE(part<QComboBox>("baudChoice")->currentText(), QStringLiteral("57600"));
    QCOMPARE(part<QLineEdit>("driveIdField")->text(), idText);
    // Waited for, since the button may be enabled again a little later than the message appears.
    // Without it the user could not try again.
    QTRY_VERIFY(part<QPushButton>("openButton")->isEnabled());
}

void ConnectionDialogTest::aRememberedPortThatIsGoneStaysChosen() {
    state->portName = QStringLiteral("COM9");
    state->driveId = 2;
    showConnection();
    auto* port = part<QComboBox>("portChoice");
    // COM9 is not among the listed ports, so the box shows nothing. The dialog keeps the choice
    // apart from the box, and Open therefore still goes to COM9 and not to the first entry.
    QCOMPARE(port->currentIndex(), -1);
    QCOMPARE(port->currentText(), QString());
    click("openButton");

    QTRY_VERIFY(*ended);
    QVERIFY(state->controller()->connected());
    QCOMPARE(line->portName(), QStringLiteral("COM9"));
    QCOMPARE(state->portName, QStringLiteral("COM9"));
}

void ConnectionDialogTest::refreshTakesThePortsAgainAndKeepsTheChoices() {
    state->setLanguage(true);
    showConnection();
    QVERIFY(pick(part<QComboBox>("portChoice"), "COM3"));
    typeOver(part<QLineEdit>("driveIdField"), "42");
    auto* field = part<QLineEdit>("driveIdField");
    // A cursor in the middle of "42" reveals whether the field is rewritten: setting its text,
    // even to the same value, would move the cursor to the end.
    field->setCursorPosition(1);

    ports = {QStringLiteral("COM3"), QStringLiteral("COM4")};
    click("refreshButton");
    // One listing from opening and one from the click.
    QCOMPARE(listings, 2);
    auto* port = part<QComboBox>("portChoice");
    QCOMPARE(entries(port), QStringList({"Simulator", "COM3", "COM4"}));
    // COM3 moves from index 2 to index 1 here, so the choice has to be kept by name and not by
    // position.
    QCOMPARE(port->currentText(), QStringLiteral("COM3"));
    QCOMPARE(field->text(), QStringLiteral("42"));
    QCOMPARE(field->cursorPosition(), 1); // the field was left alone

    // The chosen port goes away: nothing is shown, but it is still the choice.
    ports = {QStringLiteral("COM4")};
    click("refreshButton");
    QCOMPARE(port->currentIndex(), -1);
    // Nothing is selected in the box at this point, yet the port picked earlier is the one that
    // gets opened and stored.
    click("openButton");
    QTRY_VERIFY(*ended);
    QCOMPARE(state->portName, QStringLiteral("COM3"));
    QCOMPARE(state->driveId, 42);
}

void ConnectionDialogTest::closingTheParentEndsTheWait() {
    // A separate guarded pointer shows that the dialog is deleted together with its parent. The
    // task that was waiting for it must still finish rather than stay suspended for good.
    QPointer<QDialog> shown = showConnection();
    parent.reset();
    QVERIFY(!shown);
    QTRY_VERIFY(*ended);
}

void ConnectionDialogTest::aboutShowsTheProgramAndCloses_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("close");
    // The version is written out in both rows, so they have to follow when the program's version
    // changes.
    QTest::newRow("English") << true << "Version 1.0.1+1"
                             << "Close";
    QTest::newRow("Korean") << false << "버전 1.0.1+1"
                            << "닫기";
}

void ConnectionDialogTest::aboutShowsTheProgramAndCloses() {
    QFETCH(bool, english);
    QFETCH(QString, version);
    QFETCH(QString, close);
    state->setLanguage(english);
    // The about dialog is run through the same show helper, so part, click and the flag work for
    // it as well.
    show(about(*state, parent.get()));
    QCOMPARE(dialog->objectName(), QStringLiteral("aboutDialog"));
    QVERIFY(dialog->isModal());
    auto* title = part<QLabel>("aboutTitle");
    QCOMPARE(title->text(), QStringLiteral("Molvane"));
    QVERIFY(title->font().bold());
    QCOMPARE(part<QLabel>("aboutTagline")->text(),
             QStringLiteral("Motor Drive Tuning & Diagnostics"));
    QCOMPARE(part<QLabel>("aboutVersion")->text(), version);
    // A label without a picture has a null pixmap, so this fails if the icon could not be loaded.
    QVERIFY(!part<QLabel>("aboutIcon")->pixmap().isNull());
    QCOMPARE(part<QPushButton>("closeButton")->text(), close);

    click("closeButton");
    QTRY_VERIFY(*ended);
}

void ConnectionDialogTest::aboutEndsWithItsParent() {
    show(about(*state, parent.get()));
    // As with the connection dialog, the task must end although no button was clicked.
    parent.reset();
    QTRY_VERIFY(*ended);
}

// Creates the application object before any test runs, which applying the theme in initTestCase
// relies on.
QTEST_MAIN(ConnectionDialogTest)
#include "tst_connection_dialog.moc"
