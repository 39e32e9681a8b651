/*
 * Drives a DriveController through its built-in simulator, with no device, and compares what it
 * reports with numbers worked out by hand. Most tests use a small catalog built here in code, and
 * two load the shipped one to check real products and their unit formulas. A test connects, writes
 * objects, usually steps the motor model itself with tick(), then looks at the value map, the
 * samples, the log or the text of a failure. The product has to be chosen before connecting, and
 * each test starts with a new controller, so no state passes from one to the next.
 */
#include "catalog/unit_conversion.h"
#include "core/errors.h"
#include "drive/drive_controller.h"
#include "drive/motion_control.h"
#include "support/await.h"
#include "support/catalog_builder.h"
#include "support/test_text.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// A servo with what the simulator, the commands and the I/O need, and a
// wheel with its own save objects. 0x6510 is left out on purpose.
QString catalog() {
    // Keys are six hex digits, index then subindex. The first six digits of a bracketed reference
    // in a formula are such a key, so [64100320] refers to 641003. Both products get the same base
    // set, and the additions below make them differ where a test needs it.
    CatalogBuilder c;
    for (const char* product : {"servo", "wheel"}) {
        // Unit formulas on the servo only: velocity in rpm through the encoder
        // resolution, and two that refer to a write-only and a read-only factor.
        const bool servo = QLatin1String(product) == QLatin1String("servo");
        // [DEC rpm] converts a raw value for reading and [rpm DEC] an rpm value for writing. With
        // 641003 = 131072, raw 131072 reads as 131072*60/131072 = 60 rpm.
        c.object(product, "604000", "Unsigned16", "RW")
            .object(product, "604100", "Unsigned16", "R")
            .object(product, "606000", "Integer8", "RW")
            .object(product, "606100", "Integer8", "R")
            .object(product, "606300", "Integer32", "R")
            .object(product, "606C00", "Integer32", "R")
            .object(product, "607800", "Integer16", "R")
            .object(product, "603F00", "Unsigned16", "R")
            .object(product, "60FF00", "Integer32", "RW", {},
                    servo ? "[DEC rpm] N*60/[64100320]\n[rpm DEC] N*[64100320]/60" : "")
            .object(product, "607A00", "Integer32", "RW", {}, servo ? "[rev DEC] N*[2FE60120]" : "")
            .object(product, "607100", "Integer16", "RW")
            .object(product, "608100", "Unsigned32", "RW", {},
                    servo ? "[rpm DEC] N*[608F0120]" : "")
            .object(product, "641003", "Unsigned32", "RW")
            .object(product, "2FF001", "Unsigned16", "RW")
            .object(product, "2FFF00", "Unsigned16", "RW")
            .modes(product, {"1", "3", "4"});
    }
    // Just enough to connect: the save and reboot commands find none of their objects here and
    // have to refuse.
    c.object("bare", "604000", "Unsigned16", "RW").object("bare", "604100", "Unsigned16", "R");
    c.object("servo", "101001", "Unsigned32", "RW")
        .object("servo", "2FF003", "Unsigned16", "RW")
        .object("servo", "609401", "Unsigned32", "RW")
        .object("servo", "608F01", "Unsigned32", "R")
        .object("servo", "2FE601", "Unsigned32", "W", "Write-only factor");
    // Gives the keys 2FE501 to 2FE507, all of which a wheel save has to write.
    for (int i = 1; i <= 7; ++i)
        c.object("wheel", QStringLiteral("2FE50%1").arg(i), "Unsigned8", "RW");
    // I/O objects are found by name, not by key. The lower-case din2_function checks that case is
    // ignored, there is no function object for input 3, and Dout_Simulate is write-only so that
    // its bits cannot be read back before a change.
    c.object("servo", "20A000", "Unsigned16", "RW", "Din1_Function")
        .object("servo", "20A100", "Unsigned16", "RW", "din2_function")
        .object("servo", "20A800", "Unsigned16", "RW", "Din_Polarity")
        .object("servo", "20A900", "Unsigned16", "RW", "Din_Simulate")
        .object("servo", "20AA00", "Unsigned16", "R", "Din_Internal")
        .object("servo", "20AB00", "Unsigned16", "R", "Din_Real")
        .object("servo", "20B000", "Unsigned16", "RW", "Dout5_Function")
        .object("servo", "20B800", "Unsigned16", "RW", "Dout_Polarity")
        .object("servo", "20B900", "Unsigned16", "W", "Dout_Simulate");
    // In a listed function the number follows the comma in hex: "Servo on,1A" is 26. "7" has no
    // comma and is read whole, "num" is not a function, and "zz" is no number and must not pass as
    // function 0.
    c.member("servo", "io",
             QJsonObject{{"inEn", QJsonObject{{"num", "2"}, {"a", "Servo on,1A"}, {"b", "7"}}},
                         {"outEn", QJsonObject{{"a", "Alarm,zz"}}}});
    return c.text();
}

// Reads the catalog from the source tree at run time, so the tests that use it follow each edit of
// that file.
QString shippedCatalog() {
    QFile file(QStringLiteral(MOLVANE_SOURCE_DIR "/assets/data/catalog.json"));
    // QVERIFY returns without a value and so cannot be used in a function that returns a string.
    // qFatal ends the whole run instead.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the shipped catalog");
    return QString::fromUtf8(file.readAll());
}

// A raw value of the object in `unit`, converted as the window converts it.
double shownIn(const DriveController& c, const QString& key, const QString& unit, qint64 raw) {
    // The last argument picks the direction: false is raw to unit, true is unit to raw. The key
    // must exist in the selected product, because the parameter is dereferenced here.
    const std::optional<QString> expression =
        UnitConversion::formula(*c.parameter(key), unit, false);
    if (!expression)
        qFatal("no %s read formula for %s", qPrintable(unit), qPrintable(key));
    // Factors named in the formula come from the controller's current values, so this is meant for
    // use after connecting.
    return UnitConversion::evaluate(*expression, c.values(), double(raw));
}

QStringList logTexts(const DriveController& c, int count) {
    QStringList texts;
    for (int i = count - 1; i >= 0; --i)
        texts << c.logLines().at(i).mid(9); // drop "HH:MM:SS "
    return texts;
}

} // namespace

// Qt Test runs each private slot as a test, apart from init(), cleanup() and the _data slots. A
// slot with a _data partner runs once per row of its table, and init() and cleanup() surround
// every such run.
class DriveControllerSimulationTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void connectingPutsTheModelObjectsThatTheProductHas();
    void connectingTwiceKeepsTheFirstConnection();
    void oneTickFromRestFollowsTheModel();
    void positionModeLimitsTheCommandedVelocity_data();
    void positionModeLimitsTheCommandedVelocity();
    void aDisabledMotorCoastsWithoutCurrent();
    void tickZeroPublishesWithoutMoving();
    void disconnectKeepsPositionAndSamples();
    void historiesAreBounded();
    void theMotorTurnsAtTheSpeedTheWindowShows_data();
    void theMotorTurnsAtTheSpeedTheWindowShows();
    void aPositionMoveKeepsToItsProfileSpeedAndArrives_data();
    void aPositionMoveKeepsToItsProfileSpeedAndArrives();

    void readsAndWritesWorkOnTheValueMap();
    void checksFailWithoutALogLine_data();
    void checksFailWithoutALogLine();
    void aBatchWithOneBadEntryWritesNothing();
    void convertedWritesUseStoredFactorsInSimulation();
    void convertedWritesNeedReadableReferences();
    void displayValueNeedsTheReferenceValues();
    void wheelSavesWriteSevenObjects();
    void rebootRestoresTheSavedValues();
    void rebootAndInitialiseKeepTheSimulatorDefaults_data();
    void rebootAndInitialiseKeepTheSimulatorDefaults();
    void disableAndResetFault();
    void commandsAreRefusedWhenTheProductLacksAnObject();
    void productStaysWhileConnected();

    void ioSupportFollowsTheCatalog_data();
    void ioSupportFollowsTheCatalog();
    void ioBitsAreReadModifiedAndWritten();
    void ioFunctionsMustBeListed();
    void simulatedInputsMirrorTheirLevels();

private:
    // Made in init() and deleted in cleanup(). Tests use it but do not own it.
    DriveController* c = nullptr;
};

// Loading leaves "servo" selected, so tests that want another product call selectProduct() before
// they connect.
void DriveControllerSimulationTest::init() {
    c = new DriveController;
    c->loadCatalog(catalog());
}

// Runs even when a failed check has returned early from the test, so tests need no tidying of
// their own. The controller is disposed of first and deleted after that.
void DriveControllerSimulationTest::cleanup() {
    c->dispose();
    delete c;
}

// Objects of the model appear in the value map only if the product lists them: 609401 is there for
// the servo, while 651003 and 609402 are not. The whole connection emits a single changed().
void DriveControllerSimulationTest::connectingPutsTheModelObjectsThatTheProductHas() {
    QSignalSpy changed(c, &DriveController::changed);
    c->connectSimulator();
    QVERIFY(c->connected() && c->simulated() && c->timerRunning());
    QCOMPARE(c->values().value("604100"), 0x40);
    QCOMPARE(c->values().value("604000"), 0x86);
    QCOMPARE(c->values().value("606000"), 3);
    QCOMPARE(c->values().value("641003"), 131072);
    QCOMPARE(c->values().value("609401"), 1);
    QVERIFY(!c->values().contains("651003")); // no 0x6510 in this product
    QVERIFY(!c->values().contains("609402"));
    QCOMPARE(logTexts(*c, 1), QStringList{"Simulator connected — no physical device"});
    QCOMPARE(changed.count(), 1);
    // 20 ticks a second, each advancing the model by its own period.
    QCOMPARE(c->findChild<QTimer*>()->interval(), 50);
    // QTRY keeps the event loop running, so these samples come from the controller's own timer.
    // Two need about 100 ms, and the 2 s leave room for a slow machine. Their spacing is model
    // time, so it is 0.05 however late the timer fires.
    QTRY_VERIFY_WITH_TIMEOUT(c->samples().size() >= 2, 2000);
    QCOMPARE(c->samples().at(1).time - c->samples().at(0).time, 0.05);
}

// A second connection must add no log line, no signal and above all no timer: two timers would
// advance the model twice in each period.
void DriveControllerSimulationTest::connectingTwiceKeepsTheFirstConnection() {
    c->connectSimulator();
    QSignalSpy changed(c, &DriveController::changed);
    c->connectSimulator();
    QCOMPARE(c->logLines().size(), 1);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(c->findChildren<QTimer*>().size(), 1);
}

void DriveControllerSimulationTest::oneTickFromRestFollowsTheModel() {
    c->connectSimulator();
    c->setSimulatedEnabled(true);
    await(c->writeParameter(*c->parameter("60FF00"), 1000));
    const int samplesBefore = c->samples().size();
    // From rest the speed closes 1 - e^-0.4 of the gap in one tick: 1000 * 0.32968 = 329.68. The
    // position then advances with the new speed, 329.68 * 0.05 = 16.48, not with the old one,
    // which would give 0.
    c->tick(0.05);
    QVERIFY(qAbs(c->actualVelocity() - 329.68) < 0.01);
    QVERIFY(qAbs(c->actualPosition() - 16.48) < 0.01);
    // Accelerating forwards takes a forward current.
    QVERIFY(c->actualCurrent() > 0);
    // The model works in doubles, while the map holds rounded integers: 329.68 becomes 330 and
    // 16.48 becomes 16.
    QCOMPARE(c->values().value("606C00"), 330);
    QCOMPARE(c->values().value("606300"), 16);
    QCOMPARE(c->values().value("607800"), UnitConversion::roundToRaw(c->actualCurrent()));
    // 0x27 is the status word of an enabled drive; a disabled one shows 0x40.
    QCOMPARE(c->values().value("604100"), 0x27);
    QCOMPARE(c->samples().size(), samplesBefore + 1);
    QCOMPARE(c->samples().last().values.value("606C00"), 330);
}

// The command is 3 times the distance left, cut to a limit. From 0 to 10000 that is 30000, cut to
// 1000 when no profile speed is set; to 100 it is 300 and stays. To -10000 it is -30000, and a
// profile speed of -5000 counts by its size, which gives -5000.
void DriveControllerSimulationTest::positionModeLimitsTheCommandedVelocity_data() {
    QTest::addColumn<qint64>("targetPosition");
    QTest::addColumn<qint64>("targetVelocity");
    QTest::addColumn<double>("commanded");
    QTest::newRow("far: limited to 1000") << qint64(10000) << qint64(0) << 1000.0;
    QTest::newRow("near: gain 3") << qint64(100) << qint64(0) << 300.0;
    QTest::newRow("negative profile speed widens the limit")
        << qint64(-10000) << qint64(-5000) << -5000.0;
}

void DriveControllerSimulationTest::positionModeLimitsTheCommandedVelocity() {
    QFETCH(qint64, targetPosition);
    QFETCH(qint64, targetVelocity);
    QFETCH(double, commanded);
    c->connectSimulator();
    // Connecting selects mode 3, velocity. Only in mode 1 is the target position followed and
    // 60FF00 used as a limit.
    await(c->writeParameter(*c->parameter("606000"), 1));
    await(c->writeParameter(*c->parameter("607A00"), targetPosition));
    await(c->writeParameter(*c->parameter("60FF00"), targetVelocity));
    c->setSimulatedEnabled(true);
    c->tick(0.05);
    // v = v* (1 - e^-0.4) from rest, so v* = v / (1 - e^-0.4).
    QVERIFY(qAbs(c->actualVelocity() / (1 - std::exp(-0.4)) - commanded) < 1e-6);
}

// The target of 1000 stays in the map after the drive is switched off, so the falling speed shows
// that the enable flag alone stops the drive from following it.
void DriveControllerSimulationTest::aDisabledMotorCoastsWithoutCurrent() {
    c->connectSimulator();
    c->setSimulatedEnabled(true);
    await(c->writeParameter(*c->parameter("60FF00"), 1000));
    c->tick(0.05);
    const double moving = c->actualVelocity();
    c->setSimulatedEnabled(false);
    c->tick(0.05);
    // The speed has to decay, not jump to zero, which is why both bounds are checked.
    QVERIFY(c->actualVelocity() < moving && c->actualVelocity() > 0);
    QCOMPARE(c->actualCurrent(), 0.0);
    QCOMPARE(c->values().value("604100"), 0x40);
}

// A tick of zero length refreshes the status word and adds a sample, but leaves speed, position
// and time alone. That lets a change of state show at once without distorting the motion.
void DriveControllerSimulationTest::tickZeroPublishesWithoutMoving() {
    c->connectSimulator();
    c->setSimulatedEnabled(true);
    await(c->writeParameter(*c->parameter("60FF00"), 1000));
    c->tick(0.05);
    const double v = c->actualVelocity(), p = c->actualPosition(), t = c->elapsed();
    const int samples = c->samples().size();
    // Switching off between the ticks gives tick(0) something to publish: the status goes from
    // 0x27 to 0x40.
    c->setSimulatedEnabled(false);
    c->tick(0);
    QCOMPARE(c->actualVelocity(), v);
    QCOMPARE(c->actualPosition(), p);
    QCOMPARE(c->elapsed(), t);
    QCOMPARE(c->values().value("604100"), 0x40);
    QCOMPARE(c->samples().size(), samples + 1);
}

void DriveControllerSimulationTest::disconnectKeepsPositionAndSamples() {
    c->connectSimulator();
    c->setSimulatedEnabled(true);
    await(c->writeParameter(*c->parameter("60FF00"), 1000));
    c->tick(0.05);
    c->tick(0.05);
    const double position = c->actualPosition();
    await(c->disconnect());
    // simulated() stays true after the disconnect, so connected() is the one that tells whether a
    // connection is open.
    QVERIFY(!c->connected() && c->simulated() && !c->enabled() && !c->timerRunning());
    // The position outlives the connection, while speed and current drop to zero.
    QCOMPARE(c->actualPosition(), position);
    QCOMPARE(c->actualVelocity(), 0.0);
    QCOMPARE(c->actualCurrent(), 0.0);
    // The enabled drive is switched off before the port closes; that stop
    // publishes one more sample, of the drive switched off.
    QCOMPARE(c->samples().size(), 3);
    QCOMPARE(logTexts(*c, 2), QStringList({"Disable requested", "Disconnected"}));
    const int samples = c->samples().size();
    c->tick(0.05); // offline: nothing moves
    QCOMPARE(c->samples().size(), samples);
}

// Both histories drop their oldest entry when full: 1000 samples and 300 log lines.
void DriveControllerSimulationTest::historiesAreBounded() {
    c->connectSimulator();
    for (int i = 0; i < 1001; ++i)
        c->tick(0.05);
    QCOMPARE(c->samples().size(), 1000);
    // The first tick made the sample at 0.05, so after 1001 ticks the oldest one left is at 0.1.
    // The tolerance covers the error of adding up 0.05 in binary.
    QVERIFY(qAbs(c->samples().first().time - 0.1) < 1e-9); // the first one went
    for (int i = 0; i < 300; ++i)
        c->log(QStringLiteral("line %1").arg(i));
    QCOMPARE(c->logLines().size(), 300);
    QVERIFY(c->logLines().first().endsWith(" line 299"));
    QVERIFY(c->logLines().last().endsWith(" line 0"));
    QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d line 299$")
                .match(c->logLines().first())
                .hasMatch());
}

void DriveControllerSimulationTest::theMotorTurnsAtTheSpeedTheWindowShows_data() {
    QTest::addColumn<QString>("product");
    QTest::addColumn<double>("rpm");
    // Position counts per revolution where the product's position has no
    // unit of its own (0 where it has): the brushless drive counts Hall
    // steps, six per pole pair of the simulated four-pole-pair motor.
    QTest::addColumn<double>("hallSteps");
    // Whether the start asks for more than the current limit.
    QTest::addColumn<bool>("limited");
    QTest::newRow("servo") << "servo" << 100.0 << 0.0 << false;
    QTest::newRow("servo backwards, fast") << "servo" << -3000.0 << 0.0 << false;
    QTest::newRow("brushless") << "brushless" << 1500.0 << 24.0 << false;
    QTest::newRow("brushless at its current limit") << "brushless" << 4000.0 << 24.0 << true;
    QTest::newRow("wheel") << "wheel" << 100.0 << 0.0 << false;
}

// Checks motion, units and currents of the shipped products together: 2 s to settle at the wanted
// speed, 1 s measured against rpm / 60 revolutions, then 2 s of braking to rest. Apart from the
// commands, it works on raw published values converted with the catalog's formulas, so a wrong
// factor in either place shows.
void DriveControllerSimulationTest::theMotorTurnsAtTheSpeedTheWindowShows() {
    QFETCH(QString, product);
    QFETCH(double, rpm);
    QFETCH(double, hallSteps);
    QFETCH(bool, limited);
    c->loadCatalog(shippedCatalog());
    c->selectProduct(product);
    c->connectSimulator();
    // A live bus and tuned loops, not zeros, wherever the product has them.
    QVERIFY(c->parameter("607900"));
    // The line above makes 607900 compulsory. The other two keys are checked only where the
    // product lists them.
    for (const char* key : {"607900", "200001", "200002"}) {
        if (c->parameter(key))
            QVERIFY2(c->values().value(key) > 0, key);
    }
    // 607500 is the rated current in mA and 607300 the highest current in thousandths of it. With
    // 5000 and 2000 the rated current is 5 A and the peak 5 * 2000 / 1000 = 10 A.
    const double rated = double(c->values().value("607500")) / 1000;
    const double peak = rated * double(c->values().value("607300")) / 1000;
    QVERIFY(rated > 0 && peak > rated);

    // Counts Hall steps where the position has no unit, for example 48 / 24 = 2 revolutions, and
    // uses the rev formula elsewhere.
    auto revolutions = [&] {
        const qint64 counts = c->values().value("606300");
        return hallSteps > 0 ? double(counts) / hallSteps : shownIn(*c, "606300", "rev", counts);
    };
    // The currents of each tick for `seconds`, in A, forwards positive.
    const double forwards = rpm > 0 ? 1 : -1;
    // Two seconds are 40 ticks. qRound matters because seconds / 0.05 may come out just under a
    // whole number, and cutting it off would lose a tick.
    auto run = [&](double seconds) {
        QList<double> currents;
        for (int i = 0; i < qRound(seconds / 0.05); ++i) {
            c->tick(0.05);
            currents << forwards * shownIn(*c, "607800", "Ap", c->values().value("607800"));
        }
        return currents;
    };
    // Within the limit, give or take the rounding of the raw current.
    auto withinLimit = [&](const QList<double>& currents) {
        return std::all_of(currents.begin(), currents.end(),
                           [&](double a) { return std::abs(a) <= peak + 0.01; });
    };

    c->setSimulatedEnabled(true);
    // Converted with the product's own write formula, so the same rpm becomes a different raw
    // value for each product.
    await(c->writeConvertedParameter(*c->parameter("60FF00"), "rpm", rpm));
    const QList<double> start = run(2); // long enough to settle
    QVERIFY(withinLimit(start));
    // The currents are already turned to the direction of travel, so the maximum is the strongest
    // push even when rpm is negative. A limited start must touch the peak within 0.01 A, and the
    // others must stay more than 0.01 A below it.
    const double strongest = *std::max_element(start.begin(), start.end());
    QVERIFY2(limited ? qAbs(strongest - peak) <= 0.01 : strongest < peak - 0.01,
             qPrintable(QString::number(strongest)));
    // Guards against a model that reports almost no current and would pass the limits above.
    QVERIFY(strongest > 0.05 * rated);

    // Taken after settling, so that the slower start does not count in the measured second.
    const double from = revolutions();
    // At 1500 rpm one second is 25 revolutions, and 0.5 % of that is 0.125, or three Hall steps.
    // This leaves room for the whole counts of a coarse position.
    const QList<double> steady = run(1);
    QVERIFY2(qAbs(revolutions() - from - rpm / 60) <= 0.005 * qAbs(rpm / 60),
             qPrintable(QString::number(revolutions() - from)));
    QVERIFY(qAbs(shownIn(*c, "606C00", "rpm", c->values().value("606C00")) - rpm) <
            0.001 * qAbs(rpm));
    // Turning against friction alone: some current, well below the rating.
    for (const double a : steady)
        QVERIFY2(a > 0 && a < rated / 2, qPrintable(QString::number(a)));

    // Zero is the same in every unit, so the raw write will do. The drive stays enabled and
    // therefore brakes instead of coasting.
    await(c->writeParameter(*c->parameter("60FF00"), 0));
    const QList<double> stop = run(2);
    QVERIFY(withinLimit(stop));
    QVERIFY(*std::min_element(stop.begin(), stop.end()) < 0); // braking
    QCOMPARE(c->values().value("607800"), 0);                 // at rest
}

// A row needs a product whose 607A00 has a rev write formula, because the test uses that formula
// directly.
void DriveControllerSimulationTest::aPositionMoveKeepsToItsProfileSpeedAndArrives_data() {
    QTest::addColumn<QString>("product");
    QTest::newRow("servo") << "servo";
    QTest::newRow("wheel") << "wheel";
}

void DriveControllerSimulationTest::aPositionMoveKeepsToItsProfileSpeedAndArrives() {
    QFETCH(QString, product);
    c->loadCatalog(shippedCatalog());
    c->selectProduct(product);
    c->connectSimulator();
    // A local object, so it is gone before cleanup() deletes the controller it works on.
    MotionControl motion(*c);
    // Enabling in position mode comes before the move is started.
    await(motion.setEnabled(true, "position"));
    // Two revolutions at 60 rpm, as the window asks for them.
    const double target = UnitConversion::evaluate(
        *UnitConversion::formula(*c->parameter("607A00"), "rev", true), c->values(), 2);
    // The target is passed in raw counts but the speed in rpm, so only the target is converted
    // beforehand.
    await(motion.startPosition(100, 100, target, 60));
    double fastest = 0;
    // 200 ticks are 10 s of model time, while the move needs a little over 2 s. The cap turns a
    // move that does not arrive into a failure instead of an endless loop.
    int ticks = 0;
    // Arrived as the back-and-forth run sees it on the simulator.
    while (!(qAbs(c->actualPosition() - target) < 1 && qAbs(c->actualVelocity()) < 1) &&
           ticks < 200) {
        c->tick(0.05);
        ++ticks;
        fastest =
            std::max(fastest, qAbs(shownIn(*c, "606C00", "rpm", c->values().value("606C00"))));
    }
    QVERIFY2(ticks < 200, qPrintable(QString::number(c->actualPosition())));
    // The lower bound shows that the profile speed is really reached, the upper one that it is
    // kept, with 0.01 rpm for rounding.
    QVERIFY2(fastest > 59 && fastest < 60.01, qPrintable(QString::number(fastest)));
    // The loop accepts a position less than one count off. The published count must still round to
    // the target itself, as one count too many or too few would fail here.
    QCOMPARE(shownIn(*c, "606300", "rev", c->values().value("606300")), 2.0);
}

void DriveControllerSimulationTest::readsAndWritesWorkOnTheValueMap() {
    c->connectSimulator();
    QCOMPARE(await(c->readParameter(*c->parameter("608100"))), qint64(0));
    // The default of -1 tells a stored 0 from a missing entry: reading an object without a value
    // also puts 0 in the map.
    QCOMPARE(c->values().value("608100", -1), 0);
    QCOMPARE(logTexts(*c, 1), QStringList{"Read 608100 = 0 (simulation)"});
    // mode() and targetTorque() follow writes to their objects, with no separate call to set them.
    await(c->writeParameter(*c->parameter("606000"), 4));
    QCOMPARE(c->mode(), 4);
    await(c->writeParameter(*c->parameter("607100"), -20));
    QCOMPARE(c->targetTorque(), -20.0);
    QCOMPARE(logTexts(*c, 1), QStringList{"Write 607100 = -20 (simulation)"});
}

void DriveControllerSimulationTest::checksFailWithoutALogLine_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("message");
    // 2147483648 is 2^31, one more than an Integer32 can hold.
    QTest::newRow("signed 32 overflow")
        << "60FF00" << qint64(2147483648LL)
        << "RangeError (Object 60FF00): Invalid value: Not in inclusive range "
           "-2147483648..2147483647: 2147483648";
    // 7 fits an Integer8, so it is the catalog's list of modes 1, 3 and 4 that refuses it.
    QTest::newRow("unlisted mode")
        << "606000" << qint64(7) << "Bad state: servo: unsupported operation mode 7";
    QTest::newRow("read-only") << "604100" << qint64(1)
                               << "Bad state: servo: 604100 is not writable";
}

// The log must show only writes that took place, so a refused value has to fail before anything is
// logged.
void DriveControllerSimulationTest::checksFailWithoutALogLine() {
    QFETCH(QString, key);
    QFETCH(qint64, value);
    c->connectSimulator();
    const int lines = c->logLines().size();
    QTEST(failureOf(c->writeParameter(*c->parameter(key), value)), "message");
    QCOMPARE(c->logLines().size(), lines);
}

void DriveControllerSimulationTest::aBatchWithOneBadEntryWritesNothing() {
    c->connectSimulator();
    const DriveValues before = c->values();
    // The bad entry stands last on purpose: a controller that checked and wrote one entry at a
    // time would already have stored the first two. 40000 is over the Integer16 limit of 32767.
    QCOMPARE(failureOf(c->writeParameters({{"608100", 5}, {"607A00", 6}, {"607100", 40000}})),
             QStringLiteral("RangeError (Object 607100): Invalid value: Not in inclusive range "
                            "-32768..32767: 40000"));
    QCOMPARE(c->values(), before);
    // The lower-case 607a00 must land under 607A00. A second spelling in the map would hide the
    // value from every lookup by the usual key.
    await(c->writeParameters({{"608100", 5}, {"607a00", 6}}));
    QCOMPARE(c->values().value("607A00"), 6);
    QCOMPARE(logTexts(*c, 2),
             QStringList({"Write 608100 = 5 (simulation)", "Write 607A00 = 6 (simulation)"}));
    // An empty batch succeeds and does nothing.
    QCOMPARE(failureOf(c->writeParameters({})), QString());
    await(c->disconnect());
    QCOMPARE(failureOf(c->writeParameters({{"608100", 5}})),
             QStringLiteral("Bad state: COM is not connected"));
}

void DriveControllerSimulationTest::convertedWritesUseStoredFactorsInSimulation() {
    c->connectSimulator();
    const int lines = c->logLines().size();
    // Connecting has already stored 641003, so the conversion needs no read, and the write is the
    // only new log line.
    QCOMPARE(await(c->writeConvertedParameter(*c->parameter("60FF00"), "rpm", 1.5)),
             qint64(3277));                    // 1.5 * 131072 / 60 = 3276.8
    QCOMPARE(c->logLines().size(), lines + 1); // the factor was not re-read
    QCOMPARE(c->targetVelocity(), 3277.0);
    // -3276.8 goes to -3277, so both directions round to the same size.
    QCOMPARE(await(c->writeConvertedParameter(*c->parameter("60FF00"), "rpm", -1.5)),
             qint64(-3277));
    QCOMPARE(failureOf(c->writeConvertedParameter(*c->parameter("60FF00"), "rps", 1)),
             QStringLiteral("Unsupported operation: No rps write conversion for 60FF00"));
    // A reference with no value yet is read first (0 in simulation), then used.
    QCOMPARE(await(c->writeConvertedParameter(*c->parameter("608100"), "rpm", 3)), qint64(0));
    // 608F01 is read as 0, and 3 * 0 = 0 is what gets written. The read has to come first in the
    // log.
    QCOMPARE(logTexts(*c, 2),
             QStringList({"Read 608F01 = 0 (simulation)", "Write 608100 = 0 (simulation)"}));
}

// Asked before any connection, so the answers rest on the catalog alone. There is no rps formula,
// 604100 has no formula at all, and 123400 is not in the catalog.
void DriveControllerSimulationTest::convertedWritesNeedReadableReferences() {
    QVERIFY(c->canWriteConverted("60FF00", "rpm"));
    QVERIFY(!c->canWriteConverted("60FF00", "rps"));
    QVERIFY(!c->canWriteConverted("607A00", "rev")); // refers to a write-only object
    QVERIFY(!c->canWriteConverted("604100", "rpm"));
    QVERIFY(!c->canWriteConverted("123400", "rpm"));
}

void DriveControllerSimulationTest::displayValueNeedsTheReferenceValues() {
    // displayValue() throws directly instead of returning a failed task, so the exception is
    // caught and passed on as a pointer for errorText() to turn into text.
    QCOMPARE(errorText([&] {
                 try {
                     c->displayValue(*c->parameter("60FF00"), 131072);
                 } catch (...) {
                     return std::current_exception();
                 }
                 return std::exception_ptr();
             }()),
             QStringLiteral("Bad state: Read 641003 before converting units"));
    c->connectSimulator();
    QCOMPARE(c->displayValue(*c->parameter("60FF00"), 131072), 60.0);
    // 606300 has no formula here, so even a connected drive cannot convert it.
    QVERIFY_THROWS_EXCEPTION(UnsupportedError, c->displayValue(*c->parameter("606300"), 1));
}

// The wheel spreads its save over seven objects, each written with 1 in order, and the closing
// line is logged after them.
void DriveControllerSimulationTest::wheelSavesWriteSevenObjects() {
    c->selectProduct("wheel");
    c->connectSimulator();
    await(c->saveToEeprom());
    QStringList expected;
    for (int i = 1; i <= 7; ++i)
        expected << QStringLiteral("Write 2FE50%1 = 1 (simulation)").arg(i);
    expected << "Save parameters requested";
    QCOMPARE(logTexts(*c, 8), expected);
    // The last of the seven is in the saved copy too, so that copy is taken after the writes.
    QCOMPARE(c->savedValues().value("2FE507"), 1);
}

void DriveControllerSimulationTest::rebootRestoresTheSavedValues() {
    c->connectSimulator();
    // 500 and 77 are saved, then replaced by 900 and 1. Only a reboot that goes back to the saved
    // copy gives 500 and 77 again.
    await(c->writeParameter(*c->parameter("60FF00"), 500));
    await(c->writeParameter(*c->parameter("608100"), 77));
    await(c->saveControlParameters());
    QCOMPARE(logTexts(*c, 2),
             QStringList({"Write 2FF001 = 1 (simulation)", "Save control parameters requested"}));
    await(c->writeParameter(*c->parameter("60FF00"), 900));
    await(c->writeParameter(*c->parameter("608100"), 1));
    // Enabled on purpose, to show below that a reboot leaves the drive switched off.
    c->setSimulatedEnabled(true);
    await(c->reboot());
    QCOMPARE(c->values().value("608100"), 77);
    QCOMPARE(c->values().value("60FF00"), 500);
    QCOMPARE(c->values().value("2FFF00", -1), -1); // written after the save: gone again
    QCOMPARE(c->targetVelocity(), 500.0);
    QVERIFY(!c->enabled());
    QCOMPARE(logTexts(*c, 2),
             QStringList(
                 {QStringLiteral("Write 2FFF00 = %1 (simulation)").arg(DriveController::kRebootKey),
                  "Reboot requested"}));
    // Initialising forgets the saved copy as well. Otherwise 500 and 77 would return as they did
    // after the reboot.
    await(c->initializeControl());
    QVERIFY(!c->values().contains("60FF00"));
    QVERIFY(!c->values().contains("608100"));
    QCOMPARE(c->targetVelocity(), 0.0);
}

void DriveControllerSimulationTest::rebootAndInitialiseKeepTheSimulatorDefaults_data() {
    QTest::addColumn<bool>("reboot");
    QTest::newRow("reboot") << true;
    QTest::newRow("initialise control") << false;
}

void DriveControllerSimulationTest::rebootAndInitialiseKeepTheSimulatorDefaults() {
    // Nothing was ever saved: the drive comes back with what it had when it
    // was connected, not with no objects at all.
    QFETCH(bool, reboot);
    c->connectSimulator();
    // A full copy, so the comparison below also catches leftovers such as the key written to
    // 2FFF00 by the reboot.
    const DriveValues atConnection = c->values();
    // One object the simulator set on connecting and one it did not: the first must get its old
    // value back, the second must vanish.
    await(c->writeParameter(*c->parameter("641003"), 7));
    await(c->writeParameter(*c->parameter("608100"), 77));
    await(reboot ? c->reboot() : c->initializeControl());
    QCOMPARE(c->values().value("641003"), 131072);
    QCOMPARE(c->values().value("609401"), 1);
    QVERIFY(!c->values().contains("608100"));
    QCOMPARE(c->values(), atConnection);
    QVERIFY(c->savedValues().isEmpty());
}

void DriveControllerSimulationTest::disableAndResetFault() {
    c->connectSimulator();
    c->setSimulatedEnabled(true);
    await(c->writeParameter(*c->parameter("60FF00"), 500));
    await(c->writeParameter(*c->parameter("607100"), 5));
    QSignalSpy changed(c, &DriveController::changed);
    // Switches off with control word 0x86 (134) first and then clears the target velocity. Both
    // targets read 0 afterwards, so enabling again does not set the motor off towards the old
    // ones.
    await(c->disable());
    QVERIFY(!c->enabled());
    QCOMPARE(c->targetVelocity(), 0.0);
    QCOMPARE(c->targetTorque(), 0.0);
    QCOMPARE(c->values().value("604000"), 0x86);
    QCOMPARE(c->values().value("60FF00"), 0);
    QCOMPARE(logTexts(*c, 3), QStringList({"Write 604000 = 134 (simulation)",
                                           "Write 60FF00 = 0 (simulation)", "Disable requested"}));
    QVERIFY(changed.count() > 0);
    // 128 is 0x80, the fault reset bit of the control word.
    await(c->resetFault());
    QCOMPARE(logTexts(*c, 2),
             QStringList({"Write 604000 = 128 (simulation)", "Reset errors requested"}));
}

// Each command looks for its objects before it sends anything, and the failure names the one that
// is lacking.
void DriveControllerSimulationTest::commandsAreRefusedWhenTheProductLacksAnObject() {
    c->selectProduct("bare");
    c->connectSimulator();
    const int lines = c->logLines().size();
    QCOMPARE(failureOf(c->saveToEeprom()),
             QStringLiteral("Bad state: bare: unsupported object 101001"));
    QCOMPARE(failureOf(c->saveMotorParameters()),
             QStringLiteral("Bad state: bare: unsupported object 2FF003"));
    QCOMPARE(failureOf(c->reboot()), QStringLiteral("Bad state: bare: unsupported object 2FFF00"));
    QCOMPARE(c->logLines().size(), lines); // nothing was sent, nothing logged
}

// The values belong to the connected product, so a change is refused with a StateError, and the
// refusal must leave both the product and the values as they were.
void DriveControllerSimulationTest::productStaysWhileConnected() {
    c->connectSimulator();
    const DriveValues values = c->values();
    QVERIFY_THROWS_EXCEPTION(StateError, c->selectProduct("wheel"));
    QCOMPARE(c->productKind(), QStringLiteral("servo"));
    QCOMPARE(c->values(), values);
}

void DriveControllerSimulationTest::ioSupportFollowsTheCatalog_data() {
    QTest::addColumn<bool>("input");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("supported");
    QTest::newRow("input 1 function") << true << 1 << "Function" << true;
    QTest::newRow("input 2 function, name case ignored") << true << 2 << "Function" << true;
    QTest::newRow("input 1 polarity") << true << 1 << "Polarity" << true;
    // Din_Polarity exists, but a channel counts only if it has a function object of its own, and
    // input 3 has none.
    QTest::newRow("input 3 polarity: no function object") << true << 3 << "Polarity" << false;
    QTest::newRow("input 0") << true << 0 << "Function" << false;
    QTest::newRow("output 9") << false << 9 << "Polarity" << false;
    QTest::newRow("output 5 polarity") << false << 5 << "Polarity" << true;
    // Changing one bit means reading the word first, which a write-only object does not allow. In
    // the next row the object can be read but not written.
    QTest::newRow("output simulate write-only") << false << 5 << "Simulate" << false;
    QTest::newRow("input real is read-only") << true << 1 << "Real" << false;
}

// Runs without connecting: support is a matter of the catalog, not of the drive.
void DriveControllerSimulationTest::ioSupportFollowsTheCatalog() {
    QFETCH(bool, input);
    QFETCH(int, channel);
    QFETCH(QString, role);
    QTEST(c->supportsIo(input, channel, role), "supported");
}

// Channel n is bit n - 1 of a word shared by all channels, so a change must keep the other bits.
// The arguments of setIoLevel() are channel, input and level.
void DriveControllerSimulationTest::ioBitsAreReadModifiedAndWritten() {
    QCOMPARE(failureOf(c->setIoLevel(5, false, true)),
             QStringLiteral("Bad state: COM is not connected"));
    c->connectSimulator();
    // 0x0011 has bits 0 and 4 set. Channel 5 is bit 4, so setting it changes nothing, and clearing
    // it leaves 0x0001 with channel 1 untouched.
    await(c->writeParameter(*c->parameter("20B800"), 0x0011));
    await(c->setIoLevel(5, false, true));
    QCOMPARE(c->values().value("20B800"), 0x0011);
    await(c->setIoLevel(5, false, false));
    QCOMPARE(c->values().value("20B800"), 0x0001);
    QCOMPARE(failureOf(c->setIoLevel(3, true, true)),
             QStringLiteral("Bad state: servo: unsupported DIN3 Polarity"));
    // The order here is on, channel, input, unlike setIoLevel().
    QCOMPARE(failureOf(c->setIoSimulation(true, 5, false)),
             QStringLiteral("Bad state: servo: unsupported OUT5 Simulate"));
}

void DriveControllerSimulationTest::ioFunctionsMustBeListed() {
    c->connectSimulator();
    // 26 is 0x1A, the listed "Servo on". The arguments are channel, function and input.
    await(c->setIoFunction(2, 26, true));
    QCOMPARE(c->values().value("20A100"), 26);
    await(c->setIoFunction(1, 7, true)); // a value without a comma is read whole
    // The 2 in the catalog is the "num" entry, not a function, so it is refused.
    QCOMPARE(failureOf(c->setIoFunction(2, 2, true)),
             QStringLiteral("Bad state: servo: unsupported IO function 2"));
    // "zz" cannot be read as hex, and a failed conversion must not let function 0 through.
    QCOMPARE(failureOf(c->setIoFunction(5, 0, false)),
             QStringLiteral("Bad state: servo: unsupported IO function 0"));
}

void DriveControllerSimulationTest::simulatedInputsMirrorTheirLevels() {
    c->connectSimulator();
    QSignalSpy changed(c, &DriveController::changed);
    // Input 1 is bit 0, so each of the three words becomes 1. 20AA00 and 20AB00 are read-only to a
    // caller; the controller fills them in itself, as a drive would.
    await(c->setIoSimulation(true, 1, true));
    QCOMPARE(c->values().value("20A900"), 1);
    QCOMPARE(c->values().value("20AA00"), 1);
    QCOMPARE(c->values().value("20AB00"), 1);
    // At least one signal for each of the three objects that changed.
    QVERIFY(changed.count() >= 3);
    await(c->setIoSimulation(false, 1, true));
    QCOMPARE(c->values().value("20AB00"), 0);
}

// Runs with a QCoreApplication: the timer gets its event loop and no display is needed. The moc
// file is included below because the class with Q_OBJECT is declared in this source file and not
// in a header.
QTEST_GUILESS_MAIN(DriveControllerSimulationTest)
#include "tst_drive_controller_simulation.moc"
