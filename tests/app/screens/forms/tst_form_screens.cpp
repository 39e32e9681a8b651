/*
 * Drives the legacy form screens as a user would, with key and mouse events on widgets found by
 * name, and checks the outcome on the form, in the shared state and in the drive controller. Each
 * test builds its own WorkbenchFrame. Tests that move the motor go through connectAndEnable first;
 * the others connect the simulator themselves or stay offline. Form and controller update each
 * other through the event loop, so a check that follows an input usually polls with a QTRY macro
 * before any plain comparison is made.
 */
#include "drive/motion_control.h"
#include "support/await.h"
#include "support/workbench_frame.h"
#include "ui/legacy_controls.h"
#include "ui/legacy_form.h"
#include "workbench/form_binding.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Chooses a drop-down entry as a user does, with the arrow keys.
bool choose(QComboBox* box, const QString& text) {
    // An unknown text gives -1 and ends here, before any key is sent, so the box keeps its entry.
    const int target = box->findText(text);
    if (target < 0)
        return false;
    if (box->currentIndex() < 0)
        QTest::keyClick(box, Qt::Key_Down);
    // Goes one entry per key press, so from entry 0 to entry 2 the form also sees entry 1 being
    // chosen. The bound of count() + 1 presses ends the loop when the form keeps putting the box
    // back, and the result is then false.
    for (int i = 0; i <= box->count() && box->currentIndex() != target; ++i)
        QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    return box->currentIndex() == target;
}

// Selecting everything first makes the typed text replace the old one. Return is sent only on
// request, as for the homing speed, where the test wants the value written.
void typeInto(QLineEdit* field, const QString& text, bool enter = false) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    if (enter)
        QTest::keyClick(field, Qt::Key_Return);
}

// Runs the simulated motor many steps per turn of the event loop, so that
// moves end in moments.
class FastMotor {
public:
    // The lambda keeps the bare controller pointer, so declare the motor after the frame that owns
    // the controller; it is then destroyed first.
    explicit FastMotor(DriveController* controller) {
        QObject::connect(&m_timer, &QTimer::timeout, [controller] {
            // Twenty ticks of 0.05 advance the simulation by 1.0 per timeout.
            for (int i = 0; i < 20; ++i)
                controller->tick(0.05);
        });
        // A zero interval fires on each pass of the event loop, so the motor runs only while the
        // test is waiting in one.
        m_timer.start(0);
    }

private:
    // Its destruction ends the connection, and with it the ticking.
    QTimer m_timer;
};

// Connects the simulator and enables the drive with one of the form's
// enable buttons, as a user does.
DriveController* connectAndEnable(WorkbenchFrame& f, const char* button) {
    DriveController* controller = f.state.controller();
    controller->connectSimulator();
    auto* enable = f.find<QAbstractButton>(button);
    // QVERIFY returns without a value and cannot be used in a function that returns a pointer, so
    // a failed wait ends the program through qFatal.
    if (!QTest::qWaitFor([enable] { return enable->isEnabled(); }))
        qFatal("%s stayed disabled", button);
    QTest::mouseClick(enable, Qt::LeftButton);
    if (!QTest::qWaitFor([controller] { return controller->enabled(); }))
        qFatal("the drive did not enable from %s", button);
    return controller;
}

} // namespace

class FormScreensTest : public QObject {
    Q_OBJECT

private slots:
    void offlineTheDriveControlsAreOffAndSayWhy();
    void enableThenHoldToJog();
    void movesGoToTheTypedPositions();
    void backAndForthCountsDownOnTheScreen();
    void automaticModeStartsAndStops();
    void homingSignalSelectsItsMethod();
    void homingSpeedIsWrittenThroughItsFormula();
    void ioSimulationLightsItsLamps();
};

void FormScreensTest::offlineTheDriveControlsAreOffAndSayWhy() {
    WorkbenchFrame f(true);
    // One button each from the different ways to start a motion; the name passed to QVERIFY2 tells
    // which one failed.
    for (const char* name : {"jog_enable_mbt", "cw_bt", "left_go_bt", "go_bt"}) {
        auto* button = f.find<QAbstractButton>(name);
        QVERIFY2(!button->isEnabled(), name);
        QCOMPARE(button->toolTip(), FormBinding::kUnavailableEnglish);
    }
    // Only the controls that act on the drive are off: a speed can still be typed.
    QVERIFY(f.find<QLineEdit>("jogvel_tb")->isEnabled());
    QCOMPARE(f.find<QLineEdit>("stateWord_tb")->text(), QStringLiteral("0x0040"));

    f.show("Io_form");
    QVERIFY(!f.find<QComboBox>("din1_fun_cbb")->isEnabled());
    QVERIFY(!f.find<QAbstractButton>("out8_sim_pb")->isEnabled());
}

void FormScreensTest::enableThenHoldToJog() {
    WorkbenchFrame f(true);
    DriveController* controller = connectAndEnable(f, "jog_enable_mbt");
    QTRY_COMPARE(f.find<QLineEdit>("stateWord_tb")->text(), QStringLiteral("0x0027"));

    typeInto(f.find<QLineEdit>("jogvel_tb"), "300");
    auto* cw = f.find<QAbstractButton>("cw_bt");
    QTRY_VERIFY(cw->isEnabled());
    // Pressed and released separately, because the jog lasts only as long as the button is held.
    QTest::mousePress(cw, Qt::LeftButton);
    QTRY_VERIFY(controller->actualVelocity() > 10);
    QVERIFY(f.state.jogHeld);
    QTest::mouseRelease(cw, Qt::LeftButton);
    QTRY_VERIFY(!f.state.jogHeld);
    // The motor slows down over several ticks, so the speed is sampled after the release and has
    // to fall below half of that, for example from 40 to under 20. The target speed must be zero
    // by then.
    const double moving = controller->actualVelocity();
    QTRY_VERIFY(controller->actualVelocity() < moving / 2);
    QCOMPARE(controller->targetVelocity(), 0.0);
}

void FormScreensTest::movesGoToTheTypedPositions() {
    WorkbenchFrame f(true);
    DriveController* controller = connectAndEnable(f, "pos_enable_mbt");
    // Both positions are typed before either button is clicked, which shows that each button takes
    // its own field.
    typeInto(f.find<QLineEdit>("left_pos_tb"), "-2500");
    typeInto(f.find<QLineEdit>("right_pos_tb"), "4000");
    auto* right = f.find<QAbstractButton>("right_go_bt");
    QTRY_VERIFY(right->isEnabled());
    QTest::mouseClick(right, Qt::LeftButton);
    QTRY_COMPARE(controller->targetPosition(), 4000.0);
    QTest::mouseClick(f.find<QAbstractButton>("left_go_bt"), Qt::LeftButton);
    QTRY_COMPARE(controller->targetPosition(), -2500.0);
}

void FormScreensTest::backAndForthCountsDownOnTheScreen() {
    WorkbenchFrame f(true);
    DriveController* controller = connectAndEnable(f, "pos_enable_mbt");
    typeInto(f.find<QLineEdit>("left_pos_tb"), "-1000");
    typeInto(f.find<QLineEdit>("right_pos_tb"), "1000");
    typeInto(f.find<QLineEdit>("pos_vel_tb"), "1");
    typeInto(f.find<QLineEdit>("run_interval_tb"), "1");
    typeInto(f.find<QLineEdit>("run_time_tb"), "3");

    // Collects each new "done/left" pair, skipping repeats, so the list is the history of what the
    // two fields showed.
    QStringList seen;
    auto* done = f.find<QLineEdit>("run_timed_tb");
    auto* left = f.find<QLineEdit>("run_time_tb");
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QString pair = done->text() + "/" + left->text();
        if (seen.isEmpty() || seen.last() != pair)
            seen.append(pair);
    });
    // Started before the motor and the click, so the first round cannot slip by unseen.
    watch.start(0);
    FastMotor motor(controller);
    auto* box = f.find<QAbstractButton>("pos_auto_cb");
    QTRY_VERIFY(box->isEnabled());
    QTest::mouseClick(box, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(seen.contains("3/0"), 20000);
    // The filter drops what stood there before the first round ended. A half-updated pair such as
    // "1/3" would remain as an extra entry and fail the comparison.
    QCOMPARE(seen.filter(QRegularExpression("^[123]/")), (QStringList{"1/2", "2/1", "3/0"}));
    QCOMPARE(f.state.status, QString());
}

void FormScreensTest::automaticModeStartsAndStops() {
    WorkbenchFrame f(true);
    DriveController* controller = connectAndEnable(f, "auto_enable_mbt");
    auto* go = f.find<QAbstractButton>("go_bt");
    QTRY_VERIFY(!go->isEnabled()); // "0: Disabled" is not a mode to start
    QVERIFY(choose(f.find<QComboBox>("auto_cbb"), "2: Velocity limits"));
    QTRY_VERIFY(go->isEnabled());
    QTest::mouseClick(go, Qt::LeftButton);
    QTRY_COMPARE(f.state.formValues.value("Easy_form").value("driverAutoRunning"), QVariant(true));
    // The number before the colon in the chosen entry ends up in 231003: 2 here, and 0 again after
    // the stop.
    QCOMPARE(controller->values().value("231003"), qint64(2));
    QTest::mouseClick(go, Qt::LeftButton);
    QTRY_COMPARE(f.state.formValues.value("Easy_form").value("driverAutoRunning"), QVariant(false));
    // Ending the run stops the drive as Stop does, and says so.
    QCOMPARE(f.state.status, QStringLiteral("Stopped: the drive is disabled"));
    QVERIFY(!controller->enabled());
    QCOMPARE(controller->values().value("231003"), qint64(0));
}

void FormScreensTest::homingSignalSelectsItsMethod() {
    WorkbenchFrame f(true);
    // A signal that exactly one method of the shipped table uses.
    const QJsonObject english = f.state.homing.value("languages").toObject().value("en").toObject();
    const QJsonArray states = english.value("states").toArray();
    const QJsonArray signalNames = english.value("signalOptions").toArray();
    int unique = -1;
    // Counts the methods per signal and stops at the first signal with one. With signals 0, 0, 1
    // the count for 0 is 2 and for 1 is 1, so unique becomes 1.
    for (int s = 0; s < signalNames.size() && unique < 0; ++s) {
        int count = 0;
        for (const QJsonValue& m : states)
            count += m.toObject().value("signal").toInt() == s;
        if (count == 1)
            unique = s;
    }
    QVERIFY2(unique >= 0, "no signal with a single method in the shipped table");
    int expected = -1;
    for (int i = 0; i < states.size(); ++i)
        if (states.at(i).toObject().value("signal").toInt() == unique)
            expected = states.at(i).toObject().value("method").toInt();

    f.show("Homing_form");
    // A signal's number is also its position in signalNames.
    QVERIFY(choose(f.find<QComboBox>("home_sign_cbb"), signalNames.at(unique).toString()));
    QTRY_COMPARE(f.find<QLineEdit>("w_home_tb")->text(), QString::number(expected));
    QCOMPARE(f.find<QComboBox>("home_sign_cbb")->currentText(), signalNames.at(unique).toString());
}

void FormScreensTest::homingSpeedIsWrittenThroughItsFormula() {
    WorkbenchFrame f(true);
    DriveController* controller = f.state.controller();
    controller->connectSimulator();
    f.show("Homing_form");
    auto* speed = f.find<QLineEdit>("home_spd_tb");
    QTRY_VERIFY(speed->isEnabled());
    typeInto(speed, "12.5", true);
    const auto object = f.state.parameter("609902");
    // The controller stores a raw value, so it is converted back before comparing; anything
    // between 12 and 13 passes, which leaves room for rounding.
    QTRY_VERIFY(
        qAbs(controller->displayValue(*object, controller->values().value("609902")) - 12.5) < 0.5);
    typeInto(speed, "fast", true);
    QTRY_COMPARE(f.state.status, QStringLiteral("FormatException: Invalid double: fast"));
}

void FormScreensTest::ioSimulationLightsItsLamps() {
    WorkbenchFrame f(true);
    DriveController* controller = f.state.controller();
    controller->connectSimulator();
    f.show("Io_form");
    auto* form = f.find("form_Io_form")->findChild<LegacyForm*>();
    QVERIFY(form);
    auto* simulate = f.find<QAbstractButton>("din3_sim_pb");
    QTRY_VERIFY(simulate->isEnabled());
    QCOMPARE(form->values().value("din3_a_pb.image").toString(),
             QStringLiteral("assets/images/Properties.Resources_led_off.png"));
    QTest::mouseClick(simulate, Qt::LeftButton);
    // Once the button shows its new image the lamp must have changed too, so the lamps are
    // compared without waiting.
    QTRY_COMPARE(form->values().value("din3_sim_pb.image").toString(),
                 QStringLiteral("assets/images/Properties.Resources_S_enable.png"));
    QCOMPARE(form->values().value("din3_a_pb.image").toString(),
             QStringLiteral("assets/images/Properties.Resources_led_on.png"));
    // The neighbouring input stays dark.
    QCOMPARE(form->values().value("din2_a_pb.image").toString(),
             QStringLiteral("assets/images/Properties.Resources_led_off.png"));
    QTest::mouseClick(simulate, Qt::LeftButton);
    QTRY_COMPARE(form->values().value("din3_a_pb.image").toString(),
                 QStringLiteral("assets/images/Properties.Resources_led_off.png"));
}

QTEST_MAIN(FormScreensTest)
#include "tst_form_screens.moc"
