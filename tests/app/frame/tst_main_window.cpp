/*
 * Drives the real main window with simulated mouse and key input and checks what the user would
 * read on it, with the simulator standing in for a drive. Most tests build their own Frame, which
 * brings a WorkbenchState and a window together; a few build the two by hand to look at loading or
 * at a replaced catalogue. An action goes from a widget to the state or its DriveController, and
 * the result comes back to the labels when the window is redrawn. That redraw comes later, so
 * tests either poll with the QTRY macros or call refreshNow and compare at once. Motion tests must
 * connect, enable and jog in that order before they can check how a stop or a disconnect ends the
 * movement.
 */
#include "app/frame/frame_widgets.h"
#include "app/frame/main_window.h"
#include "app/frame/molvane_app.h"
#include "app/screens/work_screen.h"
#include "drive/motion_control.h"
#include "files/project_file.h"
#include "support/await.h"
#include "support/catalog_builder.h"
#include "support/scripted_file_dialogs.h"
#include "support/workbench_frame.h"
#include "ui/legacy_form_widgets.h"
#include "workbench/workbench_state.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

// Puts an error code straight into the controller, so that a test can check the display of any
// code without provoking that fault in the drive.
struct DriveControllerProbe {
    static void fault(DriveController& c, qint64 code) { c._setFault(code); }
};

namespace {

// The window with a shortcut for label texts.
struct Frame : WorkbenchFrame {
    using WorkbenchFrame::WorkbenchFrame;
    // The label is dereferenced at once, so the name must belong to a QLabel that exists at the
    // time of the call. Labels of another type, such as ElidedLabel, have to be looked up with
    // find and their own type.
    QString text(const QString& label) const { return find<QLabel>(label)->text(); }
};

// Selecting everything first makes the first key replace the old content instead of adding to it.
// Real key events are used because QLineEdit::setText does not emit textEdited, so code that
// listens for user edits would not notice it.
void typeInto(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. The tests share no window or state; what
// carries over is the theme applied to the application in initTestCase.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void opensAtTheFixedPlaceAndSize();
    void showsLoadingThenTheFrame();
    void showsTheLoadFailureInPlaceOfTheWorkArea();
    void firstFrameIsKoreanAndTheLanguageMenuSwitches();
    void driverEntriesFollowTheConnection();
    void aDriveActionFromTheMenuReportsItsMessage();
    void connectionTagAndStateFollowTheController();
    void errorCodeIsLowerCaseHex_data();
    void errorCodeIsLowerCaseHex();
    void connectButtonTogglesTheSimulator();
    void stopBringsTheMotorToRestAndDisables_data();
    void stopBringsTheMotorToRestAndDisables();
    void everyDisconnectSwitchesTheTurningDriveOffFirst_data();
    void everyDisconnectSwitchesTheTurningDriveOffFirst();
    void navigationRowsAndTabsMoveBetweenScreens();
    void unofferedRoutesAreGreyAndDeaf();
    void workAreaNamesAMissingForm();
    void messagesShowBrieflyAndStayInTheStatus();
    void aSmallWindowScrollsTheMiddleAndKeepsStopInView();
    void comSettingConnectsAndTheNavigationShowsTheChoice();
    void aboutOpensFromTheProjectMenu();
    void formRoutesDrawTheirFormAndBindIt();
    void aLanguageSwitchRebuildsTheShownForm();
    void closingDisposesTheState();
};

// Runs once before the other slots. The theme is set on the application, so the windows built
// later take their font and palette from it.
void MainWindowTest::initTestCase() {
    theme::apply(*qApp);
    QCOMPARE(qApp->font().pixelSize(), theme::kBodyPixelSize);
    // Arial has to lead the list, while the Korean font may stand anywhere behind it: Qt falls
    // back to later families for glyphs the first one lacks.
    QCOMPARE(qApp->font().families().first(), QStringLiteral("Arial"));
    QVERIFY(qApp->font().families().contains(QStringLiteral("Noto Sans CJK KR")));
    QCOMPARE(qApp->palette().color(QPalette::Window).rgba(), theme::kBackground);
}

// The state is never loaded and the window never shown, so title and geometry must already be set
// by the constructor. geometry() leaves out the window frame, so the 1440 by 900 are the inner
// area.
void MainWindowTest::opensAtTheFixedPlaceAndSize() {
    WorkbenchState state(QStringLiteral("/nonexistent"));
    MainWindow window(state);
    QCOMPARE(window.windowTitle(), QStringLiteral("Molvane"));
    QCOMPARE(window.geometry(), QRect(10, 10, 1440, 900));
}

// The loading text is compared before load() is awaited, as it is gone once loading ends.
// Navigation must be hidden until then and appear afterwards without any further call from the
// test.
void MainWindowTest::showsLoadingThenTheFrame() {
    WorkbenchState state(QStringLiteral(MOLVANE_SOURCE_DIR));
    MainWindow window(state);
    window.show();
    QCOMPARE(window.workAreaText(), QString::fromUtf8("Molvane을 불러오는 중…"));
    QVERIFY(!window.findChild<QWidget*>("navigation")->isVisible());
    await(state.load());
    // Passes the status as the failure text, so that a load that did not finish shows its reason
    // in the test output.
    QVERIFY2(!state.loading, qPrintable(state.status));
    QTRY_VERIFY(window.findChild<QWidget*>("navigation")->isVisible());
    QVERIFY(window.findChild<QWidget*>("driveLine")->isVisible());
}

// The root folder does not exist, so load() ends in an error, which has to appear where the
// screens would otherwise be. Only the start of the text is compared; what follows the path is
// left open.
void MainWindowTest::showsTheLoadFailureInPlaceOfTheWorkArea() {
    WorkbenchState state(QStringLiteral("/nonexistent"));
    MainWindow window(state);
    window.show();
    await(state.load());
    QTRY_VERIFY(window.workAreaText().startsWith(
        "Load failed: Cannot read /nonexistent/assets/ui/ui.json"));
    // The menus and the toolbar stay usable.
    QVERIFY(window.findChild<QWidget*>("toolbar")->isVisible());
    QVERIFY(window.findChild<QAction*>("driverMenu_0")->isEnabled());
}

// Without an argument the frame starts in Korean. The test goes to English and back, so it also
// finds texts that change in one direction only.
void MainWindowTest::firstFrameIsKoreanAndTheLanguageMenuSwitches() {
    Frame f;
    auto* language = f.find<QToolButton>("languageMenu");
    QCOMPARE(language->text(), QString::fromUtf8("언어"));
    QCOMPARE(f.find<RouteTab>("tab_Easy_form")->title(), QString::fromUtf8("시운전"));
    QCOMPARE(f.text("navigationSettings"),
             QString::fromUtf8("드라이브 ID: 127\n통신 속도: 115200 bps"));
    // The entry for English is written in English even while the rest of the window is Korean, so
    // that it can be found by someone who cannot read Korean.
    QCOMPARE(f.action("language_english")->text(), QStringLiteral("English"));
    // A message on the status bar is redrawn in the new language.
    f.state.say([&] {
        return f.state.tr(QStringLiteral("Saved: a.prj"), QString::fromUtf8("저장 완료: a.prj"));
    });
    QTRY_COMPARE(f.find<ElidedLabel>("statusText")->text(), QString::fromUtf8("저장 완료: a.prj"));

    f.action("language_english")->trigger();
    // This comparison waits for the redraw. The plain ones after it rely on the same pass having
    // updated the other widgets too.
    QTRY_COMPARE(language->text(), QStringLiteral("Language"));
    QCOMPARE(f.find<QToolButton>("projectMenu")->text(), QStringLiteral("Project"));
    QCOMPARE(f.find<QToolButton>("driverMenu")->toolTip(), QStringLiteral("Driver"));
    // Readable words; the drive's own short name stays at hand as a tooltip.
    QCOMPARE(f.action("driverMenu_3")->text(), QStringLiteral("Initialize Control Parameters"));
    QCOMPARE(f.action("driverMenu_3")->toolTip(), QStringLiteral("InitCtrl"));
    QCOMPARE(f.find<RouteTab>("tab_Easy_form")->title(), QStringLiteral("Commissioning"));
    QCOMPARE(f.find<NavigationRow>("nav_FwDl_form")->title(), QStringLiteral("Firmware Update"));
    QCOMPARE(f.text("navigationSettings"), QStringLiteral("Device ID: 127\nBaud: 115200"));
    // The leading space is part of the label text, here and in the other drive state and error
    // texts.
    QCOMPARE(f.text("driveState"), QStringLiteral(" Disabled"));
    QTRY_COMPARE(f.find<ElidedLabel>("statusText")->text(), QStringLiteral("Saved: a.prj"));

    f.action("language_korean")->trigger();
    QTRY_COMPARE(language->text(), QString::fromUtf8("언어"));
    QTRY_COMPARE(f.find<ElidedLabel>("statusText")->text(), QString::fromUtf8("저장 완료: a.prj"));
    QCOMPARE(f.text("driveState"), QString::fromUtf8(" 서보 OFF"));
}

// Entry 0 and the connection settings must work offline, or there would be no way to get
// connected. Entries 1 to 4 need a drive, and the buttons with the same numbers follow them; entry
// 3 is checked in the menu only.
void MainWindowTest::driverEntriesFollowTheConnection() {
    Frame f(true);
    QVERIFY(f.action("driverMenu_0")->isEnabled());
    for (int i = 1; i <= 4; ++i)
        QVERIFY2(!f.action(QStringLiteral("driverMenu_%1").arg(i))->isEnabled(),
                 qPrintable(QString::number(i)));
    for (const int number : {1, 2, 4})
        QVERIFY(!f.find(QStringLiteral("driveActionButton_%1").arg(number))->isEnabled());
    QVERIFY(f.find("comSettingButton")->isEnabled());

    f.state.controller()->connectSimulator();
    // Waits for one entry to become enabled and then checks the rest at once, so all of them have
    // to change in the same refresh.
    QTRY_VERIFY(f.action("driverMenu_4")->isEnabled());
    for (int i = 0; i <= 4; ++i)
        QVERIFY(f.action(QStringLiteral("driverMenu_%1").arg(i))->isEnabled());
    for (const int number : {1, 2, 4})
        QVERIFY(f.find(QStringLiteral("driveActionButton_%1").arg(number))->isEnabled());
}

// Triggers one action from the menu and another from its toolbar button. Both have to wait for the
// connection first, since these entries are disabled offline. The reply must reach the transient
// message as well as the lasting status.
void MainWindowTest::aDriveActionFromTheMenuReportsItsMessage() {
    Frame f(true);
    f.state.controller()->connectSimulator();
    QTRY_VERIFY(f.action("driverMenu_4")->isEnabled());
    f.action("driverMenu_4")->trigger();
    QTRY_COMPARE(f.window.transientMessage(), QStringLiteral("Reboot requested"));
    QTRY_COMPARE(f.find<ElidedLabel>("statusText")->text(), QStringLiteral("Reboot requested"));

    QTest::mouseClick(f.find<QToolButton>("driveActionButton_1"), Qt::LeftButton);
    QTRY_COMPARE(f.state.status, QStringLiteral("Save control parameters requested"));
}

// Goes from offline to simulator and back, to show that text and colour return to their first
// values and nothing of the connection stays behind. The texts are compared exactly: the offline
// one has no space after the colon, the simulator one has.
void MainWindowTest::connectionTagAndStateFollowTheController() {
    Frame f(true);
    auto* tag = f.find<QLabel>("connectionTag");
    QCOMPARE(tag->text(), QStringLiteral("SERVO  |  OFFLINE"));
    QCOMPARE(f.text("connectionState"), QStringLiteral("Connect State:Off"));
    QCOMPARE(tag->palette().color(QPalette::WindowText), QColor(Qt::black));

    f.state.controller()->connectSimulator();
    QTRY_COMPARE(tag->text(), QStringLiteral("SERVO  |  SIMULATOR"));
    QCOMPARE(f.text("connectionState"), QStringLiteral("Connect State: Simulator"));
    // Only a difference from black is asked for, so the colour of the simulator tag can change
    // without breaking this test.
    QVERIFY(tag->palette().color(QPalette::WindowText) != QColor(Qt::black));

    // Once the simulator is left, tag and state both say offline.
    await(f.state.controller()->disconnect());
    QTRY_COMPARE(f.text("connectionState"), QStringLiteral("Connect State:Off"));
    QCOMPARE(tag->text(), QStringLiteral("SERVO  |  OFFLINE"));
    QCOMPARE(tag->palette().color(QPalette::WindowText), QColor(Qt::black));

    // False selects Korean, true English, the same meaning as the argument of Frame.
    f.state.setLanguage(false);
    QTRY_COMPARE(tag->text(), QString::fromUtf8("SERVO  |  연결 해제"));
    QCOMPARE(f.text("connectionState"), QString::fromUtf8("통신: 연결 해제"));
}

// The rows fix the format: letters in lower case, so 0xFF0A gives 0xff0a, and no padding with
// zeros, so 0x21 stays 0x21 and does not become 0x0021. Zero is not shown as a number but as No
// Error.
void MainWindowTest::errorCodeIsLowerCaseHex_data() {
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("shown");
    QTest::newRow("digits") << qint64(0x2310) << " Error: 0x2310";
    QTest::newRow("letters") << qint64(0xFF0A) << " Error: 0xff0a";
    QTest::newRow("short") << qint64(0x21) << " Error: 0x21";
    QTest::newRow("none") << qint64(0) << " No Error";
}

void MainWindowTest::errorCodeIsLowerCaseHex() {
    QFETCH(qint64, code);
    QFETCH(QString, shown);
    Frame f(true);
    DriveControllerProbe::fault(*f.state.controller(), code);
    // Redraws at once, so the label can be compared without waiting for the next refresh.
    f.window.refreshNow();
    QCOMPARE(f.text("errorText"), shown);
}

// One button does both jobs, and its label names what the next click will do. The label is awaited
// separately from the connection because it changes only with the redraw.
void MainWindowTest::connectButtonTogglesTheSimulator() {
    Frame f(true);
    auto* button = f.find<QToolButton>("connectButton");
    QCOMPARE(button->text(), QStringLiteral("Connect Simulator"));
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(f.state.controller()->connected());
    QVERIFY(f.state.controller()->simulated());
    QTRY_COMPARE(button->text(), QStringLiteral("Disconnect"));
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(!f.state.controller()->connected());
    QTRY_COMPARE(button->text(), QStringLiteral("Connect Simulator"));
}

void MainWindowTest::stopBringsTheMotorToRestAndDisables_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("button") << "button";
    QTest::newRow("Escape while a field has focus") << "Escape";
}

// Runs once from the button and once from the Escape key. The test must see the drive pass through
// the quick stop while still turning, then end disabled and at rest, and finally stay at rest when
// it is enabled again.
void MainWindowTest::stopBringsTheMotorToRestAndDisables() {
    QFETCH(QString, how);
    Frame f(true);
    f.show(QStringLiteral("Easy_form"));
    auto* stop = f.find<QPushButton>("stopButton");
    QCOMPARE(stop->text(), QStringLiteral("Stop"));
    QVERIFY(stop->toolTip().contains(QStringLiteral("(Esc)")));
    // With no drive enabled there is nothing to stop, so the button starts greyed.
    QVERIFY(!stop->isEnabled());
    DriveController* c = f.state.controller();
    c->connectSimulator();
    // A ramp of about half a second from the jog speed (14 rev/s², from
    // 8.3 rev/s), so that the quick stop lasts long enough to be seen.
    await(c->writeParameter(*c->parameter("608500"), 60000));
    await(f.state.motion().setEnabled(true, "jog"));
    // The jog is started directly and not through the form, so the box that marks it as continuous
    // is set by hand. The stop has to clear it again, which is checked further down.
    f.state.formValues["Easy_form"]["speed_run_cb"] = true;
    await(f.state.motion().startJog(10, 10, 500));
    QTRY_VERIFY(stop->isEnabled());
    QTRY_COMPARE(f.text("driveState"), QStringLiteral(" Operation enabled"));
    QVERIFY(f.find<Led>("enabledLed")->isOn());
    // Near its jog speed (500 rpm, 35.8 million raw), so that the ramp
    // takes about half a second.
    QTRY_VERIFY(c->actualVelocity() > 30e6);

    if (how == "button") {
        QTest::mouseClick(stop, Qt::LeftButton);
    } else {
        // A text field is the hard case, since it receives the key first. The key is sent only
        // once the field really has the focus, so that the stop must work from inside it.
        auto* field = f.find<QLineEdit>("jogvel_tb");
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClick(field, Qt::Key_Escape);
    }
    QTRY_COMPARE(f.text("driveState"), QStringLiteral(" Quick stop active"));
    // The speed is still above zero here, which shows that the motor is being ramped down and not
    // just reported as stopped.
    QVERIFY(c->actualVelocity() > 0);
    QTRY_COMPARE(f.text("driveState"), QStringLiteral(" Switch on disabled"));
    QVERIFY(!c->enabled());
    QCOMPARE(c->actualVelocity(), 0.0);
    QCOMPARE(c->values().value("60FF00"), 0);
    QVERIFY(!f.find<Led>("enabledLed")->isOn());
    // The continuous jog is over: enabling again does not turn the motor.
    QVERIFY(!f.state.formValues["Easy_form"].value("speed_run_cb").toBool());
    // A target velocity left over from the jog would start the motor as soon as the drive is
    // enabled, so the test enables it again to show that there is none.
    await(f.state.motion().setEnabled(true, "jog"));
    QVERIFY(c->enabled());
    // In velocity mode the simulated motor follows the target velocity.
    QCOMPARE(c->mode(), 3);
    QCOMPARE(c->targetVelocity(), 0.0);
}

// Each row is one way for the user to end a connection. The text in the path column selects the
// branch in the test below.
void MainWindowTest::everyDisconnectSwitchesTheTurningDriveOffFirst_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("toolbar Disconnect") << "toolbar";
    QTest::newRow("connection dialog Close") << "dialog";
    QTest::newRow("New, Finish") << "new";
    QTest::newRow("Open, Finish") << "open";
}

// Sets up as much running motion as it can, disconnects by the path of the row, then reads the
// controller log to check the order of the writes. At the end it connects and enables again to
// show that no jog, ticked box or target velocity has survived.
void MainWindowTest::everyDisconnectSwitchesTheTurningDriveOffFirst() {
    // Once the port is closed the header reads offline and Stop is greyed:
    // a motor left turning then could not be stopped from here.
    QFETCH(QString, path);
    Frame f(true);
    FileDesk desk;
    // File questions are answered from a script, so that no real file dialog opens and waits for a
    // user.
    f.state.fileDialogs = desk.dialogs;
    // An empty port list keeps the test independent of the serial ports of the machine it runs on.
    f.state.portLister = [] { return QStringList{}; };
    f.show(QStringLiteral("Easy_form"));
    DriveController* c = f.state.controller();
    // Looks the button up at each use instead of keeping a pointer, because a form can be rebuilt
    // and its old widgets deleted in between.
    const auto button = [&f](const char* name) {
        return f.find<QAbstractButton>(QString::fromLatin1(name));
    };
    auto* connect = f.find<QToolButton>("connectButton");

    // Enabled from the screen, the continuous jog ticked and a jog button
    // held down; the back-and-forth box ticked as it stays while its run
    // goes on.
    QTest::mouseClick(connect, Qt::LeftButton);
    typeInto(f.find<QLineEdit>("jogvel_tb"), "300");
    typeInto(f.find<QLineEdit>("jog_acce_tb"), "10");
    typeInto(f.find<QLineEdit>("jog_dece_tb"), "10");
    QTRY_VERIFY(button("jog_enable_mbt")->isEnabled());
    QTest::mouseClick(button("jog_enable_mbt"), Qt::LeftButton);
    QTRY_VERIFY(c->enabled());
    QTRY_VERIFY(button("speed_run_cb")->isEnabled());
    QTest::mouseClick(button("speed_run_cb"), Qt::LeftButton);
    QTRY_VERIFY(c->targetVelocity() > 0);
    // Pressed and never released: the disconnect itself has to let go of the held jog.
    QTest::mousePress(button("cw_bt"), Qt::LeftButton);
    QTRY_VERIFY(f.state.jogHeld);
    // The value goes into the state without a click, so the refresh is needed to carry it into the
    // check box.
    f.state.formValues[QStringLiteral("Easy_form")].insert(QStringLiteral("pos_auto_cb"), true);
    f.window.refreshNow();
    QVERIFY(button("speed_run_cb")->isChecked());
    QVERIFY(button("pos_auto_cb")->isChecked());
    QTRY_VERIFY(c->actualVelocity() > 10);
    QVERIFY(c->values().value("60FF00") != 0);

    // Created only now, so that the writes made while connecting, enabling and jogging do not
    // appear in the list searched below.
    QSignalSpy logged(c, &DriveController::logged);
    if (path == "toolbar") {
        QCOMPARE(connect->text(), QStringLiteral("Disconnect"));
        QTest::mouseClick(connect, Qt::LeftButton);
    } else if (path == "dialog") {
        QTest::mouseClick(f.find<QToolButton>("comSettingButton"), Qt::LeftButton);
        // The dialog deletes itself once closed: hold it weakly.
        QPointer<QDialog> dialog;
        // The lookup is part of the polled condition and is repeated until the dialog exists. The
        // extra parentheses mark the assignment as intended.
        QTRY_VERIFY((dialog = f.window.findChild<QDialog*>("connectionDialog")) &&
                    dialog->isVisible());
        auto* close = dialog->findChild<QPushButton*>("openButton");
        QCOMPARE(close->text(), QStringLiteral("Close"));
        QTest::mouseClick(close, Qt::LeftButton);
        // The dialog closes once the drive is off: the stop ramp comes first.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog || !dialog->isVisible(), 20000);
    } else {
        if (path == "open") {
            ZarnProject project;
            // Gives the file the same product as the kind chosen in the wizard below. The answer
            // is queued before the wizard opens, as the file is asked for while the test is
            // already polling.
            project.product = QStringLiteral("servo");
            desk.dialogs->openAnswers.append(desk.file("bench.prj", project.encode().toUtf8()));
        }
        QTest::mouseClick(f.find<QWidget>("newProjectButton"), Qt::LeftButton);
        QDialog* wizard = nullptr;
        QTRY_VERIFY((wizard = f.window.findChild<QDialog*>("projectWizardDialog")) &&
                    wizard->isVisible());
        QTest::mouseClick(wizard->findChild<QRadioButton*>("projectKind_servo"), Qt::LeftButton);
        // This box alone separates New from Open. When it is ticked, finishing asks for exactly
        // one file; when it is not, no file question may come up.
        wizard->findChild<QCheckBox*>("openProjectFileBox")->setChecked(path == "open");
        QTest::mouseClick(wizard->findChild<QWidget*>("finishButton"), Qt::LeftButton);
        QTRY_VERIFY(!f.window.findChild<QDialog*>("projectWizardDialog"));
        QTRY_COMPARE(desk.dialogs->opened, path == "open" ? 1 : 0);
    }
    QTRY_VERIFY(!c->connected());
    QTRY_COMPARE(f.text("connectionState"), QStringLiteral("Connect State:Off"));

    // Switched off and the target velocity cleared while the port was
    // still open.
    QStringList lines;
    // Drops the nine characters that stand in front of each message, so that indexOf can match
    // whole lines.
    for (const QList<QVariant>& arguments : std::as_const(logged))
        lines << arguments.at(0).toString().mid(9);
    const qsizetype closed = lines.indexOf(QStringLiteral("Disconnected"));
    // Brought to rest on the quick-stop ramp: ending a connection is not
    // asking the machine to coast.
    const qsizetype disabled = lines.indexOf(QStringLiteral("Write 604000 = 2 (simulation)"));
    const qsizetype cleared = lines.indexOf(QStringLiteral("Write 60FF00 = 0 (simulation)"));
    // indexOf gives -1 for a line that is missing. Positions 0 for disable, 2 for clear and 5 for
    // Disconnected pass; a missing clear is caught by the comparison with disable, since -1 is not
    // greater than 0. On failure the collected log is printed.
    QVERIFY2(closed >= 0 && disabled >= 0 && disabled < closed && cleared > disabled &&
                 cleared < closed,
             qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(!c->enabled());
    QCOMPARE(c->targetVelocity(), 0.0);
    QCOMPARE(c->actualVelocity(), 0.0);

    // Connected again, nothing of the last connection is still going: the
    // held jog is released, the boxes are unticked, and enabling turns
    // nothing.
    QTest::mouseClick(connect, Qt::LeftButton);
    QTRY_VERIFY(c->connected());
    f.window.refreshNow();
    QVERIFY(!f.state.jogHeld);
    QVERIFY(!button("speed_run_cb")->isChecked());
    QVERIFY(!button("pos_auto_cb")->isChecked());
    QTRY_VERIFY(button("jog_enable_mbt")->isEnabled());
    QTest::mouseClick(button("jog_enable_mbt"), Qt::LeftButton);
    QTRY_VERIFY(c->enabled());
    // Gives the motor time to move if anything were still driving it. With 20 samples at this
    // point the wait ends at 25.
    const qsizetype ticks = c->samples().size();
    QTRY_VERIFY(c->samples().size() > ticks + 4);
    QCOMPARE(c->targetVelocity(), 0.0);
    QCOMPARE(c->actualVelocity(), 0.0);
    // Still enabled, so the zero speed above does not come from a drive that has dropped out in
    // the meantime.
    QVERIFY(c->enabled());
}

// The route in the state, the marked row and the marked tab have to agree, whichever of the two
// was clicked.
void MainWindowTest::navigationRowsAndTabsMoveBetweenScreens() {
    Frame f(true);
    auto* parameters = f.find<NavigationRow>("nav_Parameter_form");
    QVERIFY(!parameters->current());
    QTest::mouseClick(parameters, Qt::LeftButton);
    QTRY_COMPARE(f.state.route, QStringLiteral("Parameter_form"));
    QTRY_VERIFY(parameters->current());
    QVERIFY(!f.find<NavigationRow>("nav_Easy_form")->current());
    auto* tab = f.find<RouteTab>("tab_Parameter_form");
    QTRY_VERIFY(tab->current());
    QVERIFY(f.window.currentScreen());

    // Back through the tab strip; no second tab for a screen already open.
    QTest::mouseClick(f.find<RouteTab>("tab_Easy_form"), Qt::LeftButton);
    QTRY_COMPARE(f.state.route, QStringLiteral("Easy_form"));
    QTest::mouseClick(parameters, Qt::LeftButton);
    QTRY_COMPARE(f.state.route, QStringLiteral("Parameter_form"));
    // Two routes were opened, one of them twice, so two tabs must exist and not three.
    QCOMPARE(f.window.findChildren<RouteTab*>().size(), 2);
}

// Built by hand because it replaces the loaded catalogue. That may happen only after loading has
// ended, or the load would put its own catalogue over the small one.
void MainWindowTest::unofferedRoutesAreGreyAndDeaf() {
    WorkbenchState state(QStringLiteral(MOLVANE_SOURCE_DIR));
    MainWindow window(state);
    window.show();
    state.start();
    QTRY_VERIFY(!state.loading);
    // A product with one write-only object: no commissioning, no I/O.
    state.controller()->loadCatalog(
        CatalogBuilder().object("servo", "200000", "Unsigned16", "W").text());
    // The state starts in Korean, and the text expected below is English.
    state.setLanguage(true);
    window.refreshNow();
    auto* io = window.findChild<NavigationRow*>("nav_Io_form");
    QVERIFY(!io->supported());
    QTest::mouseClick(io, Qt::LeftButton);
    // The click on the greyed row must change nothing. The route stays on the commissioning
    // screen, which this catalogue does not support either, so the work area shows the explanation
    // in its place.
    QCOMPARE(state.route, QStringLiteral("Easy_form"));
    QCOMPARE(window.workAreaText(),
             QStringLiteral("This product has no supported objects for this screen."));
    QVERIFY(window.findChild<NavigationRow*>("nav_Parameter_form")->supported());
}

// Takes the form description away before going there. The work area then has to name the missing
// form instead of staying empty.
void MainWindowTest::workAreaNamesAMissingForm() {
    Frame f(true);
    f.state.forms.remove(QStringLiteral("Homing_form"));
    f.state.navigate("Homing_form");
    f.window.refreshNow();
    QCOMPARE(f.window.workAreaText(), QStringLiteral("Missing form: Homing_form"));
}

// One notify feeds two places: a transient message that clears itself after kMessageMilliseconds,
// and the status that stays. The wait allows two seconds on top of that time.
void MainWindowTest::messagesShowBrieflyAndStayInTheStatus() {
    Frame f(true);
    f.state.notify("Bad state: COM is not connected");
    QCOMPARE(f.window.transientMessage(), QStringLiteral("Bad state: COM is not connected"));
    QTRY_COMPARE(f.find<ElidedLabel>("statusText")->text(),
                 QStringLiteral("Bad state: COM is not connected"));
    QTRY_VERIFY_WITH_TIMEOUT(f.window.transientMessage().isEmpty(),
                             MainWindow::kMessageMilliseconds + 2000);
    QCOMPARE(f.state.status, QStringLiteral("Bad state: COM is not connected"));
    QTRY_COMPARE(f.find<ElidedLabel>("statusText")->text(),
                 QStringLiteral("Bad state: COM is not connected"));
}

void MainWindowTest::aSmallWindowScrollsTheMiddleAndKeepsStopInView() {
    Frame f(true);
    auto* scroll = f.find<QScrollArea>("middleScroll");
    // isVisible stays true for a widget that is merely scrolled out of sight, so the position is
    // tested as well. The corner is mapped to window coordinates and the whole rectangle must lie
    // inside the window.
    auto inView = [&f](const QString& name) {
        const QWidget* widget = f.find<QWidget>(name);
        const QRect placed(widget->mapTo(&f.window, QPoint(0, 0)), widget->size());
        return widget->isVisible() && f.window.rect().contains(placed);
    };
    f.window.resize(1024, 600);
    QTRY_VERIFY(scroll->horizontalScrollBar()->isVisible());
    QVERIFY(scroll->verticalScrollBar()->isVisible());
    // Below its minimum size the middle stops shrinking and is scrolled instead, while Stop and
    // the status bar have to remain wholly in view.
    QCOMPARE(scroll->widget()->size(),
             QSize(MainWindow::kMinimumWidth, MainWindow::kMinimumMiddleHeight));
    QVERIFY(inView("stopButton"));
    QVERIFY(inView("statusBar"));

    // At the normal size the minimum fits, so both scroll bars must go again.
    f.window.resize(1440, 900);
    QTRY_VERIFY(!scroll->horizontalScrollBar()->isVisible());
    QVERIFY(!scroll->verticalScrollBar()->isVisible());
    QVERIFY(inView("stopButton"));
}

void MainWindowTest::comSettingConnectsAndTheNavigationShowsTheChoice() {
    Frame f(true);
    // With no ports listed, opening the connection leads to the simulator, as the tag at the end
    // confirms.
    f.state.portLister = [] { return QStringList{}; };
    QTest::mouseClick(f.find<QToolButton>("comSettingButton"), Qt::LeftButton);
    QPointer<QDialog> dialog;
    QTRY_VERIFY((dialog = f.window.findChild<QDialog*>("connectionDialog")) && dialog->isVisible());
    // Each key press moves one entry up, so this relies on 57600 standing above the entry that is
    // selected first.
    auto* baud = dialog->findChild<QComboBox*>("baudChoice");
    // As a user does: arrow keys on the closed drop-down.
    while (baud->currentText() != QStringLiteral("57600"))
        QTest::keyClick(baud, Qt::Key_Up);
    auto* id = dialog->findChild<QLineEdit*>("driveIdField");
    id->selectAll();
    QTest::keyClicks(id, "1");
    QTest::mouseClick(dialog->findChild<QPushButton*>("openButton"), Qt::LeftButton);
    QTRY_VERIFY(f.state.controller()->connected());
    // The dialog deletes itself after closing, so the weak pointer may already be null; either
    // case counts as closed.
    QTRY_VERIFY(!dialog || !dialog->isVisible());
    QTRY_COMPARE(f.text("navigationSettings"), QStringLiteral("Device ID: 1\nBaud: 57600"));
    QCOMPARE(f.find<QLabel>("connectionTag")->text(), QStringLiteral("SERVO  |  SIMULATOR"));
}

void MainWindowTest::aboutOpensFromTheProjectMenu() {
    Frame f(true);
    f.action("projectMenu_2")->trigger();
    QDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = f.window.findChild<QDialog*>("aboutDialog")) && dialog->isVisible());
    // The version is spelled out here, so a new version number has to be entered in this line too.
    QVERIFY(dialog->findChild<QLabel*>("aboutVersion")->text().contains("1.0.1+1"));
    QTest::mouseClick(dialog->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
    QTRY_VERIFY(!dialog->isVisible());
}

// Checks the binding in both directions: typed text reaches the state, and the state of the drive
// reaches the buttons. The jog lasts exactly as long as the button is held, so press and release
// are sent separately.
void MainWindowTest::formRoutesDrawTheirFormAndBindIt() {
    Frame f(true);
    auto* field = f.window.findChild<QLineEdit*>("jogvel_tb");
    QVERIFY(field);
    QVERIFY(field->isEnabled());
    field->selectAll();
    QTest::keyClicks(field, "250");
    // Compared without waiting, so a typed value must be in the state as soon as the key has been
    // handled.
    QCOMPARE(f.state.formValues.value("Easy_form").value("jogvel_tb").toString(),
             QStringLiteral("250"));

    // Offline the enable and jog buttons are off and say why.
    auto* enable = f.window.findChild<QPushButton*>("jog_enable_mbt");
    auto* cw = f.window.findChild<QPushButton*>("cw_bt");
    QVERIFY(enable && cw);
    QVERIFY(!enable->isEnabled());
    QVERIFY(!enable->toolTip().isEmpty());

    f.state.controller()->connectSimulator();
    QTRY_VERIFY(enable->isEnabled());
    QTest::mouseClick(enable, Qt::LeftButton);
    QTRY_VERIFY(f.state.controller()->enabled());
    QTRY_VERIFY(cw->isEnabled());
    QTest::mousePress(cw, Qt::LeftButton);
    QTRY_VERIFY(f.state.jogHeld);
    QTRY_COMPARE(f.state.controller()->targetVelocity() > 0, true);
    QTest::mouseRelease(cw, Qt::LeftButton);
    QTRY_VERIFY(!f.state.jogHeld);
    QTRY_COMPARE(f.state.controller()->targetVelocity(), 0.0);
}

void MainWindowTest::aLanguageSwitchRebuildsTheShownForm() {
    Frame f(false);
    QWidget* before = f.window.currentScreen();
    QVERIFY(before);
    QCOMPARE(f.find<LegacyFormLabel>("actual_pos_tb_lb")->text(), QString::fromUtf8("실제 위치"));
    f.state.setLanguage(true);
    f.window.refreshNow();
    // The old form is still alive at this point, so its address cannot have been reused for the
    // new one and comparing the pointers is meaningful. The old pointer must not be dereferenced
    // after this.
    QVERIFY(f.window.currentScreen() != before);
    // The old form goes at the next turn of the event loop.
    QTRY_COMPARE(f.window.findChildren<LegacyFormLabel*>("actual_pos_tb_lb").size(), 1);
    QCOMPARE(f.find<LegacyFormLabel>("actual_pos_tb_lb")->text(),
             QStringLiteral("Actual position"));
}

// Closing while the motor turns has to bring it to rest and disconnect before the window counts as
// gone. The state belongs to the frame and outlives the closed window, so it can still be
// questioned here.
void MainWindowTest::closingDisposesTheState() {
    Frame f(true);
    DriveController* c = f.state.controller();
    c->connectSimulator();
    await(f.state.motion().setEnabled(true, "jog"));
    await(f.state.motion().startJog(10, 10, 500));
    f.window.close();
    // The turning drive is switched off and let go before the window goes.
    QTRY_VERIFY(!f.state.shown());
    QVERIFY(!c->connected());
    // The value 2 is the quick stop command, the same write that the disconnect test looks for in
    // the log.
    QCOMPARE(c->values().value("604000"), 0x0002);
    QCOMPARE(c->values().value("60FF00"), 0);
    QVERIFY(c->logLines().at(1).endsWith(QStringLiteral("Quick stop complete, drive disabled")));
    QVERIFY(!f.state.controller()->timerRunning());
    QVERIFY(f.state.motion().disposed());
    // Messages after the window has gone go nowhere.
    f.state.notify("late");
    QVERIFY(f.state.status != QStringLiteral("late"));
}

// Supplies main with a QApplication, which widgets need. The include after it is required because
// a class with Q_OBJECT declared in a source file has its generated code in the matching moc file.
QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
