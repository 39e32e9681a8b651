/*
 * Exercises the form binding against the simulated drive, without any window. A test builds a
 * Bench, puts typed text or a choice into the binding's store, then runs an action or a press and
 * checks the result in the drive's objects, the value map or the status line. The store belongs to
 * the current route, so the route must be set before the store is fetched. Controls that move the
 * motor also need the simulator connected and the drive enabled first, in that order.
 */
#include "drive/motion_control.h"
#include "support/await.h"
#include "support/test_text.h"
#include "workbench/form_binding.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Drops catalog records by a joined key, index then subindex without a separator: "607A" and "00"
// give "607A00". Only the record's side is made upper case, so the keys passed in must already be
// upper case or nothing is removed.
QString shippedCatalogWithout(const QStringList& keys) {
    QFile file(QStringLiteral(MOLVANE_SOURCE_DIR "/assets/data/catalog.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the shipped catalog");
    QJsonObject catalog = QJsonDocument::fromJson(file.readAll()).object();
    QJsonObject products = catalog.value("products").toObject();
    QJsonObject servo = products.value("servo").toObject();
    QJsonArray kept;
    for (const QJsonValue& object : servo.value("objects").toArray()) {
        const QJsonObject record = object.toObject();
        if (!keys.contains(record.value("index").toString().toUpper() +
                           record.value("subIndex").toString().toUpper()))
            kept.append(record);
    }
    // Qt's JSON objects are values, so servo and products are copies. Each changed copy has to be
    // put back into its parent, innermost first, or the returned text would still hold the full
    // list.
    servo.insert("objects", kept);
    products.insert("servo", servo);
    catalog.insert("products", products);
    return QString::fromUtf8(QJsonDocument(catalog).toJson(QJsonDocument::Compact));
}

// Builds one entry of the homing table. Signal, turn, direction and stop are positions in the
// option lists, and -1 stands for no choice: turn 1 is "Home", turn -1 shows as an empty box.
QJsonObject method(int signal, int turn, int direction, int stop, bool limit, int number,
                   QJsonValue limitEnabled = QJsonValue::Undefined,
                   QStringList turns = {"Limit", "Home"}) {
    QJsonObject m{{"signal", signal},
                  {"turn", turn},
                  {"direction", direction},
                  {"stop", stop},
                  {"limit", limit},
                  {"method", number},
                  {"image", QStringLiteral("assets/images/homing_method_%1.png").arg(number)},
                  {"description", QStringLiteral("Method %1").arg(number)},
                  {"turnOptions", QJsonArray::fromStringList(turns)},
                  {"directionOptions", QJsonArray{"Pos", "Neg"}},
                  {"stopOptions", QJsonArray{"Left edge", "Right edge"}}};
    // An undefined argument leaves the key out altogether, which differs from storing false: only
    // the entry with an explicit false is expected to show a greyed limit box.
    if (!limitEnabled.isUndefined())
        m.insert("limitEnabled", limitEnabled);
    return m;
}

// Five methods, the same in both languages except the signal names.
QJsonObject homingTable() {
    // The homeIndex used by the tests counts positions in this list, not method numbers: position
    // 2 is method 23 and position 3 is method 1. Reordering the entries changes the expected
    // result of the homing tests.
    const QJsonArray states{method(1, 0, 0, 0, false, 19), method(1, 0, 1, 0, false, 21),
                            method(1, 1, 0, 1, true, 23), method(2, -1, 1, 0, true, 1, false, {}),
                            method(0, -1, -1, -1, false, 35)};
    // Both languages share the same states, so a signal position must mean the same in each list:
    // position 2 is "Negative limit" in English and its translation in Korean.
    const auto language = [&](QJsonArray signalNames) {
        return QJsonObject{{"signalOptions", signalNames}, {"states", states}};
    };
    return QJsonObject{
        {"languages",
         QJsonObject{{"en", language({"Index", "Home switch", "Negative limit"})},
                     {"ko", language({QString::fromUtf8("인덱스"), QString::fromUtf8("원점 스위치"),
                                      QString::fromUtf8("역방향 리밋")})}}}};
}

// A workbench over the shipped data files on one route.
struct Bench {
    // The binding keeps to this state by reference, so state must be declared first: members are
    // built in declaration order and destroyed in reverse.
    WorkbenchState state{QStringLiteral(MOLVANE_SOURCE_DIR)};
    FormBinding binding{state};

    // An empty catalog argument keeps the shipped catalog. A replacement is loaded only after the
    // normal load, so that it has the last word.
    explicit Bench(const QString& route = QStringLiteral("Easy_form"), bool english = true,
                   const QString& catalog = QString()) {
        await(state.load());
        // A load that did not finish is recognised by the loading flag still being set. The run is
        // aborted with the status text, since no test could say anything useful without the data.
        if (state.loading)
            qFatal("data files: %s", qPrintable(state.status));
        if (!catalog.isEmpty())
            state.controller()->loadCatalog(catalog);
        // The callback captures this, so the bench must stay where it was built and outlive every
        // use of the state's option lists.
        state.setOptionProvider([this](bool e) { return binding.options(e); });
        state.setLanguage(english);
        state.route = route;
    }
    // Returns a snapshot. After an action or a change in the store, call it again to see the new
    // values.
    QVariantMap map() const { return binding.valueMap(); }
};

} // namespace

// Every test function builds its own Bench, so no drive state or typed text carries over and the
// order of the slots does not matter. Qt Test runs a slot ending in _data first to supply the rows
// for its partner.
class FormBindingTest : public QObject {
    Q_OBJECT

private slots:
    void typedValuesAreRefusedNeverReplaced_data();
    void typedValuesAreRefusedNeverReplaced();
    void automaticRunWritesEachValueToItsOwnObject();
    void offlineTheDriveControlsAreUnavailableWithATooltip();
    void movingNeedsAnEnabledDrive();
    void anyEnableButtonSwitchesAnEnabledDriveOff();
    void autoModeItemsAndTheGoButton();
    void pressAndHoldJogs();
    void pressWithoutAConnectionFails();
    void alternationCountsDown();
    void uncheckingTheAlternationDisablesTheDrive();
    void languageSwitchKeepsTheChosenEntry();
    void homingSelectionNarrows_data();
    void homingSelectionNarrows();
    void homingValuesFollowTheMethod();
    void homingWritesTheMethodNumber();
    void homingConvertedWrites_data();
    void homingConvertedWrites();
    void homingWithoutATableOffersFixedLists();
    void ioActionsWriteTheChannel();
    void ioLampsFollowThePolledBits();
    void ioOfflineEverythingIsUnavailable();
};

// Control is what the user operates and field is where the bad text sits. They differ for buttons
// and check boxes, and are the same for the home offset, which is written from its own field.
void FormBindingTest::typedValuesAreRefusedNeverReplaced_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("message");

    const QString int32 = QStringLiteral("from -2147483648 to 2147483647.");
    QTest::newRow("jog velocity with a fraction")
        << "Easy_form"
        << "speed_run_cb"
        << "jogvel_tb"
        << "50.5" << true << "Jog velocity: enter a whole number " + int32;
    QTest::newRow("held jog with letters")
        << "Easy_form"
        << "cw_bt"
        << "jogvel_tb"
        << "fast" << true << "Jog velocity: enter a whole number " + int32;
    // Must not be read as 1 by stopping at the comma, nor as 1000 by skipping it.
    QTest::newRow("right position with a thousands separator")
        << "Easy_form"
        << "right_go_bt"
        << "right_pos_tb"
        << "1,000" << true << "Right position: enter a whole number " + int32;
    // Empty text must be refused too, and not be taken as position 0.
    QTest::newRow("emptied left position")
        << "Easy_form"
        << "left_go_bt"
        << "left_pos_tb"
        << "" << true << "Left position: enter a whole number " + int32;
    // 4294967297 is 2^32 + 1. Cut to 32 bits it would become 1, which lies inside the allowed
    // range, so the check has to look at the full number.
    QTest::newRow("repeat count too large")
        << "Easy_form"
        << "pos_auto_cb"
        << "run_time_tb"
        << "4294967297" << true << "Cycles to run: enter a whole number from 1 to 100000.";
    // Cut to 16 bits, 70000 would turn into 4464 and look like a valid time, so the range must be
    // checked before any narrowing.
    QTest::newRow("halt time too long")
        << "Easy_form"
        << "go_bt"
        << "halt_time_tb"
        << "70000" << true << "Halt time (ms): enter a whole number from 0 to 65535.";
    QTest::newRow("in Korean")
        << "Easy_form"
        << "right_go_bt"
        << "right_pos_tb"
        << "1,000" << false
        << QString::fromUtf8("오른쪽 위치: -2147483648부터 2147483647까지의 정수를 입력하십시오.");
    QTest::newRow("home offset with a fraction")
        << "Homing_form"
        << "home_offset_tb"
        << "home_offset_tb"
        << "12.5" << true << "Home offset: enter a whole number " + int32;
    QTest::newRow("home offset with letters")
        << "Homing_form"
        << "home_offset_tb"
        << "home_offset_tb"
        << "abc" << true << "Home offset: enter a whole number " + int32;
    // A parser that accepts a leading number would take this as method 3.
    QTest::newRow("method number with a trailing letter")
        << "Homing_form"
        << "w_home_bt"
        << "w_home_tb"
        << "3x" << true << "Method number: enter a whole number from -128 to 127.";
}

// Enables the drive first, so that the refusal comes from the typed text and not from a drive that
// is off. Then it checks the message, that nothing was sent and that the text is still there.
void FormBindingTest::typedValuesAreRefusedNeverReplaced() {
    QFETCH(QString, route);
    QFETCH(QString, control);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(bool, english);
    QFETCH(QString, message);
    Bench b(route, english);
    DriveController* c = b.state.controller();
    c->connectSimulator();
    // The enable buttons belong to Easy_form, so homing rows pass through that route first. The
    // row's own route is set again before v() is called, because v() gives the store of the
    // current route.
    b.state.route = QStringLiteral("Easy_form");
    await(b.binding.action(control == "go_bt" ? "auto_enable_mbt" : "pos_enable_mbt"));
    QVERIFY(c->enabled());
    b.state.route = route;
    QVariantMap& store = b.binding.v();
    // The go button is disabled while the mode is "0: Disabled", so another mode is chosen to let
    // that row get as far as the halt time. The other rows are not affected.
    store.insert("auto_cbb", "4: Profile position");
    // A box is already ticked in the store when its action runs, as after a real click.
    if (control.endsWith("_cb"))
        store.insert(control, true);
    store.insert(field, typed);
    // Counted after enabling, so only lines added by the refused command could change the number.
    const qsizetype lines = c->logLines().size();

    // Among the rows only cw_bt meets this condition. It is a hold button and goes through press;
    // the other controls go through action.
    const QString failure = control.endsWith("_bt") && control.startsWith("c")
                                ? failureOf(b.binding.press(control, true))
                                : failureOf(b.binding.action(control));
    QCOMPARE(failure, message);
    // Nothing was written, and a box that would have started a run is
    // unticked again.
    QCOMPARE(c->logLines().size(), lines);
    QCOMPARE(c->targetVelocity(), 0.0);
    QVERIFY(!b.state.jogHeld);
    if (control.endsWith("_cb"))
        QCOMPARE(store.value(control), QVariant(false));
    // The refused text stays in the field, so the user can correct it instead of finding a
    // substitute.
    QCOMPARE(store.value(field).toString(), typed);
}

// The two limits differ in size and sign, so swapping their objects, or writing one value to both,
// would show up. They are read back through the drive and not from the store.
void FormBindingTest::automaticRunWritesEachValueToItsOwnObject() {
    Bench b;
    DriveController* c = b.state.controller();
    c->connectSimulator();
    await(b.binding.action("auto_enable_mbt"));
    QVariantMap& store = b.binding.v();
    store.insert("auto_cbb", "2: Velocity limits");
    store.insert("auto_pos_tb", "1500");
    store.insert("auto_neg_tb", "-700");
    await(b.binding.action("go_bt"));
    QCOMPARE(await(c->readParameter(*c->parameter("231001"))), qint64(1500));
    QCOMPARE(await(c->readParameter(*c->parameter("231002"))), qint64(-700));
}

// Offline, the buttons and the alternation box are greyed and carry a tooltip, while the number
// fields stay editable and have no tooltip key at all. Values can thus be prepared before
// connecting.
void FormBindingTest::offlineTheDriveControlsAreUnavailableWithATooltip() {
    Bench b("Easy_form", false);
    const QVariantMap map = b.map();
    for (const char* name : {"jog_enable_mbt", "pos_enable_mbt", "auto_enable_mbt", "cw_bt",
                             "ccw_bt", "left_go_bt", "right_go_bt", "pos_auto_cb", "go_bt"}) {
        QCOMPARE(map.value(QString(name) + ".enabled"), QVariant(false));
        QCOMPARE(map.value(QString(name) + ".unavailable").toString(),
                 FormBinding::kUnavailableKorean);
    }
    for (const char* name :
         {"jogvel_tb", "pos_vel_tb", "left_pos_tb", "run_time_tb", "auto_vel_tb"}) {
        QCOMPARE(map.value(QString(name) + ".enabled"), QVariant(true));
        QVERIFY(!map.contains(QString(name) + ".unavailable"));
    }
    QCOMPARE(map.value("stateWord_tb").toString(), QStringLiteral("0x0040"));
    QCOMPARE(map.value("jog_enable_mbt.image").toString(),
             QStringLiteral("assets/images/Properties.Resources_S_disable.png"));
    // Calling the action directly is refused as well, so the rule does not rest on the button
    // being greyed.
    QCOMPARE(
        failureOf(b.binding.action("left_go_bt")),
        QString::fromUtf8("Bad state: 선택 제품 또는 현재 상태에서 사용할 수 없는 기능입니다."));
}

// Connecting makes the enable buttons usable, but the moving controls wait for an enabled drive.
// Enabling from the position button also frees the jog button, so the enabled state is shared by
// the groups.
void FormBindingTest::movingNeedsAnEnabledDrive() {
    Bench b;
    b.state.controller()->connectSimulator();
    QVariantMap map = b.map();
    QCOMPARE(map.value("jog_enable_mbt.enabled"), QVariant(true));
    QCOMPARE(map.value("cw_bt.enabled"), QVariant(false));
    await(b.binding.action("pos_enable_mbt"));
    QVERIFY(b.state.controller()->enabled());
    // The earlier map is a snapshot from before enabling and would still show the old state.
    map = b.map();
    QCOMPARE(map.value("cw_bt.enabled"), QVariant(true));
    QCOMPARE(map.value("left_go_bt.enabled"), QVariant(true));
    QCOMPARE(map.value("stateWord_tb").toString(), QStringLiteral("0x0027"));
    QCOMPARE(map.value("pos_enable_mbt.image").toString(),
             QStringLiteral("assets/images/Properties.Resources_S_enable.png"));

    b.binding.v().insert("right_pos_tb", "500");
    b.binding.v().insert("pos_vel_tb", "3000");
    await(b.binding.action("right_go_bt"));
    QCOMPARE(b.state.controller()->targetPosition(), 500.0);
}

void FormBindingTest::anyEnableButtonSwitchesAnEnabledDriveOff() {
    // Without the target position the product cannot make position moves,
    // but an enabled drive can still be switched off from that button.
    Bench b("Easy_form", true, shippedCatalogWithout({"607A00"}));
    QVERIFY(!b.state.feature(DriveFeature::position));
    b.state.controller()->connectSimulator();
    QCOMPARE(b.map().value("pos_enable_mbt.enabled"), QVariant(false));
    // The drive is enabled from the jog button because the position button is unavailable at this
    // point. Once the drive is on, the position button becomes usable, and its next action
    // switches the drive off.
    await(b.binding.action("jog_enable_mbt"));
    QVERIFY(b.state.controller()->enabled());
    QCOMPARE(b.map().value("pos_enable_mbt.enabled"), QVariant(true));
    await(b.binding.action("pos_enable_mbt"));
    QVERIFY(!b.state.controller()->enabled());
}

// The number before the colon of the chosen entry is what reaches object 231003: "2: Velocity
// limits" writes 2. The go button is a toggle, so the same action first starts the run and then
// ends it.
void FormBindingTest::autoModeItemsAndTheGoButton() {
    Bench b;
    const QStringList items = b.binding.options(true).value("auto_cbb");
    QCOMPARE(items.first(), QStringLiteral("0: Disabled"));
    QVERIFY2(items.contains("2: Velocity limits"), qPrintable(items.join('|')));
    QCOMPARE(b.binding.options(false).value("auto_cbb").first(),
             QString::fromUtf8("0: 사용 안 함"));

    b.state.controller()->connectSimulator();
    await(b.binding.action("auto_enable_mbt"));
    // The drive is enabled here, so it is the choice of entry 0 alone that greys the go button.
    b.binding.v().insert("auto_cbb", "0: Disabled");
    QCOMPARE(b.map().value("go_bt.enabled"), QVariant(false));
    b.binding.v().insert("auto_cbb", "2: Velocity limits");
    QCOMPARE(b.map().value("go_bt.enabled"), QVariant(true));
    await(b.binding.action("go_bt"));
    QCOMPARE(b.binding.v().value("driverAutoRunning"), QVariant(true));
    QCOMPARE(b.state.controller()->values().value("231003"), qint64(2));
    // The simulator stores the run but does not make it: the user is told.
    QCOMPARE(b.state.status, QStringLiteral("Simulator: the automatic run is not simulated; its "
                                            "settings were written only."));
    // The counter is sampled before the second press because only its growth matters, not its
    // absolute value.
    const quint64 stops = b.state.controller()->stopGeneration();
    await(b.binding.action("go_bt"));
    QCOMPARE(b.binding.v().value("driverAutoRunning"), QVariant(false));
    // Ending the run goes the way of Stop: the drive is off, and nothing of
    // the run is left to start it on the next enable.
    QVERIFY(b.state.controller()->stopGeneration() > stops);
    QVERIFY(!b.state.controller()->enabled());
    QCOMPARE(b.state.controller()->values().value("231003"), qint64(0));
    QCOMPARE(b.state.controller()->targetVelocity(), 0.0);
}

// The typed speed is positive and the button gives the direction: 300 on ccw_bt makes the target
// negative. Releasing the button clears the held flag and returns the target to 0.
void FormBindingTest::pressAndHoldJogs() {
    Bench b;
    b.state.controller()->connectSimulator();
    await(b.binding.action("jog_enable_mbt"));
    b.binding.v().insert("jogvel_tb", "300");
    await(b.binding.press("ccw_bt", true));
    QVERIFY(b.state.jogHeld);
    QVERIFY(b.state.controller()->targetVelocity() < 0);
    await(b.binding.press("ccw_bt", false));
    QVERIFY(!b.state.jogHeld);
    QCOMPARE(b.state.controller()->targetVelocity(), 0.0);
}

void FormBindingTest::pressWithoutAConnectionFails() {
    Bench b("Easy_form", false);
    // A press offline names the missing connection, whereas an action offline reports an
    // unavailable function. The failed press must leave jogHeld unset, since no jog began.
    QCOMPARE(failureOf(b.binding.press("cw_bt", true)),
             QString::fromUtf8("Bad state: 드라이브 통신이 연결되지 않았습니다."));
    QVERIFY(!b.state.jogHeld);
    // A release after the line was lost keeps the held flag: the jog was not stopped.
    b.state.jogHeld = true;
    b.state.setLanguage(true);
    QCOMPARE(failureOf(b.binding.press("ccw_bt", false)),
             QStringLiteral("Bad state: COM is not connected"));
    QVERIFY(b.state.jogHeld);
}

// Runs three cycles and records each change of the pair "cycles done/cycles left". The two always
// add up to the 3 that was typed, since the field for the cycles to run counts down as the other
// counts up.
void FormBindingTest::alternationCountsDown() {
    Bench b;
    b.state.controller()->connectSimulator();
    await(b.binding.action("pos_enable_mbt"));
    QVariantMap& store = b.binding.v();
    store.insert("left_pos_tb", "-1000");
    store.insert("right_pos_tb", "1000");
    store.insert("pos_vel_tb", "1");
    store.insert("acce_tb", "1");
    store.insert("dece_bt", "1");
    store.insert("run_interval_tb", "1");
    // The simulated motor runs many steps per turn of the event loop, so the
    // moves end in moments instead of seconds.
    QTimer fastMotor;
    // Each timeout advances the motor by 20 × 0.05 = 1.0 in small steps. The timer is declared
    // after the bench and is therefore destroyed before it, so the callback cannot run on a bench
    // that is gone.
    QObject::connect(&fastMotor, &QTimer::timeout, [&] {
        for (int i = 0; i < 20; ++i)
            b.state.controller()->tick(0.05);
    });
    fastMotor.start(0);
    store.insert("run_time_tb", "3");
    store.insert("pos_auto_cb", true);
    QStringList seen;
    // Connected before the run starts, so the first pair cannot be missed.
    QObject::connect(&b.state, &WorkbenchState::refreshRequested, [&] {
        const QVariantMap now = b.state.formValues.value("Easy_form");
        const QString pair =
            now.value("run_timed_tb").toString() + "/" + now.value("run_time_tb").toString();
        // Refreshes before the first count are skipped, and repeated refreshes with the same pair
        // are recorded once. The list then depends on the counting and not on how often the form
        // is redrawn.
        if (now.contains("run_timed_tb") && (seen.isEmpty() || seen.last() != pair))
            seen.append(pair);
    });
    await(b.binding.action("pos_auto_cb")); // returns at once; the run goes on
    // The event loop turns while this waits, and that is what moves both the timer and the run.
    // The whole list is compared, so a skipped or extra pair ends in a timeout.
    QTRY_COMPARE_WITH_TIMEOUT(seen, (QStringList{"1/2", "2/1", "3/0"}), 20000);
    QCOMPARE(b.state.status, QString());
}

// The box is already unticked in the store when the action runs, and that value selects stopping.
// No alternation was started here, yet the drive is still switched off.
void FormBindingTest::uncheckingTheAlternationDisablesTheDrive() {
    Bench b;
    b.state.controller()->connectSimulator();
    await(b.binding.action("pos_enable_mbt"));
    b.binding.v().insert("pos_auto_cb", false);
    await(b.binding.action("pos_auto_cb"));
    QVERIFY(!b.state.controller()->enabled());
}

// The chosen entry is carried over by its position in the list, while typed text stays as it is.
// Entry 1 is used instead of entry 0, so falling back to the first entry would be noticed.
void FormBindingTest::languageSwitchKeepsTheChosenEntry() {
    Bench b("Easy_form", false);
    const QStringList korean = b.binding.options(false).value("auto_cbb");
    b.binding.v().insert("auto_cbb", korean.at(1));
    b.binding.v().insert("jogvel_tb", "123");
    b.state.setLanguage(true);
    QCOMPARE(b.binding.v().value("auto_cbb").toString(),
             b.binding.options(true).value("auto_cbb").at(1));
    QCOMPARE(b.binding.v().value("jogvel_tb").toString(), QStringLiteral("123"));
}

// The from and selected columns are positions in homingTable(), not method numbers.
void FormBindingTest::homingSelectionNarrows_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QVariant>("chosen");
    QTest::addColumn<int>("selected");
    QTest::newRow("a signal only one method uses")
        << 0 << "home_sign_cbb" << QVariant("Negative limit") << 3;
    // Signal 1 and turn 0 are kept and the direction becomes 1, which fits position 1, method 21.
    QTest::newRow("another direction with the same signal")
        << 0 << "ini_direct_cbb" << QVariant("Neg") << 1;
    // Position 2 is the only entry with turn 1 and its direction is "Pos", so "Neg" finds no match
    // and the selection stays.
    QTest::newRow("a direction no method of this turn has is ignored")
        << 2 << "ini_direct_cbb" << QVariant("Neg") << 2;
    QTest::newRow("another turn") << 0 << "home_turn_cbb" << QVariant("Home") << 2;
    // Positions 0 and 1 share this signal and turn, and both have no limit. The entry with a limit
    // for the same signal has another turn, so it does not count.
    QTest::newRow("a limit no method of this kind has is ignored")
        << 0 << "limit_cb" << QVariant(true) << 0;
    QTest::newRow("a signal no method has changes nothing")
        << 2 << "home_sign_cbb" << QVariant("Nothing") << 2;
}

void FormBindingTest::homingSelectionNarrows() {
    QFETCH(int, from);
    QFETCH(QString, control);
    QFETCH(QVariant, chosen);
    QFETCH(int, selected);
    Bench b("Homing_form");
    b.state.homing = homingTable();
    b.state.homeIndex = from;
    // This number was typed for the old method. It must be dropped when the selection moves, or
    // the field would go on showing 77 instead of the new method's number.
    b.binding.v().insert("w_home_tb", "77");
    // changed() stores the choice and action() applies it, so they must be called in this order.
    b.binding.changed(control, chosen);
    await(b.binding.action(control));
    QCOMPARE(b.state.homeIndex, selected);
    if (selected != from)
        QVERIFY(!b.binding.v().contains("w_home_tb"));
}

// The homing controls are worked out from the selected entry, not from the store. Position 3 has
// signal 2, no turn, direction 1 and limitEnabled false, so its limit box is ticked but greyed.
void FormBindingTest::homingValuesFollowTheMethod() {
    Bench b("Homing_form");
    b.state.homing = homingTable();
    b.state.homeIndex = 3;
    b.binding.v().insert("home_turn_cbb", "Home"); // a raw choice never shows
    QVariantMap map = b.map();
    QCOMPARE(map.value("home_sign_cbb").toString(), QStringLiteral("Negative limit"));
    QCOMPARE(map.value("home_turn_cbb").toString(), QString());
    QCOMPARE(map.value("home_turn_cbb.enabled"), QVariant(false)); // no turn choices
    QCOMPARE(map.value("ini_direct_cbb").toString(), QStringLiteral("Neg"));
    QCOMPARE(map.value("limit_cb"), QVariant(true));
    QCOMPARE(map.value("limit_cb.enabled"), QVariant(false));
    QCOMPARE(map.value("w_home_tb").toString(), QStringLiteral("1"));
    // Nothing has been read from a drive yet, so a dash is shown instead of a number that could be
    // mistaken for a reading.
    QCOMPARE(map.value("r_home_tb").toString(), QString::fromUtf8("—"));
    QCOMPARE(map.value("home_pb").toString(), QStringLiteral("assets/images/homing_method_1.png"));
    // Offline the describing controls stay usable; the writes do not.
    QCOMPARE(map.value("home_sign_cbb.enabled"), QVariant(true));
    QCOMPARE(map.value("w_home_bt.enabled"), QVariant(false));
    QCOMPARE(map.value("home_spd_tb.enabled"), QVariant(false));

    b.state.setLanguage(false);
    QCOMPARE(b.map().value("home_sign_cbb").toString(), QString::fromUtf8("역방향 리밋"));
    QCOMPARE(b.state.homeIndex, 3);
}

// A typed number is written as it stands, here 35. Choosing a signal afterwards discards it, and
// the field and the next write follow the selected entry, method 1.
void FormBindingTest::homingWritesTheMethodNumber() {
    Bench b("Homing_form");
    b.state.homing = homingTable();
    b.state.controller()->connectSimulator();
    b.binding.v().insert("w_home_tb", "35");
    await(b.binding.action("w_home_bt"));
    QCOMPARE(b.state.controller()->values().value("609800"), qint64(35));
    QCOMPARE(b.map().value("r_home_tb").toString(), QStringLiteral("35"));

    b.binding.changed("home_sign_cbb", "Negative limit");
    await(b.binding.action("home_sign_cbb"));
    QCOMPARE(b.map().value("w_home_tb").toString(), QStringLiteral("1"));
    await(b.binding.action("w_home_bt"));
    QCOMPARE(b.state.controller()->values().value("609800"), qint64(1));

    // The number before the colon is written, so this entry stores 1. The check box below stores
    // true as 1 in the same way.
    b.binding.changed("home_o_m_cbb", "1: Stop at detection point");
    await(b.binding.action("home_o_m_cbb"));
    QCOMPARE(b.state.controller()->values().value("609905"), qint64(1));
    b.binding.changed("auto_home", true);
    await(b.binding.action("auto_home"));
    QCOMPARE(b.state.controller()->values().value("609903"), qint64(1));
    b.binding.changed("home_offset_tb", "-250");
    await(b.binding.action("home_offset_tb"));
    QCOMPARE(b.state.controller()->values().value("607C00"), qint64(-250));
}

// An empty failure means the write must succeed. This field takes real numbers, since its value is
// converted before writing, so letters fail with the conversion's message and not with the
// whole-number message of other fields.
void FormBindingTest::homingConvertedWrites_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("failure");
    QTest::newRow("a real number") << "12.5" << QString();
    QTest::newRow("letters") << "fast"
                             << "FormatException: Invalid double: fast";
}

void FormBindingTest::homingConvertedWrites() {
    QFETCH(QString, text);
    QFETCH(QString, failure);
    Bench b("Homing_form");
    DriveController* controller = b.state.controller();
    controller->connectSimulator();
    const auto object = b.state.parameter("609902");
    QVERIFY(object);
    b.binding.changed("home_spd_tb", text);
    const qint64 before = controller->values().value("609902");
    QCOMPARE(failureOf(b.binding.action("home_spd_tb")), failure);
    if (failure.isEmpty()) {
        // The raw value is what the object's rpm formula makes of 12.5.
        const double back = controller->displayValue(*object, controller->values().value("609902"));
        // The drive stores a whole raw number, so converting it back need not give exactly 12.5.
        // The tolerance allows for that rounding.
        QVERIFY2(qAbs(back - 12.5) < 0.5, qPrintable(QString::number(back)));
    } else {
        QCOMPARE(controller->values().value("609902"), before);
    }
}

// With an empty table the lists come from fixed texts. The signal and stop lists are English even
// when Korean is asked for, while the offset mode list is translated. No method is selected, so
// the method number is empty.
void FormBindingTest::homingWithoutATableOffersFixedLists() {
    Bench b("Homing_form", false);
    b.state.homing = QJsonObject();
    const auto lists = b.binding.options(false);
    QCOMPARE(lists.value("home_sign_cbb").first(), QStringLiteral("Use Index Signal"));
    QCOMPARE(lists.value("stop_pos_cbb"),
             (QStringList{"Index Signal", "Falling Edge", "Rising Edge"}));
    QCOMPARE(lists.value("home_o_m_cbb").first(), QString::fromUtf8("0: 오프셋 위치로 이동"));
    QCOMPARE(b.map().value("w_home_tb").toString(), QString());
}

// In ioParameter, true selects the inputs and false the outputs. A function entry ends in a comma
// and a hexadecimal code, and that code is what is written: ",0A" stores 0x0A.
void FormBindingTest::ioActionsWriteTheChannel() {
    Bench b("Io_form");
    DriveController* controller = b.state.controller();
    controller->connectSimulator();
    const QString function = controller->ioParameter(true, "Function", 2)->key();
    QString chosen;
    for (const QString& item : b.binding.options(true).value("din2_fun_cbb"))
        if (item.endsWith(",0A"))
            chosen = item;
    QVERIFY(!chosen.isEmpty());
    b.binding.changed("din2_fun_cbb", chosen);
    await(b.binding.action("din2_fun_cbb"));
    QCOMPARE(controller->values().value(function), qint64(0x0A));

    const auto polarity = controller->ioParameter(false, "Polarity");
    QVERIFY(polarity);
    // Starts with all bits set. Output 5 is bit 4, so NO clears 0x10 and leaves 0xEF, and NC sets
    // it again to give 0xFF. Any other output touched by mistake would change the result.
    await(controller->writeParameter(*polarity, 0xFF));
    b.binding.changed("out5_cbb", "NO");
    await(b.binding.action("out5_cbb"));
    QCOMPARE(controller->values().value(polarity->key()), qint64(0xEF));
    b.binding.changed("out5_cbb", "NC");
    await(b.binding.action("out5_cbb"));
    QCOMPARE(controller->values().value(polarity->key()), qint64(0xFF));

    // The switch toggles against the last polled simulation bits.
    const auto simulate = controller->ioParameter(true, "Simulate");
    // Bit 2 belongs to input 3. The first toggle clears it to 0 and the second sets it back to
    // 0b100.
    await(controller->writeParameter(*simulate, 0b100));
    await(b.binding.action("din3_sim_pb"));
    QCOMPARE(controller->values().value(simulate->key()), qint64(0));
    await(b.binding.action("din3_sim_pb"));
    QCOMPARE(controller->values().value(simulate->key()), qint64(0b100));

    // Names outside the pattern do nothing.
    await(b.binding.action("din9x_sim_pb"));
}

// Only bit 0 is set, so the lamp of output 1 is on and that of output 2 is off. din1_a_pb remains
// unavailable although the simulator is connected.
void FormBindingTest::ioLampsFollowThePolledBits() {
    Bench b("Io_form");
    DriveController* controller = b.state.controller();
    controller->connectSimulator();
    const auto simulate = controller->ioParameter(false, "Simulate");
    await(controller->writeParameter(*simulate, 0b1));
    const QVariantMap map = b.map();
    QCOMPARE(map.value("out1_sim_pb.image").toString(),
             QStringLiteral("assets/images/Properties.Resources_S_enable.png"));
    QCOMPARE(map.value("out2_sim_pb.image").toString(),
             QStringLiteral("assets/images/Properties.Resources_S_off.png"));
    QCOMPARE(map.value("din1_a_pb.enabled"), QVariant(false));
    QVERIFY(map.contains("din1_a_pb.unavailable"));
}

// Walks through all 48 controls, 8 channels in 2 directions with 3 controls each, by building
// names such as "din1_fun_cbb". The option lists are still filled offline, because they do not
// depend on a connection.
void FormBindingTest::ioOfflineEverythingIsUnavailable() {
    Bench b("Io_form");
    const QVariantMap map = b.map();
    for (int n = 1; n <= 8; ++n)
        for (const QString& k : {QStringLiteral("din"), QStringLiteral("out")})
            for (const char* part : {"_fun_cbb", "_cbb", "_sim_pb"}) {
                const QString name = k + QString::number(n) + part;
                QCOMPARE(map.value(name + ".enabled"), QVariant(false));
                QCOMPARE(map.value(name + ".unavailable").toString(),
                         FormBinding::kUnavailableEnglish);
            }
    const QStringList functions = b.binding.options(false).value("din1_fun_cbb");
    QCOMPARE(functions.first(), QString::fromUtf8("사용 안 함,00"));
    QCOMPARE(b.binding.options(false).value("out1_cbb").first(), QString::fromUtf8("b접점 (NC)"));
}

// The test class with its Q_OBJECT macro is defined in this source file, so the generated moc code
// has to be included after it; otherwise the class's meta-object code would be missing when
// linking.
QTEST_MAIN(FormBindingTest)
#include "tst_form_binding.moc"
