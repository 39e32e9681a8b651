// The window tells the truth about the link: connected only once the drive
// has answered, "No response" as soon as it falls silent, back by itself when
// it answers again, and the header, status bar and toolbar always saying the
// same. Through the real serial library to an emulated drive on a pty.
#include "app/frame/frame_widgets.h"
#include "app/frame/link_colours.h"
#include "app/screens/object_table_model.h"
#include "app/screens/parameters/parameter_screen.h"
#include "core/errors.h"
#include "support/await.h"
#include "support/pty_port.h"
#include "support/workbench_frame.h"
#include "ui/legacy_controls.h"
#include "ui/legacy_form_widgets.h"
#include "workbench/connection_words.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace std::chrono_literals;

// Drives the whole window against a pseudo-terminal with an emulated drive on its far end, and
// reads back what the labels, fields and buttons say in English and Korean. A serial test fills
// the emulator with objects, connects, and then disturbs the link or the objects: silence, a
// refused object, a closed line. Words and colours kept from the healthy state are the measure for
// what is shown afterwards. The emulator and the pty must outlive the connection, so most tests
// disconnect before they return.
class HonestConnectionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void aPortWithNoDriveEndsTheConnectionWithTheMessage_data();
    void aPortWithNoDriveEndsTheConnectionWithTheMessage();
    void aDriveThatFallsSilentIsShownAndComesBackByItself_data();
    void aDriveThatFallsSilentIsShownAndComesBackByItself();
    void aRefusedStateObjectIsNamedAndTheRestStillRead_data();
    void aRefusedStateObjectIsNamedAndTheRestStillRead();
    void velocityIsInRpmFromTheFirstPollAndRawWithoutItsFactors_data();
    void velocityIsInRpmFromTheFirstPollAndRawWithoutItsFactors();
    void aLostPortEndsTheConnectionAndComesBackInOneClick_data();
    void aLostPortEndsTheConnectionAndComesBackInOneClick();
    void headerStatusBarAndToolbarAgree_data();
    void headerStatusBarAndToolbarAgree();

private:
    // The reason no pty can be had on this machine, empty when one can. It is set once, before the
    // first test.
    QString m_skip;
};

// A macro because QSKIP returns from the function it stands in, which must be the test itself. The
// open "if" means it must not be followed by an "else".
#define SKIP_WITHOUT_PTY                                                                           \
    if (!m_skip.isEmpty())                                                                         \
    QSKIP(qPrintable(m_skip))

namespace {

// What the three places say about the link, side by side.
struct LinkWords {
    QString tag;
    QColor tagColour;
    QString status;
    QString connectButton;
};

// Refreshes the frame before reading, so that the words belong to the state of this moment. They
// are returned as copies and can be compared after the window has moved on.
LinkWords linkWords(WorkbenchFrame& f) {
    f.window.refreshNow();
    auto* tag = f.find<QLabel>(QStringLiteral("connectionTag"));
    return {tag->text(), tag->palette().color(QPalette::WindowText),
            f.find<QLabel>(QStringLiteral("connectionState"))->text(),
            f.find<QToolButton>(QStringLiteral("connectButton"))->text()};
}

// The commissioning screen's position as it shows now: text, ink, tooltip.
struct ShownField {
    QString text;
    QColor ink;
    QString tip;
};

// Switches the window to the commissioning screen and leaves it there, which some callers use on
// purpose.
ShownField commissioningPosition(WorkbenchFrame& f) {
    f.show(QStringLiteral("Easy_form"));
    auto* field = f.find<QLineEdit>(QStringLiteral("actual_pos_tb"));
    return {field->text(), field->palette().color(QPalette::Text), field->toolTip()};
}

// The Parameters screen's current value of an object: text, ink, tooltip.
struct ShownCell {
    QString text;
    // Invalid when the model asks for no colour of its own, which is how a live value looks.
    QVariant ink;
    QString tip;
};

// Switches the window to the Parameters screen. The key is index and sub-index in hex, so "606300"
// is object 0x6063, sub-index 0; it must be in the group the screen shows.
ShownCell parameterCurrentValue(WorkbenchFrame& f, const QString& key) {
    f.show(QStringLiteral("Parameter_form"));
    auto* screen = qobject_cast<ParameterScreen*>(f.window.currentScreen());
    // QVERIFY cannot be used here: it returns nothing, and this function has to return a cell.
    if (!screen)
        qFatal("no parameter screen is shown");
    const ObjectTableModel* model = screen->model();
    const QModelIndex cell =
        model->index(model->rowOfKey(key), model->columnOf(ObjectTableModel::Column::currentValue));
    return {cell.data().toString(), cell.data(Qt::ForegroundRole),
            cell.data(Qt::ToolTipRole).toString()};
}

// Gives the emulated drive the controller's objects, so that reading them is answered. The status
// word 0x0040 is the state "Switch on disabled". Tests call this first and then set or drop single
// objects on top of it.
void holdServoObjects(PtyDrivePeer& peer, DriveController* controller) {
    peer.withDrive([controller](DriveEmulator& drive) {
        drive.holdObjects(controller->objects());
        drive.setObject(0x6041, 0, 16, 0x0040);
    });
}

} // namespace

void HonestConnectionTest::initTestCase() {
    // Qt Test runs this once before the other tests; the serial tests look only at the stored
    // reason.
    m_skip = PtyPort::unavailableReason();
}

void HonestConnectionTest::aPortWithNoDriveEndsTheConnectionWithTheMessage_data() {
    QTest::addColumn<bool>("english");
    // The whole message, with the port name, baud rate and drive ID in it. They must match what
    // the test sets below, and the port name is the one the pty goes by.
    QTest::addColumn<QString>("message");
    QTest::newRow("English") << true
                             << QStringLiteral(
                                    "No answer from the drive on /dev/ttyS0 at 57600 baud, ID 7. "
                                    "Check that the port, the baud rate and the drive ID match the "
                                    "drive, and that the cable is connected and the drive is "
                                    "powered.");
    QTest::newRow("Korean") << false
                            << QString::fromUtf8(
                                   "/dev/ttyS0 포트(57600 bps, ID 7)에서 드라이브가 응답하지 "
                                   "않습니다. 포트, 통신 속도, 드라이브 ID가 드라이브와 맞는지, "
                                   "케이블이 연결되어 있고 드라이브 전원이 켜져 있는지 "
                                   "확인하십시오.");
}

void HonestConnectionTest::aPortWithNoDriveEndsTheConnectionWithTheMessage() {
    SKIP_WITHOUT_PTY;
    QFETCH(bool, english);
    QFETCH(QString, message);
    PtyPort pty; // nothing on the far end answers
    WorkbenchFrame f(english);
    // The dialog is offered just the test's own port, whatever ports the machine has.
    f.state.portLister = [&pty] { return QStringList{pty.portName()}; };
    f.state.portName = pty.portName();
    // The rate and the ID differ from the 115200 and 1 of the other tests, so the message must
    // have taken them from the choice made here.
    f.state.baudRate = 57600;
    f.state.driveId = 7;
    const LinkWords before = linkWords(f);

    // As a user does it: COM Setting, then Open.
    QTest::mouseClick(f.find<QToolButton>(QStringLiteral("comSettingButton")), Qt::LeftButton);
    QDialog* dialog = nullptr;
    // The assignment stands inside the condition so that each retry looks for the dialog again; it
    // need not exist right after the click.
    QTRY_VERIFY((dialog = f.window.findChild<QDialog*>(QStringLiteral("connectionDialog"))) &&
                dialog->isVisible());
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("openButton")),
                      Qt::LeftButton);
    // The attempt must be seen while it is still under way, before the silence ends it.
    QTRY_VERIFY(f.state.controller()->connecting());
    QCOMPARE(linkWords(f).status, english ? QStringLiteral("Connect State: Connecting")
                                          : QString::fromUtf8("통신: 연결 중"));

    // Longer than the usual five seconds of QTRY_COMPARE, because the attempt first has to wait in
    // vain for an answer.
    QTRY_COMPARE_WITH_TIMEOUT(f.window.transientMessage(), message, 10000);
    DriveController* controller = f.state.controller();
    QVERIFY(!controller->connected());
    QVERIFY(!controller->connecting());
    // No polling may be left running on a port that never gave a connection.
    QVERIFY(!controller->timerRunning());
    // The newest log line comes first.
    QVERIFY(
        controller->logLines().first().contains(QStringLiteral("Connection failed: No answer")));
    // Nothing pretends otherwise: the frame reads as it did before.
    const LinkWords after = linkWords(f);
    QCOMPARE(after.tag, before.tag);
    QCOMPARE(after.status, before.status);
    QCOMPARE(after.connectButton, before.connectButton);
    // The dialog stays open with the choices, so they can be corrected.
    QVERIFY(dialog->isVisible());
    f.shot(english ? QStringLiteral("connection_no_answer_en")
                   : QStringLiteral("connection_no_answer_ko"));
    dialog->reject();
}

void HonestConnectionTest::aDriveThatFallsSilentIsShownAndComesBackByItself_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("English") << true;
    QTest::newRow("Korean") << false;
}

// Takes one connection through answering, silent and answering again. What was shown while the
// drive answered is kept, so that the return is measured against it and not against fixed colours.
void HonestConnectionTest::aDriveThatFallsSilentIsShownAndComesBackByItself() {
    SKIP_WITHOUT_PTY;
    QFETCH(bool, english);
    PtyPort pty;
    // Node ID and baud rate must be the ones passed to connectSerial() below, or the two ends do
    // not understand each other.
    PtyDrivePeer peer(pty.master(), 1, 115200);
    WorkbenchFrame f(english);
    DriveController* controller = f.state.controller();
    holdServoObjects(peer, controller);
    // Two input terminals on, so that the I/O screen has lit lamps to grey.
    const DriveParameter inputs = *controller->ioParameter(true, QStringLiteral("Real"));
    peer.withDrive([&inputs](DriveEmulator& drive) {
        drive.setObject(0x6063, 0, 32, 4321);
        // The high half is the number before the point and the low half the one after it: 0x0002
        // is 2 and 0x0011 is 17.
        drive.setObject(0x1018, 3, 32, 0x00020011); // revision 2.17
        // 0x5 sets bits 0 and 2.
        drive.setObject(inputs.index(), inputs.subIndex(), inputs.bitWidth(), 0x5);
    });
    await(controller->connectSerial(pty.portName(), 115200, 1));
    QVERIFY(controller->connected());
    QVERIFY(controller->responding());
    QTRY_COMPARE(controller->actualPosition(), 4321.0);
    auto* firmware = f.find<QLabel>(QStringLiteral("firmwareText"));
    // The version may arrive later than the connection itself, so the label is waited for.
    QTRY_COMPARE(firmware->text(), english ? QStringLiteral("Servo Firmware Ver: 2.17")
                                           : QString::fromUtf8("드라이브 펌웨어: 2.17"));
    const ShownField freshField = commissioningPosition(f);
    QCOMPARE(freshField.text, QStringLiteral("4321"));
    QCOMPARE(freshField.tip, QString());
    // The call is repeated with each retry, so the cell is read anew until the poll has brought
    // the value.
    QTRY_COMPARE(parameterCurrentValue(f, QStringLiteral("606300")).text, QStringLiteral("4321"));
    const ShownCell freshCell = parameterCurrentValue(f, QStringLiteral("606300"));
    QVERIFY(!freshCell.ink.isValid());
    QCOMPARE(freshCell.tip, QStringLiteral("4321"));
    f.show(QStringLiteral("Io_form"));
    // The inputs must have been read before the drive falls silent, or there would be no last
    // value to show greyed.
    QTRY_COMPARE(controller->values().value(inputs.key()), qint64(0x5));
    // Kept to be compared, word for word, with the header and status bar after the drive has come
    // back.
    const LinkWords answering = linkWords(f);
    QVERIFY(answering.tag.endsWith(english ? QStringLiteral("SERIAL")
                                           : QString::fromUtf8("시리얼 통신")));
    // The leading space is part of the label's text. The state comes from the 0x0040 set in
    // holdServoObjects().
    QCOMPARE(f.find<QLabel>(QStringLiteral("driveState"))->text(),
             english ? QStringLiteral(" Switch on disabled")
                     : QString::fromUtf8(" 스위치 온 금지"));

    // The line stays open and only the answers stop. A closed line is a different case with its
    // own test below.
    peer.withDrive([](DriveEmulator& drive) { drive.setFault(QStringLiteral("silent")); });
    // Going silent has to be noticed from answers that do not come, so this may take longer than
    // the usual wait.
    QTRY_VERIFY_WITH_TIMEOUT(controller->noResponse(), 10000);
    const LinkWords silent = linkWords(f);
    const QString noResponse =
        english ? QStringLiteral("No response") : QString::fromUtf8("응답 없음");
    QVERIFY2(silent.tag.endsWith(noResponse), qPrintable(silent.tag));
    // The colour is checked as well as the words, in the header here and in the status bar below.
    QCOMPARE(silent.tagColour, linkcolours::kNoResponseRed);
    QVERIFY2(silent.status.endsWith(noResponse), qPrintable(silent.status));
    QCOMPARE(
        f.find<QLabel>(QStringLiteral("connectionState"))->palette().color(QPalette::WindowText),
        linkcolours::kNoResponseRed);
    // The values on screen are the last ones read, and say so.
    auto* values = f.find<ElidedLabel>(QStringLiteral("driveValues"));
    QVERIFY2(values->text().contains(english ? QStringLiteral("last known values")
                                             : QString::fromUtf8("마지막으로 읽은 값")),
             qPrintable(values->text()));
    // The last position is still there: silence marks the values and does not clear them.
    QVERIFY(values->text().contains(QStringLiteral("4321")));
    f.shot(english ? QStringLiteral("connection_no_response_en")
                   : QStringLiteral("connection_no_response_ko"));
    // So do the screens' own fields: greyed, with the reason on hover.
    const ShownField silentField = commissioningPosition(f);
    QCOMPARE(silentField.text, QStringLiteral("4321"));
    QCOMPARE(silentField.ink, QColor::fromRgba(legacy::kDisabledText));
    QCOMPARE(silentField.tip,
             english ? QStringLiteral("Last known value: the drive does not answer")
                     : QString::fromUtf8("마지막으로 읽은 값: 드라이브가 응답하지 않습니다"));
    const ShownCell silentCell = parameterCurrentValue(f, QStringLiteral("606300"));
    QCOMPARE(silentCell.text, QStringLiteral("4321"));
    // The model hands out a brush, not a colour, so the colour is taken from it.
    QCOMPARE(silentCell.ink.value<QBrush>().color(), QColor(0x80, 0x80, 0x80));
    QCOMPARE(silentCell.tip, english ? QStringLiteral("4321 (last known value: no response)")
                                     : QString::fromUtf8("4321 (마지막으로 읽은 값: 응답 없음)"));
    const QSize size = f.window.size();
    // The greyed screens are pictured at a large and a small window size; the old size is put back
    // afterwards.
    for (const QSize shown : {QSize(1440, 900), QSize(1024, 600)}) {
        f.window.resize(shown);
        for (const QString& route : {QStringLiteral("Easy_form"), QStringLiteral("Io_form")}) {
            f.show(route);
            f.shot(QStringLiteral("no_response_%1_%2_%3")
                       .arg(route)
                       .arg(shown.width())
                       .arg(english ? QStringLiteral("en") : QStringLiteral("ko")));
        }
    }
    f.window.resize(size);
    // The commissioning screen stays in view while the drive comes back.
    commissioningPosition(f);

    // A command is refused at once, with the reason, and nothing goes out.
    const qsizetype sent =
        peer.withDrive([](DriveEmulator& drive) { return drive.requests().size(); });
    // Stays false both when the write goes through and when it fails for a reason other than the
    // silence, so either one fails the check below.
    bool refused = false;
    try {
        await(controller->writeParameter(*controller->parameter("608300"), 500));
    } catch (const NoResponseError& error) {
        // The kind matters: this drive did answer earlier and then stopped.
        refused = error.kind() == NoResponseError::Kind::stoppedAnswering;
    }
    QVERIFY2(refused, "the write was not refused for the silent drive");
    // Run through safe(), the same refusal does not reach the test as an exception; it becomes a
    // message in the window, in the window's language.
    await(f.state.safe([controller]() -> QCoro::Task<void> {
        co_await controller->readParameter(*controller->parameter("606300"));
    }));
    QVERIFY2(f.window.transientMessage().contains(english ? QStringLiteral("stopped answering")
                                                          : QString::fromUtf8("응답하지 않습니다")),
             qPrintable(f.window.transientMessage()));
    // Looks only at requests that arrived after the count taken above. Reads are left out of the
    // count, because asking the silent drive again is how its return can be noticed.
    const qsizetype writes = peer.withDrive([sent](DriveEmulator& drive) {
        qsizetype count = 0;
        for (qsizetype i = sent; i < drive.requests().size(); ++i)
            count += drive.requests().at(i).command() != ZarnUartCodec::readCommand;
        return count;
    });
    QCOMPARE(writes, 0);

    // Answers resume: everything comes back without the user doing anything.
    peer.withDrive([](DriveEmulator& drive) {
        // The position changes together with the return of the answers, so a 777 on screen can
        // only have been read afterwards; 4321 would be the old value.
        drive.setFault(QStringLiteral("none"));
        drive.setObject(0x6063, 0, 32, 777);
    });
    QTRY_VERIFY_WITH_TIMEOUT(controller->responding(), 10000);
    QTRY_COMPARE(controller->actualPosition(), 777.0);
    // The screen in view turns current by itself, without being shown anew.
    auto* position = f.find<QLineEdit>(QStringLiteral("actual_pos_tb"));
    QTRY_COMPARE(position->text(), QStringLiteral("777"));
    // The ink must be the one from before the silence, so the grey is really gone.
    QTRY_COMPARE(position->palette().color(QPalette::Text), freshField.ink);
    QCOMPARE(position->toolTip(), QString());
    // This switches screens, so it comes after the checks on the commissioning screen, which had
    // to update while staying in view.
    const ShownCell backCell = parameterCurrentValue(f, QStringLiteral("606300"));
    QCOMPARE(backCell.text, QStringLiteral("777"));
    QVERIFY(!backCell.ink.isValid());
    QCOMPARE(backCell.tip, QStringLiteral("777"));
    const LinkWords back = linkWords(f);
    QCOMPARE(back.tag, answering.tag);
    QCOMPARE(back.status, answering.status);
    QVERIFY(!values->text().contains(english ? QStringLiteral("last known values")
                                             : QString::fromUtf8("마지막으로 읽은 값")));
    // A read asked for by hand works again too, not only the poll.
    QCOMPARE(await(controller->readParameter(*controller->parameter("606300"))), 777);
    // Ends the connection while the emulator and the pty still exist; both go with this function.
    await(controller->disconnect());
    // A version read from a drive no longer there is no version.
    f.window.refreshNow();
    QCOMPARE(firmware->text(), english ? QString::fromUtf8("Servo Firmware Ver: —")
                                       : QString::fromUtf8("드라이브 펌웨어: —"));
}

void HonestConnectionTest::aRefusedStateObjectIsNamedAndTheRestStillRead_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<int>("index"); // of the refused object
    QTest::addColumn<QString>("key");
    // The mode display is read second of the state objects and the error
    // code last: a drive without one of the first must still show its fault.
    QTest::newRow("mode, English") << true << 0x6061 << QStringLiteral("606100");
    QTest::newRow("mode, Korean") << false << 0x6061 << QStringLiteral("606100");
    QTest::newRow("position, English") << true << 0x6063 << QStringLiteral("606300");
    QTest::newRow("position, Korean") << false << 0x6063 << QStringLiteral("606300");
}

// One object is missing from the drive. The test checks that the others are still read, and that
// the missing one is named where it would have been shown.
void HonestConnectionTest::aRefusedStateObjectIsNamedAndTheRestStillRead() {
    SKIP_WITHOUT_PTY;
    QFETCH(bool, english);
    QFETCH(int, index);
    QFETCH(QString, key);
    // Which object is refused decides what the drive line must show: it holds the position but not
    // the mode.
    const bool position = key == QLatin1String("606300");
    PtyPort pty;
    PtyDrivePeer peer(pty.master(), 1, 115200);
    WorkbenchFrame f(english);
    DriveController* controller = f.state.controller();
    holdServoObjects(peer, controller);
    peer.withDrive([index](DriveEmulator& drive) {
        drive.setObject(0x6063, 0, 32, 4321);
        drive.setObject(0x6078, 0, 16, 250);
        drive.setObject(0x603F, 0, 16, 0x2310);
        // Dropped last, because holdServoObjects() has already put the object in.
        drive.dropObject(index, 0);
    });
    await(controller->connectSerial(pty.portName(), 115200, 1));
    // The error code is read after both refused objects, so its arrival shows that a refusal does
    // not end the cycle.
    QTRY_COMPARE(controller->faultCode(), qint64(0x2310));
    QTRY_COMPARE(controller->actualCurrent(), 250.0);
    // A refusal is an answer: the link counts as alive.
    QVERIFY(controller->responding());
    // 0x06020000 is the CANopen abort code for an object that does not exist.
    QCOMPARE(controller->refusal(key), QStringLiteral("Bad state: Device SDO abort: 0x06020000"));
    f.window.refreshNow();
    QCOMPARE(f.find<QLabel>(QStringLiteral("errorText"))->text(),
             english ? QStringLiteral(" Error: 0x2310") : QString::fromUtf8(" 오류: 0x2310"));
    // The drive line shows a dash for a refused value, never a stale or
    // invented one, and says on hover what was refused.
    auto* line = f.find<ElidedLabel>(QStringLiteral("driveValues"));
    const QString refusedWords = english ? QStringLiteral("Refused by the drive: ")
                                         : QString::fromUtf8("드라이브가 거부함: ");
    // With the position refused, the line has the dash, lacks 4321 and explains itself on hover.
    // With the mode refused, all three turn round.
    QCOMPARE(line->text().contains(QString::fromUtf8(": —")), position);
    QCOMPARE(line->text().contains(QStringLiteral("4321")), !position);
    QCOMPARE(line->toolTip().contains(refusedWords + key), position);
    // The table marks the refused object, with the reason on hover.
    f.state.customGroups = {{QStringLiteral("Mine"), {key, QStringLiteral("607800")}}};
    // The group made above holds just the refused object and one that reads well, so the table
    // shows both and F5 counts two.
    f.state.selectedGroup = QStringLiteral("Mine");
    const ShownCell refused = parameterCurrentValue(f, key);
    QCOMPARE(refused.text, QString::fromUtf8("—"));
    QVERIFY2(refused.tip.startsWith(refusedWords), qPrintable(refused.tip));
    QCOMPARE(parameterCurrentValue(f, QStringLiteral("607800")).text, QStringLiteral("250"));
    f.shot(QStringLiteral("refused_%1_%2").arg(key, english ? "en" : "ko"));
    // F5 reads every shown object and names the refused one.
    QTest::keyClick(f.window.windowHandle(), Qt::Key_F5);
    // The reads run on after the key press, so the status is waited for.
    QTRY_VERIFY2(f.state.status.contains(key), qPrintable(f.state.status));
    QVERIFY2(f.state.status.startsWith(english ? QStringLiteral("1 of 2 objects read")
                                               : QString::fromUtf8("객체 2개 중 1개를 읽었습니다")),
             qPrintable(f.state.status));
    await(controller->disconnect());
}

void HonestConnectionTest::velocityIsInRpmFromTheFirstPollAndRawWithoutItsFactors_data() {
    QTest::addColumn<bool>("english");
    // Drops one of the objects the conversion needs, so the velocity can no longer be given in
    // rpm.
    QTest::addColumn<bool>("factorRefused");
    QTest::addColumn<QString>("line");  // what the drive line shows of the velocity
    QTest::addColumn<QString>("field"); // the commissioning screen's velocity field
    // 5120 counts/s with 1875 counts per revolution and no gear: 5 rpm, where
    // a raw count under "rpm" would read 5120.
    QTest::newRow("factors read, English") << true << false << "5.0 rpm"
                                           << "5.0";
    QTest::newRow("factors read, Korean") << false << false << "5.0 rpm"
                                          << "5.0";
    QTest::newRow("a factor refused, English") << true << true << "5120 raw"
                                               << "5120 raw";
    QTest::newRow("a factor refused, Korean") << false << true << "5120 raw"
                                              << "5120 raw";
}

// Checks that a velocity is never shown under a unit it is not in: rpm with all factors of this
// drive read, otherwise the plain count marked "raw", on each screen that shows or takes a
// velocity.
void HonestConnectionTest::velocityIsInRpmFromTheFirstPollAndRawWithoutItsFactors() {
    SKIP_WITHOUT_PTY;
    QFETCH(bool, english);
    QFETCH(bool, factorRefused);
    QFETCH(QString, line);
    QFETCH(QString, field);
    PtyPort pty;
    PtyDrivePeer peer(pty.master(), 1, 115200);
    WorkbenchFrame f(english);
    DriveController* controller = f.state.controller();
    // The simulator's factors are known before: they must not stand in for
    // this drive's.
    controller->connectSimulator();
    // The simulator must be gone before the serial connection starts.
    await(controller->disconnect());
    // Comes before the values below, which replace what the emulator holds.
    holdServoObjects(peer, controller);
    peer.withDrive([factorRefused](DriveEmulator& drive) {
        drive.setObject(0x606C, 0, 32, 5120);
        drive.setObject(0x6094, 1, 32, 1);
        drive.setObject(0x6094, 2, 32, 1);
        drive.setObject(0x6410, 3, 32, 1875);
        if (factorRefused)
            drive.dropObject(0x6410, 3);
    });
    await(controller->connectSerial(pty.portName(), 115200, 1));
    // The first whole cycle brings the velocity and the factors with it.
    QTRY_VERIFY(!controller->samples().isEmpty());
    // The controller keeps the drive's own count in both cases; only what is displayed is
    // converted.
    QCOMPARE(controller->actualVelocity(), 5120.0);
    // The refused factor must be absent altogether, so the simulator's value was not carried over.
    QCOMPARE(controller->values().contains("641003"), !factorRefused);
    f.window.refreshNow();
    const QString velocityWord = english ? QStringLiteral("Velocity") : QString::fromUtf8("속도");
    auto* values = f.find<ElidedLabel>(QStringLiteral("driveValues"));
    // The spaces that separate the entries are part of the match, so the text has to end right
    // after the unit.
    QVERIFY2(values->text().contains(velocityWord + QStringLiteral(": ") + line +
                                     QStringLiteral("    ")),
             qPrintable(values->text()));
    f.show(QStringLiteral("Easy_form"));
    QTRY_COMPARE(f.find<QLineEdit>(QStringLiteral("real_speed_tb"))->text(), field);
    // No unit beside a raw count.
    QCOMPARE(f.find<LegacyFormLabel>(QStringLiteral("real_speed_tb_unit"))->text(),
             factorRefused ? QString() : QStringLiteral("rpm"));
    f.shot(
        QStringLiteral("velocity_%1_%2").arg(factorRefused ? "raw" : "rpm", english ? "en" : "ko"));
    // The monitor's fields that take a velocity say in what: the trigger
    // level of a velocity channel and the step test's sizes.
    f.state.monitor.channels[0] = QStringLiteral("606C00");
    // Channel 0 was set to the velocity object before this, because the trigger level takes its
    // unit from its channel.
    f.show(QStringLiteral("Scope_form"));
    const QString unit = factorRefused ? QStringLiteral("raw") : QStringLiteral("rpm");
    // The step test's fields follow the same rule, whether or not a factor is missing.
    for (const char* name : {"trg_level_tb_unit", "stepSize_unit", "stepLimit_unit"})
        QTRY_COMPARE(f.find<QLabel>(QString::fromLatin1(name))->text(), unit);
    // The picture shows the trigger page, where the level is.
    QWidget* page = f.find<QLineEdit>(QStringLiteral("trg_level_tb"));
    QTabWidget* tabs = nullptr;
    // Climbs from the field to the tab page that contains it. A QTabWidget keeps its pages in an
    // inner stacked widget, so the page is the ancestor whose grandparent is the tab widget.
    while (page->parentWidget() &&
           !(tabs = qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget())))
        page = page->parentWidget();
    QVERIFY(tabs);
    // Takes the page itself; the tab widget would not know the field inside it.
    tabs->setCurrentWidget(page);
    f.shot(QStringLiteral("monitor_units_%1_%2").arg(unit, english ? "en" : "ko"));
    await(controller->disconnect());
}

void HonestConnectionTest::aLostPortEndsTheConnectionAndComesBackInOneClick_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("English") << true;
    QTest::newRow("Korean") << false;
}

// Takes the port away under a live connection, checks what the window says, then offers a port of
// the same name again and reconnects with one click.
void HonestConnectionTest::aLostPortEndsTheConnectionAndComesBackInOneClick() {
    SKIP_WITHOUT_PTY;
    QFETCH(bool, english);
    // Held by pointers because both ends are destroyed and made anew in the middle of the test.
    // The peer is declared after the pty it works on, so it goes first.
    auto pty = std::make_unique<PtyPort>();
    auto peer = std::make_unique<PtyDrivePeer>(pty->master(), 1, 115200);
    WorkbenchFrame f(english);
    DriveController* controller = f.state.controller();
    holdServoObjects(*peer, controller);
    peer->withDrive([](DriveEmulator& drive) { drive.setObject(0x6063, 0, 32, 4321); });
    await(controller->connectSerial(pty->portName(), 115200, 1));
    QTRY_COMPARE(commissioningPosition(f).text, QStringLiteral("4321"));
    // Kept as the measure for the greyed value later on.
    const QColor liveInk = commissioningPosition(f).ink;

    // The adapter is pulled out: the far end of the line closes.
    peer.reset();
    // The peer is already gone here: it works on the master end that this closes.
    pty->hangUp();
    QTRY_VERIFY_WITH_TIMEOUT(!controller->connected(), 5000);
    // A copy of the name, since the pty is replaced below and the name is still needed.
    const QString port = pty->portName();
    // The connection has ended but its port is remembered; the button and the messages take the
    // name from it.
    QCOMPARE(controller->lostPort(), port);
    const LinkWords words = linkWords(f);
    QCOMPARE(words.tag, QStringLiteral("SERVO  |  ") + (english ? QStringLiteral("PORT LOST")
                                                                : QString::fromUtf8("포트 끊김")));
    QCOMPARE(words.tagColour, linkcolours::kNoResponseRed);
    QCOMPARE(words.status, english ? QStringLiteral("Connect State: Port %1 lost").arg(port)
                                   : QString::fromUtf8("통신: %1 포트 끊김").arg(port));
    // The button normally offers the simulator when nothing is connected. After a lost port it
    // offers that port instead.
    QCOMPARE(words.connectButton, english ? QStringLiteral("Reconnect %1").arg(port)
                                          : QString::fromUtf8("%1 다시 연결").arg(port));
    // Said at once, with what it means for the drive, and logged.
    QCOMPARE(f.state.status,
             connectionwords::portLostText(english, port, controller->lostReason()));
    // The comparison above would hold whatever portLostText() returned, so the important part of
    // the message is checked by its words.
    QVERIFY2(f.state.status.contains(english ? QStringLiteral("could not be told to stop")
                                             : QString::fromUtf8("정지 명령을 보낼 수 없었")),
             qPrintable(f.state.status));
    QVERIFY(controller->logLines().constFirst().contains(
        QStringLiteral("Serial port %1 lost").arg(port)));
    // The last values stay, greyed: they are no longer live.
    const ShownField last = commissioningPosition(f);
    QCOMPARE(last.text, QStringLiteral("4321"));
    // Here it is enough that the ink is no longer the live one and that a tooltip gives a reason.
    QVERIFY(last.ink != liveInk);
    QVERIFY(!last.tip.isEmpty());
    // The poll must stop with the port, or it would go on asking a closed line.
    QVERIFY(!controller->timerRunning());
    f.shot(QStringLiteral("port_lost_%1").arg(english ? "en" : "ko"));
    f.window.resize(1024, 600);
    f.shot(QStringLiteral("port_lost_%1_1024").arg(english ? "en" : "ko"));
    // A switch of language says the same in the other language.
    f.state.setLanguage(!english);
    QCOMPARE(f.state.status,
             connectionwords::portLostText(!english, port, controller->lostReason()));
    // Back to the test's own language, which the checks after the reconnection expect.
    f.state.setLanguage(english);

    // The same port comes back: one click reopens it as it was.
    pty.reset();
    // The old pty is released first, so that the new one can take the same port name.
    pty = std::make_unique<PtyPort>();
    peer = std::make_unique<PtyDrivePeer>(pty->master(), 1, 115200);
    // The new emulator knows nothing of the old one's objects and has to be filled again.
    holdServoObjects(*peer, controller);
    QTest::mouseClick(f.find<QToolButton>(QStringLiteral("connectButton")), Qt::LeftButton);
    QTRY_VERIFY(controller->connected());
    // The same button can also start the simulator, so being connected alone would not prove that
    // the serial port was reopened.
    QVERIFY(!controller->simulated());
    QCOMPARE(controller->linkPort(), port);
    // A successful connection clears the memory of the lost port.
    QVERIFY(controller->lostPort().isEmpty());
    QCOMPARE(linkWords(f).tag,
             QStringLiteral("SERVO  |  ") +
                 (english ? QStringLiteral("SERIAL") : QString::fromUtf8("시리얼 통신")));
    await(controller->disconnect());
}

void HonestConnectionTest::headerStatusBarAndToolbarAgree_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("English") << true;
    QTest::newRow("Korean") << false;
}

// Follows the three places through offline, simulator and serial. It does not skip at the start,
// because the first half needs no pty.
void HonestConnectionTest::headerStatusBarAndToolbarAgree() {
    QFETCH(bool, english);
    WorkbenchFrame f(english);
    DriveController* controller = f.state.controller();
    // Compares all three places for one step. A failed check leaves only this lambda, so the test
    // runs on; the step's name in the message tells where it went wrong.
    const auto expect = [&](const char* step, const QString& tag, const QString& status,
                            const QString& button) {
        const LinkWords words = linkWords(f);
        QVERIFY2(words.tag == QStringLiteral("SERVO  |  ") + tag,
                 qPrintable(QStringLiteral("%1: tag %2").arg(step, words.tag)));
        QVERIFY2(words.status == status,
                 qPrintable(QStringLiteral("%1: status %2").arg(step, words.status)));
        QVERIFY2(words.connectButton == button,
                 qPrintable(QStringLiteral("%1: button %2").arg(step, words.connectButton)));
    };
    // In Korean, the offline tag and the button's word for disconnecting are the same text, so
    // only the place tells them apart.
    const QString offlineTag = english ? QStringLiteral("OFFLINE") : QString::fromUtf8("연결 해제");
    // The texts are compared exactly, including the missing space after the colon here.
    const QString offlineStatus =
        english ? QStringLiteral("Connect State:Off") : QString::fromUtf8("통신: 연결 해제");
    const QString connectSimulator =
        english ? QStringLiteral("Connect Simulator") : QString::fromUtf8("시뮬레이터 연결");
    const QString disconnect =
        english ? QStringLiteral("Disconnect") : QString::fromUtf8("연결 해제");

    expect("start", offlineTag, offlineStatus, connectSimulator);
    // One button for both directions: its text names what the next click will do.
    auto* connectButton = f.find<QToolButton>(QStringLiteral("connectButton"));
    QTest::mouseClick(connectButton, Qt::LeftButton);
    QTRY_VERIFY(controller->connected());
    expect("simulator", english ? QStringLiteral("SIMULATOR") : QString::fromUtf8("시뮬레이터"),
           english ? QStringLiteral("Connect State: Simulator")
                   : QString::fromUtf8("통신: 시뮬레이터"),
           disconnect);
    QTest::mouseClick(connectButton, Qt::LeftButton);
    QTRY_VERIFY(!controller->connected());
    // The simulator was the last connection, but the window is offline now.
    expect("after the simulator", offlineTag, offlineStatus, connectSimulator);
    // The red of a lost or silent link must not appear after an ordinary disconnect.
    QCOMPARE(f.find<QLabel>(QStringLiteral("connectionTag"))->palette().color(QPalette::WindowText),
             QColor(Qt::black));

    // A plain return lets the part already checked count as passed, where a skip would mark the
    // whole row as skipped.
    if (!m_skip.isEmpty())
        return;
    PtyPort pty;
    PtyDrivePeer peer(pty.master(), 1, 115200);
    holdServoObjects(peer, controller);
    await(controller->connectSerial(pty.portName(), 115200, 1));
    expect("serial", english ? QStringLiteral("SERIAL") : QString::fromUtf8("시리얼 통신"),
           english ? QStringLiteral("Connect State:On") : QString::fromUtf8("통신: 연결됨"),
           disconnect);
    // A disconnect by the user is not a lost port, so the button goes back to offering the
    // simulator.
    QTest::mouseClick(connectButton, Qt::LeftButton);
    QTRY_VERIFY(!controller->connected());
    expect("after serial", offlineTag, offlineStatus, connectSimulator);
    // The line goes with this function: the disconnect, and the version
    // read it cut short, end first.
    QTRY_VERIFY(controller->logLines().constFirst().endsWith(QLatin1String("Disconnected")));
}

// Written out instead of using QTEST_MAIN because preloadShim() has to run before the application
// object exists. The return value of qExec becomes the exit code, which is zero only if no test
// failed.
int main(int argc, char** argv) {
    PtyPort::preloadShim(argv);
    QApplication app(argc, argv);
    HonestConnectionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_honest_connection.moc"
