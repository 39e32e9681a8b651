/*
 * Drives the connection dialog and the about dialog through their real widgets, by mouse clicks
 * and key presses, with fake serial lines in place of hardware. Qt Test calls init() before a test
 * to build a parent widget, a fresh WorkbenchState and a factory for recording lines, and
 * cleanup() after it to take them down in a fixed order. A test usually starts a dialog's
 * coroutine through show(), reaches the controls by object name through part(), works them, and
 * polls the shared `ended` flag until the coroutine is over. Results are read from the choices
 * stored in the state, from the controller, and from what the fixture counted: port listings,
 * lines made and bytes sent.
 */
#include "app/dialogs/about_dialog.h"
#include "app/dialogs/connection_dialog.h"
#include "app/frame/molvane_app.h"
#include "core/errors.h"
#include "drive/drive_controller.h"
#include "drive/drive_scanner.h"
#include "support/await.h"
#include "support/drive_emulator.h"
#include "support/fake_serial_line.h"
#include "support/workbench_frame.h"
#include "workbench/version.h"
#include "workbench/workbench_state.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Runs a dialog's task and records that it has ended.
QCoro::Task<void> track(QCoro::Task<void> task, std::shared_ptr<bool> ended) {
    // A QCoro task is moved, not copied. Both parameters live in the coroutine's own frame, so the
    // flag stays valid after the fixture has replaced `ended` for the next dialog. A task that
    // throws leaves before the flag is set.
    co_await std::move(task);
    *ended = true;
}

// The texts in display order, so that comparing the list checks the order as well as the contents.
QStringList entries(const QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// Picks an entry the way a user does, with the arrow keys, so the drop-down
// reports it as a choice.
bool pick(QComboBox* box, const QString& text) {
    // findText() gives -1 for a text the box lacks. The false returned then fails the caller's
    // QVERIFY at the line that asked for it.
    const int target = box->findText(text);
    if (target < 0)
        return false;
    // From index 0 in a list of three, an entry at index 2 takes two Down presses; an index of -1
    // (nothing shown) also starts with Down. The bound of count() + 1 presses ends the loop when
    // the box does not react to keys.
    for (int i = 0; i <= box->count() && box->currentIndex() != target; ++i)
        QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    return box->currentIndex() == target;
}

// Replaces a field's text by key presses rather than setText(), which would not emit textEdited:
// the search fields must react to being typed in.
void typeOver(QLineEdit* field, const QString& text) {
    // Selecting everything first makes the typed text replace the old one instead of being added
    // to it.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    // Typing an empty string sends no key at all, so the selected text has to be deleted
    // explicitly.
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, text);
}

// A line that keeps everything the host wrote on it, for after it is gone.
class RecordingLine : public FakeSerialLine {
public:
    // The list is borrowed and must outlive the line, which may write until the moment it is
    // deleted.
    explicit RecordingLine(QList<QByteArray>* sent) : m_sent(sent) {}
    void write(const QByteArray& bytes) override {
        // Recorded before it is passed on, so the frame is in the list whatever the fake line does
        // with it.
        m_sent->append(bytes);
        FakeSerialLine::write(bytes);
    }

private:
    // Owned by the fixture, not by the line: that is why the bytes can still be read after the
    // line has gone.
    QList<QByteArray>* m_sent;
};

// The newest entry stands first in the log. Its first nine characters are cut off so that tests
// compare the message alone; an empty log gives an empty string, because first() must not be
// called on an empty list.
QString newestLog(const DriveController& c) {
    return c.logLines().isEmpty() ? QString() : c.logLines().first().mid(9);
}

} // namespace

// The fixture for both dialogs. Qt Test runs its slots on one object, so what a test leaves in the
// fields is still there for the next one unless init() or show() resets it.
class ConnectionDialogTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test knows these three by name and does not count them as tests: initTestCase() runs once
    // before the others, init() and cleanup() around every test and every data row.
    void initTestCase();
    void init();
    void cleanup();

    void firstOpeningShowsTheStartSettings();
    // A slot ending in _data fills the table for the test of the same name, which then runs once
    // per row.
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

    void aSearchFindsTheDrivesAndAChoiceFillsTheDialog_data();
    void aSearchFindsTheDrivesAndAChoiceFillsTheDialog();
    void aSearchThatFindsNobodySaysSo_data();
    void aSearchThatFindsNobodySaysSo();
    void aSearchIsRefusedWhereItCannotRun_data();
    void aSearchIsRefusedWhereItCannotRun();
    void cancellingOrClosingEndsTheSearch_data();
    void cancellingOrClosingEndsTheSearch();
    void searchResultsFitTheWindow_data();
    void searchResultsFitTheWindow();

    void aboutShowsTheProgramAndCloses_data();
    void aboutShowsTheProgramAndCloses();
    void aboutEndsWithItsParent();

private:
    // Starts the dialog's task and returns the dialog it shows.
    QDialog* show(QCoro::Task<void> task);
    // The dialog has to be a child of `parent`, because show() looks for it among that widget's
    // children.
    QDialog* showConnection() { return show(connection(*state, parent.get())); }
    // Searches the current dialog at any depth, by type and object name, so show() must have set
    // `dialog` first. A missing part ends the program with its name, where a null pointer would
    // crash the caller without saying which part it was.
    template <typename T> T* part(const char* name) const {
        T* found = dialog->findChild<T*>(QLatin1String(name));
        if (!found)
            qFatal("the dialog has no %s", name);
        return found;
    }
    // Press and release are delivered before this returns, so whatever the dialog does at once can
    // be checked on the next line. Work that waits for the serial line has to be polled for with
    // the QTRY_ macros.
    void click(const char* button) { QTest::mouseClick(part<QPushButton>(button), Qt::LeftButton); }
    // Opens the search on COM3, asks IDs from-to at every rate or the chosen
    // one, and starts it.
    void startSearch(const QString& from, const QString& to, bool everyRate = true);
    // Two drives on the line, at IDs 2 and 3, listening at 57600 baud.
    void twoDrivesOnTheLine();

    // Owns the dialogs shown over it: deleting it deletes a dialog that is still open, which two
    // tests use on purpose.
    std::unique_ptr<QWidget> parent;
    std::unique_ptr<WorkbenchState> state;
    // What the port lister returns. A test may change it while a dialog is open; the dialog sees
    // the change at its next listing.
    QStringList ports;
    // How often the lister in init() was called.
    int listings = 0;
    // Makes the next line fail to open, then is cleared, so that a later line opens normally.
    std::exception_ptr nextOpenError;
    // Follows the newest line and turns null when that line is deleted, which lets a test see that
    // a port was let go.
    QPointer<FakeSerialLine> line; // owned by the controller's client or a search
    // How often the factory was asked for a line; an unchanged count shows that no port was
    // opened.
    int linesMade = 0;
    QList<QByteArray> sent; // on every line
    // The drives on every line made from now on, and the rate they listen at.
    std::vector<std::unique_ptr<DriveEmulator>> drives;
    int drivesBaud = 0;
    // Turns null by itself when the dialog is deleted, also when that happens through its parent.
    QPointer<QDialog> dialog;
    // How the last dialog finished (QDialog::DialogCode), -1 while it has not.
    int finishedWith = -1;
    // Set by track() when the dialog's coroutine is over. show() makes a new flag for every
    // dialog, so an earlier coroutine cannot mark a later one as ended.
    std::shared_ptr<bool> ended;
};

void ConnectionDialogTest::initTestCase() {
    // Applied before the first widget is made, because tests compare pixel heights and font sizes.
    theme::apply(*qApp);
}

void ConnectionDialogTest::init() {
    parent = std::make_unique<QWidget>();
    parent->resize(800, 600);
    parent->show();
    // The source folder serves as the data folder, so load() can read the assets kept there.
    // start() is not called: the product data stays unloaded unless a test awaits load() itself.
    state = std::make_unique<WorkbenchState>(QStringLiteral(MOLVANE_SOURCE_DIR));
    // With the simulator listed first, these two ports stand at indexes 1 and 2 of the drop-down.
    ports = {QStringLiteral("COM1"), QStringLiteral("COM3")};
    listings = 0;
    nextOpenError = nullptr;
    line = nullptr;
    linesMade = 0;
    sent.clear();
    // The lines hold plain pointers to these emulators. They can be deleted here because cleanup()
    // has already destroyed the state of the previous test, and its lines with it.
    drives.clear();
    drivesBaud = 0;
    dialog = nullptr;
    // Replaces the lister that the state's constructor sets, so the ports of the machine running
    // the tests play no part.
    state->portLister = [this] {
        ++listings;
        return ports;
    };
    // The lambda runs whenever a line is needed and reads the fixture's fields at that moment, so
    // a test can add drives or an open error after init() as long as the line has not been made.
    state->controller()->setLinkFactory(
        [this] {
            auto fake = std::make_unique<RecordingLine>(&sent);
            // std::exchange hands the error over and clears the field in one step, so it strikes
            // one line and a second try could succeed.
            if (nextOpenError)
                fake->failNextOpen(std::exchange(nextOpenError, nullptr));
            // The line gets a plain pointer; the emulator stays owned by `drives`, which therefore
            // has to outlive the line.
            for (const std::unique_ptr<DriveEmulator>& drive : drives)
                fake->addDrive(drive.get());
            fake->setFarEndBaudRate(drivesBaud);
            // Taken before the ownership is moved out below, since `fake` is null after that.
            line = fake.get();
            ++linesMade;
            return std::unique_ptr<SerialLink>(std::move(fake));
        },
        50ms);
}

// The order matters: the dialog refers to the state, so it goes first with its parent, and the
// connection is closed while the state that owns the controller still exists.
void ConnectionDialogTest::cleanup() {
    parent.reset();
    // Awaited, so that the line is closed before the controller goes. A test that connected
    // nothing, or closed its connection, skips this.
    if (state->controller()->connected())
        await(state->controller()->disconnect());
    state.reset();
}

// By the time the task arrives here the dialog is already open: a QCoro task runs at once up to
// its first wait. show() therefore only has to find it, and must be called for one dialog at a
// time.
QDialog* ConnectionDialogTest::show(QCoro::Task<void> task) {
    // A new flag rather than a reset one, because the coroutine of an earlier dialog may still
    // hold the old one.
    ended = std::make_shared<bool>(false);
    // The returned task is dropped on purpose. That does not cancel the coroutine: it runs on and
    // reports through the flag.
    track(std::move(task), ended);
    // A dialog that has just closed may still wait for its deletion.
    dialog = nullptr;
    for (QDialog* candidate : parent->findChildren<QDialog*>()) {
        // The dialog being looked for is on screen, while a closed one waiting for deletion is
        // hidden.
        if (candidate->isVisible())
            dialog = candidate;
    }
    if (!dialog)
        qFatal("no dialog is shown");
    // Neither Rejected (0) nor Accepted (1), so a dialog that has not finished cannot be taken for
    // a cancelled one.
    finishedWith = -1;
    connect(dialog, &QDialog::finished, this, [this](int result) { finishedWith = result; });
    return dialog;
}

void ConnectionDialogTest::firstOpeningShowsTheStartSettings() {
    showConnection();
    QCOMPARE(dialog->objectName(), QStringLiteral("connectionDialog"));
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->width(), 430);
    // Opening the dialog asks for the ports once, without a press on Refresh.
    QCOMPARE(listings, 1);

    auto* port = part<QComboBox>("portChoice");
    // The state starts in Korean, so the simulator appears under its Korean name although the
    // state stores "Simulator".
    QCOMPARE(entries(port), QStringList({"시뮬레이터", "COM1", "COM3"}));
    QCOMPARE(port->currentIndex(), 0);
    auto* baud = part<QComboBox>("baudChoice");
    // Up to the fastest rate a drive's line runs at.
    QCOMPARE(entries(baud),
             QStringList({"4800", "9600", "14400", "19200", "38400", "56000", "57600", "115200",
                          "230400", "460800", "921600", "1000000"}));
    // This rate and the ID below are the start values of WorkbenchState; no settings were given to
    // it.
    QCOMPARE(baud->currentText(), QStringLiteral("115200"));
    QCOMPARE(part<QLineEdit>("driveIdField")->text(), QStringLiteral("127"));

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
    // The order here is the order in which the test collects the shown texts; a text added to one
    // list needs its place in the other.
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
    // Set before the dialog opens, so the texts are checked as they are built, not as they change
    // under an open dialog.
    state->setLanguage(english);
    showConnection();
    // Compared as one list, so that a failure names the index of the first text that differs.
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
    // A lister that throws has to look the same to the user as one that finds nothing: the dialog
    // still opens, with the simulator as its one entry.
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
    // The three choices differ from the start values (Simulator, 115200, 127), so finding them in
    // the state later proves that they were stored.
    QVERIFY(pick(part<QComboBox>("portChoice"), "COM3"));
    QVERIFY(pick(part<QComboBox>("baudChoice"), "57600"));
    typeOver(part<QLineEdit>("driveIdField"), "1");
    click("openButton");

    // Connecting takes turns of the event loop, which this macro keeps running while it polls.
    QTRY_VERIFY(*ended);
    QCOMPARE(finishedWith, int(QDialog::Accepted));
    DriveController* c = state->controller();
    QVERIFY(c->connected() && !c->simulated());
    QCOMPARE(newestLog(*c),
             QStringLiteral("Serial port opened: COM3, 57600 baud, ID 1 (drive answered)"));
    // The controller keeps the line open after the dialog has closed, so `line` still points to
    // it.
    QCOMPARE(line->portName(), QStringLiteral("COM3"));
    QCOMPARE(line->baudRate(), 57600);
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
    // The start value is already "Simulator"; another port is put there first so that the check
    // below sees a real change.
    state->portName = QStringLiteral("COM3");
    showConnection();
    QVERIFY(pick(part<QComboBox>("portChoice"), "시뮬레이터"));
    typeOver(part<QLineEdit>("driveIdField"), idText);
    click("openButton");

    QTRY_VERIFY(*ended);
    QVERIFY(state->controller()->connected() && state->controller()->simulated());
    // Still null from init(): the factory was not asked for a line.
    QVERIFY(!line); // no serial line was opened
    // Picked under its Korean label but stored under the fixed name, so the choice holds after a
    // switch of language.
    QCOMPARE(state->portName, QStringLiteral("Simulator"));
    QCOMPARE(state->driveId, storedId);
}

void ConnectionDialogTest::cancelStoresAndConnectsNothing() {
    showConnection();
    // Port, rate and ID are all changed first: the start values found after Cancel then show that
    // none of the three was written.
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
    // The dialog must be opened after this, since its button is checked for the wording of an
    // existing connection.
    state->controller()->connectSimulator();
    showConnection();
    QCOMPARE(part<QPushButton>("openButton")->text(), label);
    click("openButton");

    // The same press ends the connection and the dialog.
    QTRY_VERIFY(*ended);
    QVERIFY(!state->controller()->connected());
    QCOMPARE(newestLog(*state->controller()), QStringLiteral("Disconnected"));
}

void ConnectionDialogTest::failuresKeepTheDialogOpenWithTheChoices_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("idText");
    QTest::addColumn<bool>("portFails");
    QTest::addColumn<QString>("message");
    // The last three columns tell what must hold after the failure: whether a connection exists,
    // and which port and rate are stored. Except in the simulator row these are the values from
    // before, COM1 and 9600.
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("storedPort");
    QTest::addColumn<int>("storedBaud");

    QTest::newRow("ID not a number")
        << "COM3"
        << "12a" << false << "FormatException: Drive ID is not a whole number: 12a" << false
        << "COM1" << 9600;
    // Nothing follows the colon and the space in this message, because the rejected text itself is
    // empty.
    QTest::newRow("empty ID") << "COM3"
                              << "" << false
                              << "FormatException: Drive ID is not a whole number: " << false
                              << "COM1" << 9600;
    // 256 is the first number above the range 0 to 255. It is a whole number, so it passes the
    // reading of the text and is refused as a node ID, with a different message.
    QTest::newRow("ID out of range")
        << "COM3"
        << "256" << false << "Invalid argument (nodeId): 256" << false << "COM1" << 9600;
    QTest::newRow("negative ID") << "COM3"
                                 << "-1" << false << "Invalid argument (nodeId): -1" << false
                                 << "COM1" << 9600;
    // The ID is valid here, so the failure comes from opening the line.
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
    // Port, rate and ID all differ from what the user picks below, so a value stored too early
    // would show.
    state->portName = QStringLiteral("COM1");
    state->baudRate = 9600;
    state->driveId = 9;
    if (portFails)
        nextOpenError = std::make_exception_ptr(SerialError(-1, QStringLiteral("No such port")));
    showConnection();
    QVERIFY(pick(part<QComboBox>("portChoice"), port));
    QVERIFY(pick(part<QComboBox>("baudChoice"), "57600"));
    typeOver(part<QLineEdit>("driveIdField"), idText);
    click("openButton");

    // The message arrives from a coroutine, so it is polled for. Once it is there the attempt has
    // failed and the checks below can read the state directly.
    QTRY_COMPARE(state->status, message);
    DriveController* c = state->controller();
    QCOMPARE(c->connected(), connected);
    QCOMPARE(state->portName, storedPort);
    QCOMPARE(state->baudRate, storedBaud);
    // The ID is the last of the three to be stored. Even in the simulator row, where port and rate
    // are already written, the old 9 stays.
    QCOMPARE(state->driveId, 9);
    if (portFails)
        QCOMPARE(newestLog(*c), QStringLiteral("Connection failed: No such port"));

    // The dialog stays, as the user left it, ready for another try.
    QVERIFY(!*ended);
    QVERIFY(dialog->isVisible());
    QCOMPARE(part<QComboBox>("portChoice")->currentText(), port);
    QCOMPARE(part<QComboBox>("baudChoice")->currentText(), QStringLiteral("57600"));
    QCOMPARE(part<QLineEdit>("driveIdField")->text(), idText);
    // Polled, because the message may be set a little before the dialog lets the user press the
    // button again.
    QTRY_VERIFY(part<QPushButton>("openButton")->isEnabled());
}

void ConnectionDialogTest::aRememberedPortThatIsGoneStaysChosen() {
    // Not in the list of init(), which offers COM1 and COM3.
    state->portName = QStringLiteral("COM9");
    state->driveId = 2;
    showConnection();
    auto* port = part<QComboBox>("portChoice");
    // The box has no entry to show, so it stays empty; it does not fall back to another port, and
    // Open below still uses COM9.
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
    // Between the two digits of 42. Setting the text again would move the cursor to the end,
    // position 2, so the check after the refresh notices a field that was rewritten.
    field->setCursorPosition(1);

    ports = {QStringLiteral("COM3"), QStringLiteral("COM4")};
    click("refreshButton");
    // Once for the opening and once for the button.
    QCOMPARE(listings, 2);
    auto* port = part<QComboBox>("portChoice");
    QCOMPARE(entries(port), QStringList({"Simulator", "COM3", "COM4"}));
    QCOMPARE(port->currentText(), QStringLiteral("COM3"));
    QCOMPARE(field->text(), QStringLiteral("42"));
    QCOMPARE(field->cursorPosition(), 1); // the field was left alone

    // The chosen port goes away: nothing is shown, but it is still the choice.
    ports = {QStringLiteral("COM4")};
    click("refreshButton");
    // COM3 left the list, but the dialog keeps the choice apart from what the box can show: Open
    // connects to COM3.
    QCOMPARE(port->currentIndex(), -1);
    click("openButton");
    QTRY_VERIFY(*ended);
    QCOMPARE(state->portName, QStringLiteral("COM3"));
    QCOMPARE(state->driveId, 42);
}

void ConnectionDialogTest::closingTheParentEndsTheWait() {
    QPointer<QDialog> shown = showConnection();
    parent.reset();
    // Deleting the parent deletes the dialog on the spot, so this needs no polling. The coroutine
    // waiting for the dialog may need the event loop to end, so the next check does.
    QVERIFY(!shown);
    QTRY_VERIFY(*ended);
}

// Call this before the line is made: the factory gives a new line the drives and the rate that are
// set at that moment.
void ConnectionDialogTest::twoDrivesOnTheLine() {
    for (const int id : {2, 3}) {
        auto drive = std::make_unique<DriveEmulator>(id);
        drive->setObject(0x1000, 0, 32, 0x00020192);
        // The product code differs by drive: 0x1000 + 2 gives 0x00001002 and 0x1000 + 3 gives
        // 0x00001003. The results table must show these, next to the revision 0x00010002 set
        // below.
        drive->setObject(0x1018, 2, 32, 0x1000 + id);
        drive->setObject(0x1018, 3, 32, 0x00010002);
        drive->setObject(0x6041, 0, 16, 0x0040);
        drives.push_back(std::move(drive));
    }
    drivesBaud = 57600;
}

// A failed QVERIFY leaves just the function it stands in. Callers must therefore ask
// QTest::currentTestFailed() afterwards, or the test would go on without a running search.
void ConnectionDialogTest::startSearch(const QString& from, const QString& to, bool everyRate) {
    QVERIFY(pick(part<QComboBox>("portChoice"), "COM3"));
    click("searchButton");
    QVERIFY(part<QWidget>("searchPanel")->isVisible());
    // Every rate and every ID unless told otherwise.
    QVERIFY(part<QRadioButton>("searchAllIds")->isChecked());
    QVERIFY(part<QRadioButton>("searchAllBauds")->isChecked());
    // Typing in these fields has to switch the choice from all IDs to the range by itself; the
    // check below relies on no click having been made for it.
    typeOver(part<QLineEdit>("searchFromField"), from);
    typeOver(part<QLineEdit>("searchToField"), to);
    QVERIFY(part<QRadioButton>("searchIdRange")->isChecked());
    if (!everyRate)
        QTest::mouseClick(part<QRadioButton>("searchChosenBaud"), Qt::LeftButton);
    // Returns while the search is still under way, or after it was refused; the caller waits for
    // the outcome it expects.
    click("startSearchButton");
}

void ConnectionDialogTest::aSearchFindsTheDrivesAndAChoiceFillsTheDialog_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("choice"); // how the user takes the second drive
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("headers");

    const QStringList english = {"ID", "Baud (bps)", "Device name", "Software version",
                                 "Product code / revision"};
    const QStringList korean = {"ID", "통신 속도", "장치 이름", "소프트웨어 버전",
                                "제품 코드 / 리비전"};
    QTest::newRow("English, a click")
        << true << "click"
        << "2 drives answered on COM3. Choose one to fill in the settings." << english;
    QTest::newRow("Korean, Enter")
        << false << "enter"
        << "COM3 포트에서 드라이브 2대가 응답했습니다. 선택하면 설정에 채워집니다." << korean;
}

void ConnectionDialogTest::aSearchFindsTheDrivesAndAChoiceFillsTheDialog() {
    QFETCH(bool, english);
    QFETCH(QString, choice);
    QFETCH(QString, status);
    QFETCH(QStringList, headers);

    // The shipped catalog: what a drive is asked for follows its product.
    await(state->load());
    state->setLanguage(english);
    twoDrivesOnTheLine();
    showConnection();
    QCOMPARE(part<QPushButton>("searchButton")->text(),
             english ? QStringLiteral("Search") : QStringLiteral("드라이브 찾기"));
    // IDs 1 and 4 have no drive behind them, so the search must get past silent IDs before and
    // after those that answer.
    startSearch("1", "4");
    if (QTest::currentTestFailed())
        return;
    // The port is the search's until it ends.
    QVERIFY(!part<QPushButton>("openButton")->isEnabled());
    QVERIFY(!part<QPushButton>("searchButton")->isEnabled());
    QVERIFY(part<QPushButton>("cancelSearchButton")->isEnabled());
    auto* progress = part<QProgressBar>("searchProgress");
    // The start button coming back marks the end of the search. The wait is long because the
    // silent IDs, and the rates at which no drive listens, each have to run into their timeout.
    QTRY_VERIFY_WITH_TIMEOUT(part<QPushButton>("startSearchButton")->isEnabled(), 20000);
    // One step for each ID at each rate: IDs 1 to 4 are four steps per rate, so twelve rates would
    // make 48.
    QCOMPARE(progress->maximum(), 4 * int(driveBaudRates().size()));
    QCOMPARE(progress->value(), progress->maximum());
    QVERIFY(part<QPushButton>("openButton")->isEnabled());

    auto* results = part<QTableView>("searchResults");
    QAbstractItemModel* model = results->model();
    QStringList shownHeaders;
    for (int column = 0; column < model->columnCount(); ++column)
        shownHeaders << model->headerData(column, Qt::Horizontal).toString();
    QCOMPARE(shownHeaders, headers);
    QCOMPARE(model->rowCount(), 2);
    // Reads the cells as displayed, so the formatting of the numbers is checked too.
    const auto row = [model](int r) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells << model->index(r, column).data().toString();
        return cells;
    };
    // The strings are not carried over the link: unknown, not empty.
    QCOMPARE(row(0), QStringList({"2", "57600", "—", "—", "0x00001002 / 0x00010002"}));
    QCOMPARE(row(1), QStringList({"3", "57600", "—", "—", "0x00001003 / 0x00010002"}));
    QCOMPARE(part<QLabel>("searchStatus")->text(), status);
    // Nothing but reads went to the drives.
    QVERIFY(!sent.isEmpty());
    // Covers the search for the IDs and the reading of the details alike: a frame with another
    // command in any of them fails the test.
    for (const QByteArray& frame : std::as_const(sent))
        QCOMPARE(ZarnUartCodec::decode(frame, quint8(frame.at(0))).command(), 0x40);

    if (choice == QLatin1String("enter")) {
        results->setFocus();
        QTest::keyClick(results, Qt::Key_Down); // the first row
        // The second press reaches the row of drive 3. Moving through the rows must not fill in
        // anything yet, so the ID field still holds 127 until Return is pressed.
        QTest::keyClick(results, Qt::Key_Down);
        QCOMPARE(part<QLineEdit>("driveIdField")->text(), QStringLiteral("127"));
        QTest::keyClick(results, Qt::Key_Return);
    } else {
        // visualRect() counts from the viewport, so the click below goes to the viewport and not
        // to the table, whose header would shift it.
        const QPoint at = results->visualRect(model->index(1, 1)).center();
        QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, at);
    }
    QCOMPARE(part<QComboBox>("portChoice")->currentText(), QStringLiteral("COM3"));
    QCOMPARE(part<QComboBox>("baudChoice")->currentText(), QStringLiteral("57600"));
    // ID 3 belongs to the second row, and the rate above comes from the same row: the box still
    // stood at 115200 before the choice.
    QCOMPARE(part<QLineEdit>("driveIdField")->text(), QStringLiteral("3"));

    // And Open connects to that drive.
    click("openButton");
    QTRY_VERIFY(*ended);
    QCOMPARE(state->portName, QStringLiteral("COM3"));
    QCOMPARE(state->baudRate, 57600);
    QCOMPARE(state->driveId, 3);
}

void ConnectionDialogTest::aSearchThatFindsNobodySaysSo_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("status");
    QTest::newRow("English") << true
                             << "No drive answered on COM3. Check the cable, the drive's power and "
                                "its baud rate.";
    QTest::newRow("Korean") << false
                            << "COM3 포트에서 응답한 드라이브가 없습니다. 케이블, 드라이브 전원, "
                               "통신 속도를 확인하십시오.";
}

void ConnectionDialogTest::aSearchThatFindsNobodySaysSo() {
    QFETCH(bool, english);
    QFETCH(QString, status);

    state->setLanguage(english);
    // The rate box is left at 115200, so a search at the chosen rate alone passes both drives by
    // although their IDs lie in the range.
    twoDrivesOnTheLine(); // at 57600, not at the rate searched
    showConnection();
    startSearch("1", "5", false);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(part<QPushButton>("startSearchButton")->isEnabled(), 20000);
    QCOMPARE(part<QLabel>("searchStatus")->text(), status);
    QCOMPARE(part<QTableView>("searchResults")->model()->rowCount(), 0);
    QCOMPARE(linesMade, 1); // the chosen rate alone
    // Five IDs at one rate make five steps, and the bar reaches the last of them without an
    // answer.
    QCOMPARE(part<QProgressBar>("searchProgress")->value(), 5);
}

void ConnectionDialogTest::aSearchIsRefusedWhereItCannotRun_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("english");
    // Refusals over the port carry the prefix "Bad state: "; those over the ID range are shown
    // without one.
    QTest::addColumn<QString>("message");

    QTest::newRow("the simulator, English")
        << "simulator" << true
        << "Bad state: Choose a serial port to search; the simulator is on "
           "none.";
    QTest::newRow("the simulator, Korean")
        << "simulator" << false
        << "Bad state: 검색할 시리얼 포트를 선택하십시오. 시뮬레이터는 포트가 없습니다.";
    QTest::newRow("connected to that port")
        << "connected" << true << "Bad state: Close the connection to COM3 before searching it.";
    QTest::newRow("connected to that port, Korean")
        << "connected" << false << "Bad state: COM3 포트를 검색하려면 먼저 연결을 해제하십시오.";
    QTest::newRow("a range the wrong way round")
        << "range" << true
        << "Drive IDs to search: enter whole numbers from 0 to 255, the first not above the last.";
    QTest::newRow("a range beyond 255, Korean")
        << "range" << false
        << "검색할 드라이브 ID: 0–255의 정수를 입력하고, 시작 값이 끝 값보다 크지 않게 하십시오.";
}

void ConnectionDialogTest::aSearchIsRefusedWhereItCannotRun() {
    QFETCH(QString, situation);
    QFETCH(bool, english);
    QFETCH(QString, message);

    state->setLanguage(english);
    twoDrivesOnTheLine();
    if (situation == QLatin1String("connected")) {
        // This makes a line, so the drives have to be set up before it; drive 2 answers at 57600.
        await(state->controller()->connectSerial(QStringLiteral("COM3"), 57600, 2));
    }
    // Taken after a possible connection: 1 when the test connected first, otherwise 0. The count
    // must be the same after the refusal.
    const int linesBefore = linesMade;
    showConnection();
    if (situation == QLatin1String("simulator")) {
        // Not through startSearch(), which would choose COM3; the simulator has to remain the
        // chosen port.
        click("searchButton");
        click("startSearchButton");
    } else if (situation == QLatin1String("range")) {
        // The English row asks for 9 to 3, with the first above the last; the Korean row asks for
        // 1 to 300, beyond the highest ID.
        startSearch(english ? "9" : "1", english ? "3" : "300");
    } else {
        startSearch("1", "4");
    }
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE(state->status, message);
    // The refusal stands in both places: in the state's status and in the search panel of the
    // dialog.
    QCOMPARE(part<QLabel>("searchStatus")->text(), message);
    QCOMPARE(linesMade, linesBefore); // the port was never opened for it
    QVERIFY(part<QPushButton>("startSearchButton")->isEnabled());
}

void ConnectionDialogTest::cancellingOrClosingEndsTheSearch_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("status");
    QTest::newRow("Cancel search")
        << "cancelSearchButton" << true << "Search cancelled; 0 drives found so far.";
    QTest::newRow("Cancel search, Korean")
        << "cancelSearchButton" << false << "검색을 취소했습니다. 지금까지 찾은 드라이브: 0대.";
    // The status is left empty because this row ends before it is compared: the dialog has closed.
    QTest::newRow("the dialog's Cancel") << "cancelButton" << true << "";
}

void ConnectionDialogTest::cancellingOrClosingEndsTheSearch() {
    QFETCH(QString, button);
    QFETCH(bool, english);
    QFETCH(QString, status);

    state->setLanguage(english);
    showConnection(); // a silent line: every ID at every rate would take minutes
    // 256 IDs at every rate, so the search cannot end by itself before the button is pressed.
    startSearch("0", "255");
    if (QTest::currentTestFailed())
        return;
    // The search has to hold a line before it is cancelled, or letting the port go would prove
    // nothing.
    QTRY_VERIFY(line);
    // A second pointer, because `line` would move on to the next one if the search opened another.
    // This one stays with the first line and turns null when that is deleted.
    QPointer<FakeSerialLine> searched = line;
    click(button.toLatin1().constData());
    // The search lets the port go at once, not after the IDs still to ask.
    QTRY_VERIFY_WITH_TIMEOUT(!searched, 2000);
    // Still one line: the cancelled search did not go on to the next rate.
    QCOMPARE(linesMade, 1);
    if (button == QLatin1String("cancelButton")) {
        QTRY_VERIFY(*ended);
        return;
    }
    QVERIFY(dialog->isVisible());
    QTRY_VERIFY(part<QPushButton>("startSearchButton")->isEnabled());
    QCOMPARE(part<QLabel>("searchStatus")->text(), status);
    QCOMPARE(state->status, QString()); // a cancel is no failure
}

void ConnectionDialogTest::searchResultsFitTheWindow_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QSize>("window");
    QTest::newRow("English, 1440 x 900") << true << QSize(1440, 900);
    QTest::newRow("Korean, 1440 x 900") << false << QSize(1440, 900);
    QTest::newRow("English, 1024 x 600") << true << QSize(1024, 600);
    // The smaller window in both languages: texts differ in width, so a layout that fits in one
    // may not fit in the other.
    QTest::newRow("Korean, 1024 x 600") << false << QSize(1024, 600);
}

void ConnectionDialogTest::searchResultsFitTheWindow() {
    QFETCH(bool, english);
    QFETCH(QSize, window);

    // The real window behind the dialog, as a user sees it.
    parent.reset();
    // Brings its own window and state, so the fixture's state stays idle here and the lister and
    // the factory have to be set once more.
    WorkbenchFrame frame(english);
    frame.window.resize(window);
    frame.state.portLister = [] { return QStringList{"COM1", "COM3"}; };
    frame.state.controller()->setLinkFactory(
        [this] {
            // A plain fake line: what is sent and how many lines are made does not matter here, so
            // `sent`, `line` and `linesMade` stay untouched.
            auto fake = std::make_unique<FakeSerialLine>();
            for (const std::unique_ptr<DriveEmulator>& drive : drives)
                fake->addDrive(drive.get());
            fake->setFarEndBaudRate(drivesBaud);
            return std::unique_ptr<SerialLink>(std::move(fake));
        },
        50ms);
    twoDrivesOnTheLine();
    ended = std::make_shared<bool>(false);
    // show() cannot be used, since it looks for the dialog under `parent`, which was deleted
    // above. `dialog` is set by hand so that part() and click() work.
    track(connection(frame.state, &frame.window), ended);
    dialog = frame.window.findChild<QDialog*>(QStringLiteral("connectionDialog"));
    QVERIFY(dialog);
    // Pictures are written only when this variable names a folder; an ordinary run saves nothing.
    const QString folder = qEnvironmentVariable("MOLVANE_SHOTS");
    // The dialog over the window, where the window manager would put it,
    // and the dialog alone.
    const auto shot = [&](const QString& what) {
        if (folder.isEmpty())
            return;
        // Lets pending layout and paint work finish, so the pictures show the dialog as it has
        // settled.
        QCoreApplication::processEvents();
        QPixmap picture = frame.window.grab();
        QPainter painter(&picture);
        const QPixmap shown = dialog->grab();
        // Centres the dialog on the window: one 430 wide over a window 1440 wide is drawn at x =
        // (1440 - 430) / 2 = 505.
        painter.drawPixmap((picture.width() - shown.width()) / 2,
                           (picture.height() - shown.height()) / 2, shown);
        // The painter must let go of the picture before it is saved below.
        painter.end();
        QDir().mkpath(folder);
        // Gives names such as connection_search_en_1440x900, so the rows do not overwrite each
        // other's pictures.
        const QString name = QStringLiteral("connection_%1_%2_%3x%4")
                                 .arg(what, english ? "en" : "ko")
                                 .arg(window.width())
                                 .arg(window.height());
        picture.save(QDir(folder).filePath(name + QStringLiteral(".png")));
        shown.save(QDir(folder).filePath(name + QStringLiteral("_dialog.png")));
    };
    QVERIFY(pick(part<QComboBox>("portChoice"), "COM3"));
    // The rate at which the two drives listen; the search below asks at the chosen rate alone and
    // must find both.
    QVERIFY(pick(part<QComboBox>("baudChoice"), "57600"));
    shot(QStringLiteral("settings"));
    click("searchButton");
    QTest::mouseClick(part<QRadioButton>("searchChosenBaud"), Qt::LeftButton);
    typeOver(part<QLineEdit>("searchFromField"), "1");
    typeOver(part<QLineEdit>("searchToField"), "8");
    click("startSearchButton");
    QTRY_VERIFY_WITH_TIMEOUT(part<QPushButton>("startSearchButton")->isEnabled(), 20000);
    QCOMPARE(part<QTableView>("searchResults")->model()->rowCount(), 2);
    QCoreApplication::processEvents();

    // The whole dialog fits the window, and every part of it shows whole.
    QVERIFY2(dialog->height() <= window.height() && dialog->width() <= window.width(),
             qPrintable(QStringLiteral("%1 x %2").arg(dialog->width()).arg(dialog->height())));
    for (QWidget* child : dialog->findChildren<QWidget*>()) {
        // Hidden parts take no room on screen, and unnamed widgets are skipped, such as those Qt
        // makes inside its own controls.
        if (!child->isVisible() || child->objectName().isEmpty())
            continue;
        // A child's position counts from its own parent, which may be a panel inside the dialog,
        // so it is mapped to the dialog before the comparison.
        const QRect inDialog(child->mapTo(dialog, QPoint(0, 0)), child->size());
        QVERIFY2(dialog->rect().contains(inDialog), qPrintable(child->objectName()));
        // A label that wraps may be narrower than its whole text, so the width is compared for the
        // others alone.
        if (auto* label = qobject_cast<QLabel*>(child); label && !label->wordWrap())
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                     qPrintable(label->objectName() + ": " + label->text()));
        // QAbstractButton takes in the radio buttons as well as the push buttons.
        if (auto* button = qobject_cast<QAbstractButton*>(child))
            QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) <= button->width(),
                     qPrintable(button->objectName() + ": " + button->text()));
    }

    shot(QStringLiteral("search"));
    // The coroutine refers to the frame's state, so it has to be over before `frame` goes out of
    // scope at the end of the test.
    dialog->reject();
    QTRY_VERIFY(*ended);
}

void ConnectionDialogTest::aboutShowsTheProgramAndCloses_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("close");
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
    // show() serves this dialog as well, because it looks for a visible dialog and not for a
    // particular name.
    show(about(*state, parent.get()));
    QCOMPARE(dialog->objectName(), QStringLiteral("aboutDialog"));
    QVERIFY(dialog->isModal());
    auto* title = part<QLabel>("aboutTitle");
    QCOMPARE(title->text(), QStringLiteral("Molvane"));
    QVERIFY(title->font().bold());
    QCOMPARE(part<QLabel>("aboutTagline")->text(),
             QStringLiteral("Motor Drive Tuning & Diagnostics"));
    QCOMPARE(part<QLabel>("aboutVersion")->text(), version);
    // An image that could not be loaded would leave a null pixmap and an empty space in the
    // dialog.
    QVERIFY(!part<QLabel>("aboutIcon")->pixmap().isNull());
    QCOMPARE(part<QPushButton>("closeButton")->text(), close);

    click("closeButton");
    QTRY_VERIFY(*ended);
}

void ConnectionDialogTest::aboutEndsWithItsParent() {
    show(about(*state, parent.get()));
    // Nobody presses Close here: the deletion of the parent alone has to end the coroutine.
    parent.reset();
    QTRY_VERIFY(*ended);
}

// Makes the application object that widgets need and runs the slots. The .moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(ConnectionDialogTest)
#include "tst_connection_dialog.moc"
