/*
 * Runs MotionControl series against the simulator and compares the controller's log with an
 * expected list of object reads and writes. A typical test loads a made-up catalog, writes
 * starting factors, notes the log length as a mark, then awaits a series and looks at the traffic
 * logged after the mark. The table-driven tests name an operation as a string and go through one
 * dispatcher, while the alternation tests can hold an unfinished task and act on the same
 * MotionControl meanwhile. The mark has to be taken after setup and before the series starts, or
 * setup writes would count as its traffic.
 */
#include "core/errors.h"
#include "services/drive_controller.h"
#include "services/motion_control.h"
#include "support/await.h"
#include "support/catalog_builder.h"

#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;

namespace {

// Every object the motion series touch, on the three product kinds:
// - servo has everything;
// - wheel lacks the halt time 0x2310/04 (its automatic runs are speed cycles);
// - brushless has no conversion objects at all, so any read of one fails;
// - bare has only the controlword and statusword;
// - custom is a kind of its own with a conversion base but no gear objects.
QString catalog() {
    // A key is the four hex digits of the index followed by the two of the subindex, so 0x2310/04
    // is 231004. The log and the expected traffic use the same six digits.
    CatalogBuilder c;
    for (const char* product : {"servo", "wheel", "brushless", "custom"}) {
        c.object(product, "604000", "Unsigned16", "RW")
            .object(product, "604100", "Unsigned16", "R")
            .object(product, "606000", "Integer8", "RW")
            .object(product, "606100", "Integer8", "R")
            .object(product, "606300", "Integer32", "R")
            .object(product, "606C00", "Integer32", "R")
            .object(product, "608300", "Unsigned32", "RW")
            .object(product, "608400", "Unsigned32", "RW")
            .object(product, "608100", "Unsigned32", "RW")
            .object(product, "60FF00", "Integer32", "RW")
            .object(product, "607A00", "Integer32", "RW")
            .object(product, "231001", "Integer32", "RW")
            .object(product, "231002", "Integer32", "RW")
            .object(product, "231003", "Unsigned8", "RW")
            .modes(product, {"1", "3"});
    }
    for (const char* product : {"servo", "brushless", "custom"})
        c.object(product, "231004", "Unsigned16", "RW");
    for (const char* product : {"servo", "wheel", "custom"})
        c.object(product, "641003", "Unsigned32", "RW");
    // The wheel has gear objects too: they must not be read for it.
    for (const char* product : {"servo", "wheel"}) {
        for (const char* key : {"609401", "609402", "609701", "609702"})
            c.object(product, key, "Unsigned32", "RW");
    }
    // The mode object 606000 is listed here as well, and the failure rows for this product expect
    // 641003, 231003 and not 606000 to be named as the unsupported object.
    c.object("bare", "604000", "Unsigned16", "RW")
        .object("bare", "604100", "Unsigned16", "R")
        .object("bare", "606000", "Integer8", "RW")
        .modes("bare", {"1", "3"});
    return c.text();
}

// Factors chosen so that every scale is exact in binary: base 46875 gives a
// velocity scale of 25600 and an acceleration scale of 1536 without gear,
// and 38400 and 1920 with the gear 3/2 (velocity) and 5/4 (acceleration).
const QVariantMap kServoFactors{
    {"641003", 46875}, {"609401", 2}, {"609402", 3}, {"609701", 4}, {"609702", 5}};

// The drive traffic logged since `mark` lines ago, oldest first:
// "R641003=46875" for a read, "W608300=19200" for a write.
QStringList trafficSince(const DriveController& controller, qsizetype mark) {
    // The pattern has no end anchor, so text after the number is ignored. Lines that are not a
    // timed Read or Write, such as the notice about an automatic run, do not match and drop out of
    // the traffic.
    static const QRegularExpression line(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d (Read|Write) ([0-9A-F]{6}) = (-?\\d+)"));
    QStringList traffic;
    const QStringList& lines = controller.logLines();
    // The log is newest first, so the lines added since the mark sit at the front and are walked
    // backwards to get them in time order. With a mark of 5 and 8 lines now, the indexes are 2, 1,
    // 0. This holds only while the log grows without dropping old lines.
    for (qsizetype i = lines.size() - mark - 1; i >= 0; --i) {
        const QRegularExpressionMatch m = line.match(lines[i]);
        if (m.hasMatch())
            traffic << m.captured(1).left(1) + m.captured(2) + QLatin1Char('=') + m.captured(3);
    }
    return traffic;
}

// Used where reads are harmless, for example when conversion factors are fetched before a check
// fails. The order of the writes is kept.
QStringList writesOnly(const QStringList& traffic) {
    return traffic.filter(QRegularExpression(QStringLiteral("^W")));
}

// An empty result means the task finished without a std::exception; any other kind of exception
// passes through. The task is taken by value because it cannot be copied, so a caller holding one
// in a variable has to move it in.
QString failureOf(QCoro::Task<void> task) {
    try {
        await(std::move(task));
    } catch (const std::exception& e) {
        return errorText(e);
    }
    return QString();
}

// Runs one operation by name, with its arguments in the order of the call.
QCoro::Task<void> perform(MotionControl& motion, const QString& operation, const QVariantList& a) {
    // The arguments are unpacked by position, so a row with too few entries would index past the
    // end of the list. For a jog they are acceleration, deceleration, velocity; for a position
    // move acceleration, deceleration, target, profile speed.
    if (operation == "enable")
        return motion.setEnabled(a[0].toBool(), a[1].toString());
    if (operation == "jog")
        return motion.startJog(a[0].toDouble(), a[1].toDouble(), a[2].toDouble());
    if (operation == "stopJog")
        return motion.stopJog();
    if (operation == "position")
        return motion.startPosition(a[0].toDouble(), a[1].toDouble(), a[2].toDouble(),
                                    a[3].toDouble());
    // The order is halt time in ms, mode index, the value for 231002, the value for 231001,
    // acceleration, deceleration, speed. The two middle values are written in the opposite order:
    // -100 and 200 go out as 231001=200 and then 231002=-100.
    if (operation == "autorun")
        return motion.startDriverAutorun(a[0].toLongLong(), a[1].toLongLong(), a[2].toLongLong(),
                                         a[3].toLongLong(), a[4].toDouble(), a[5].toDouble(),
                                         a[6].toDouble());
    if (operation == "stopAutorun")
        return motion.stopDriverAutorun();
    // This ends the process, which is why no return follows. A misspelled operation in a table
    // stops the whole test program, not just its row.
    qFatal("unknown operation");
}

// Advances the simulated motor many ticks per turn of the event loop, so that
// moves of a few simulated seconds end within milliseconds.
class FastMotor {
public:
    explicit FastMotor(DriveController& controller) {
        // The lambda keeps a reference to the controller, so the controller must outlive this
        // object. The tests get that by declaring the motor after the controller, so that it is
        // destroyed first. Each timeout advances 20 * 0.05 = 1 simulated second.
        QObject::connect(&m_timer, &QTimer::timeout, [&controller] {
            for (int i = 0; i < 20; ++i)
                controller.tick(0.05);
        });
        // An interval of 0 fires on every pass of the event loop, so the motor moves only while a
        // test is awaiting something.
        m_timer.start(0);
    }

private:
    QTimer m_timer;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

class TestMotionControl : public QObject {
    Q_OBJECT

private:
    // A controller on the simulator with `product` selected and `values`
    // written; returns the log length to take the traffic from.
    qsizetype simulate(DriveController& controller, const QString& product,
                       const QVariantMap& values = {}) {
        controller.loadCatalog(catalog());
        controller.selectProduct(product);
        controller.connectSimulator();
        QList<std::pair<QString, qint64>> entries;
        // QVariantMap iterates in key order, so the factors are written sorted by object key, not
        // in the order a row lists them.
        for (auto it = values.begin(); it != values.end(); ++it)
            entries.append({it.key(), it.value().toLongLong()});
        await(controller.writeParameters(entries));
        // Taken last, so that the connection and the factor writes above fall before the mark.
        return controller.logLines().size();
    }

private slots:
    void writesInOrder_data() {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QVariantMap>("factors");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<QStringList>("traffic");

        // 15 is 0x0F and 47 is 0x2F: position mode adds bit 0x20 to the controlword. The operating
        // mode goes out before the controlword, so the drive is already in the right mode when it
        // is enabled.
        QTest::newRow("enable for jog")
            << "servo" << QVariantMap() << "enable" << QVariantList{true, "jog"}
            << QStringList{"W606000=3", "W604000=15"};
        QTest::newRow("enable for position")
            << "servo" << QVariantMap() << "enable" << QVariantList{true, "position"}
            << QStringList{"W606000=1", "W604000=47"};
        // 4159 is 0x103F. No write to 606000 is expected here; the automatic run sets the mode
        // itself when it starts.
        QTest::newRow("enable for automatic mode leaves the mode alone")
            << "servo" << QVariantMap() << "enable" << QVariantList{true, "auto"}
            << QStringList{"W604000=4159"};
        QTest::newRow("enable for automatic mode without halt object checks mode 1")
            << "wheel" << QVariantMap() << "enable" << QVariantList{true, "auto"}
            << QStringList{"W604000=4159"};
        // 134 is 0x86. The mode name is still passed when disabling, but it changes nothing that
        // is written.
        QTest::newRow("disable") << "servo" << QVariantMap() << "enable"
                                 << QVariantList{false, "jog"} << QStringList{"W604000=134"};

        // Gear factors come in pairs with the second divided by the first: 5/4 for acceleration,
        // 3/2 for velocity. So 10 * 1920 = 19200, 2.5 * 1920 = 4800 and -500 * 38400 = -19200000.
        // All reads come before the first write, so a bad factor cannot leave a half-written
        // series.
        QTest::newRow("jog on servo reads the gear and scales with it")
            << "servo" << kServoFactors << "jog" << QVariantList{10, 2.5, -500}
            << QStringList{"R641003=46875", "R609701=4",     "R609702=5",    "R609401=2",
                           "R609402=3",     "W608300=19200", "W608400=4800", "W60FF00=-19200000"};
        // The scales are proportional to the base, so 10000 gives 1536 * 10000 / 46875 = 327.68
        // and 25600 * 10000 / 46875 = 5461.33. The negative speed tells truncation from rounding
        // down, which would give -5462. A gear factor of 3 that was used by mistake would show in
        // both results.
        QTest::newRow("jog on wheel ignores the gear and truncates toward zero")
            << "wheel" << QVariantMap{{"641003", 10000}, {"609402", 3}, {"609702", 3}} << "jog"
            << QVariantList{1, 0, -1}
            << QStringList{"R641003=10000", "W608300=327", "W608400=0", "W60FF00=-5461"};
        // With no conversion object to read, acceleration and velocity are both multiplied by a
        // fixed 10, so 500 becomes 5000.
        QTest::newRow("jog on brushless reads nothing")
            << "brushless" << QVariantMap() << "jog" << QVariantList{10, 10, 500}
            << QStringList{"W608300=100", "W608400=100", "W60FF00=5000"};
        QTest::newRow("stop jog") << "servo" << QVariantMap() << "stopJog" << QVariantList()
                                  << QStringList{"W60FF00=0"};

        // The target is written unscaled and only rounded: -2.5 becomes -3. The controlword comes
        // last, once the target and limits are in place: 63 (0x3F) raises bit 0x10 to start the
        // move, and 47 (0x2F) drops it so that the next move can raise it again.
        QTest::newRow("position move rounds halves away from zero")
            << "servo" << kServoFactors << "position" << QVariantList{10, 5, -2.5, 2}
            << QStringList{"R641003=46875", "R609701=4",     "R609702=5",    "R609401=2",
                           "R609402=3",     "W608300=19200", "W608400=9600", "W608100=76800",
                           "W607A00=-3",    "W604000=63",    "W604000=47"};

        // The gear is set but must not count: acceleration 1 gives 1536, not 1920, and speed 3
        // gives 3 * 25600 = 76800. The mode index 231003 is written last, after the values the run
        // depends on.
        QTest::newRow("automatic mode 4 writes halt time and profile velocity, no gear")
            << "servo" << kServoFactors << "autorun" << QVariantList{500, 4, -100, 200, 1, 2, 3}
            << QStringList{"R641003=46875", "W608300=1536", "W608400=3072",
                           "W231004=500",   "W606000=1",    "W608100=76800",
                           "W231001=200",   "W231002=-100", "W231003=4"};
        // Same arguments as the row above except for the index. Mode 2 runs in operating mode 3,
        // so the speed goes to 60FF00 instead of 608100, and the halt time of 500 is accepted but
        // not written.
        QTest::newRow("automatic mode 2 writes target velocity, no halt time")
            << "servo" << kServoFactors << "autorun" << QVariantList{500, 2, -100, 200, 1, 2, 3}
            << QStringList{"R641003=46875", "W608300=1536", "W608400=3072", "W606000=3",
                           "W60FF00=76800", "W231001=200",  "W231002=-100", "W231003=2"};
        // The index is cleared first, which ends the automatic mode before the two speeds are
        // zeroed.
        QTest::newRow("stop automatic mode")
            << "servo" << QVariantMap() << "stopAutorun" << QVariantList()
            << QStringList{"W231003=0", "W60FF00=0", "W608100=0"};
    }

    void writesInOrder() {
        QFETCH(QString, product);
        QFETCH(QVariantMap, factors);
        QFETCH(QString, operation);
        QFETCH(QVariantList, arguments);
        QFETCH(QStringList, traffic);

        DriveController controller;
        const qsizetype mark = simulate(controller, product, factors);
        MotionControl motion(controller);
        await(perform(motion, operation, arguments));
        // The whole list is compared, so a read or write that is extra, missing or out of order
        // fails the row.
        QCOMPARE(trafficSince(controller, mark), traffic);
    }

    void failedChecksWriteNothing_data() {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QVariantMap>("factors");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<QString>("error");

        const QString badMotion = "Invalid argument(s): Speed must be finite; acceleration and "
                                  "deceleration must be finite and nonnegative";
        const QString badPosition =
            "Invalid argument(s): Position must be finite and profile speed nonnegative";

        QTest::newRow("unknown enable mode")
            << "servo" << QVariantMap() << "enable" << QVariantList{true, "fast"}
            << "Invalid argument (mode): \"fast\"";
        // The mode name is checked even though disabling does not use it.
        QTest::newRow("unknown mode when disabling")
            << "servo" << QVariantMap() << "enable" << QVariantList{false, "fast"}
            << "Invalid argument (mode): \"fast\"";
        QTest::newRow("automatic mode without any automatic objects")
            << "bare" << QVariantMap() << "enable" << QVariantList{true, "auto"}
            << "Bad state: bare: unsupported object 641003";
        QTest::newRow("jog on a product without jog objects")
            << "bare" << QVariantMap() << "jog" << QVariantList{1, 1, 1}
            << "Bad state: bare: unsupported object 641003";

        QTest::newRow("jog with negative acceleration")
            << "servo" << QVariantMap() << "jog" << QVariantList{-1, 1, 500} << badMotion;
        QTest::newRow("jog with negative deceleration")
            << "servo" << QVariantMap() << "jog" << QVariantList{1, -1, 500} << badMotion;
        QTest::newRow("jog with infinite velocity")
            << "servo" << QVariantMap() << "jog" << QVariantList{1, 1, -kInf} << badMotion;
        QTest::newRow("jog with undefined acceleration")
            << "servo" << QVariantMap() << "jog" << QVariantList{kNaN, 1, 1} << badMotion;

        QTest::newRow("position with infinite target")
            << "servo" << QVariantMap() << "position" << QVariantList{1, 1, kInf, 1} << badPosition;
        QTest::newRow("position with negative velocity")
            << "servo" << QVariantMap() << "position" << QVariantList{1, 1, 100, -1} << badPosition;
        // Accelerations share one check and one message with the jog; only the target and the
        // profile speed have their own message.
        QTest::newRow("position with infinite deceleration")
            << "servo" << QVariantMap() << "position" << QVariantList{1, kInf, 100, 1} << badMotion;

        QTest::newRow("conversion base reads zero")
            << "wheel" << QVariantMap{{"641003", 0}} << "jog" << QVariantList{1, 1, 1}
            << "Bad state: Conversion object 641003 must be positive";
        // 609402 is the last factor read, so the other four must already have passed as positive.
        // The row sets only this one and relies on the simulator's starting values for the rest.
        QTest::newRow("last gear factor reads zero")
            << "servo" << QVariantMap{{"609402", 0}} << "position" << QVariantList{1, 1, 1, 1}
            << "Bad state: Conversion object 609402 must be positive";
        // 609701 is named because it is the first gear object in the reading order.
        QTest::newRow("product without gear objects")
            << "custom" << QVariantMap() << "jog" << QVariantList{1, 1, 1}
            << "Bad state: The selected product does not contain conversion object 609701";

        QTest::newRow("automatic mode index 0")
            << "servo" << QVariantMap() << "autorun" << QVariantList{0, 0, 0, 0, 1, 1, 1}
            << "RangeError (modeIndex): Invalid value: Not in inclusive range 1..4: 0";
        QTest::newRow("automatic mode index 5")
            << "servo" << QVariantMap() << "autorun" << QVariantList{0, 5, 0, 0, 1, 1, 1}
            << "RangeError (modeIndex): Invalid value: Not in inclusive range 1..4: 5";
        // The limit is that of the unsigned 16-bit halt object. It applies to mode 2 as well,
        // although that mode does not write the object.
        QTest::newRow("halt time too long, even for a speed mode")
            << "servo" << QVariantMap() << "autorun" << QVariantList{70000, 2, 0, 0, 1, 1, 1}
            << "RangeError (haltMs): Invalid value: Not in inclusive range 0..65535: 70000";
        QTest::newRow("negative halt time")
            << "servo" << QVariantMap() << "autorun" << QVariantList{-1, 4, 0, 0, 1, 1, 1}
            << "RangeError (haltMs): Invalid value: Not in inclusive range 0..65535: -1";
        QTest::newRow("automatic mode 4 without halt object")
            << "wheel" << QVariantMap() << "autorun" << QVariantList{0, 4, 0, 0, 1, 1, 1}
            << "Bad state: wheel: unsupported object 231004";
        QTest::newRow("automatic run with negative acceleration")
            << "servo" << QVariantMap() << "autorun" << QVariantList{0, 1, 0, 0, -1, 1, 1}
            << badMotion;
        QTest::newRow("stop automatic mode without its objects")
            << "bare" << QVariantMap() << "stopAutorun" << QVariantList()
            << "Bad state: bare: unsupported object 231003";
    }

    void failedChecksWriteNothing() {
        QFETCH(QString, product);
        QFETCH(QVariantMap, factors);
        QFETCH(QString, operation);
        QFETCH(QVariantList, arguments);
        QFETCH(QString, error);

        DriveController controller;
        const qsizetype mark = simulate(controller, product, factors);
        MotionControl motion(controller);
        QCOMPARE(failureOf(perform(motion, operation, arguments)), error);
        // Only writes are ruled out: the rows with a zero factor do read objects before they fail.
        QCOMPARE(writesOnly(trafficSince(controller, mark)), QStringList());
    }

    void stopAutorunChecksAllThreeObjectsFirst() {
        // The product has 0x2310/03 and 0x60FF but not 0x6081: stopping must
        // not zero the first two and then give up.
        CatalogBuilder c;
        c.object("servo", "231003", "Unsigned8", "RW").object("servo", "60FF00", "Integer32", "RW");
        DriveController controller;
        // No product is selected here; the expected error shows that servo, the only one in the
        // catalog, is in use after loading.
        controller.loadCatalog(c.text());
        controller.connectSimulator();
        const qsizetype mark = controller.logLines().size();
        MotionControl motion(controller);
        QCOMPARE(failureOf(motion.stopDriverAutorun()),
                 QStringLiteral("Bad state: servo: unsupported object 608100"));
        QCOMPARE(trafficSince(controller, mark), QStringList());
    }

    void enablingSwitchesTheSimulatedDriveAtOnce() {
        DriveController controller;
        simulate(controller, "servo", kServoFactors);
        MotionControl motion(controller);

        await(motion.setEnabled(true, "position"));
        QVERIFY(controller.enabled());
        // No motor ticks in this test, so the statusword has to follow the controlword write
        // itself: 0x0027 when enabled, 0x0040 after disabling.
        QCOMPARE(controller.values().value("604100"), qint64(0x0027));

        // The simulated move is limited by the profile velocity written.
        await(motion.startPosition(1, 1, 100, 3));
        // The controller reports raw drive units, so a speed of 3 appears as 115200 with the 3/2
        // velocity gear. Both sides are exact, which allows a plain comparison.
        QCOMPARE(controller.targetVelocity(), 3 * 38400.0);

        await(motion.setEnabled(false, "position"));
        QVERIFY(!controller.enabled());
        QCOMPARE(controller.values().value("604100"), qint64(0x0040));
    }

    void automaticRunLogsWhatWasRequested() {
        DriveController controller;
        simulate(controller, "servo", kServoFactors);
        MotionControl motion(controller);
        await(motion.startDriverAutorun(0, 2, -1, 1, 1, 1, 1));
        // The log is newest first, so this is the last thing the series logged. Only the end of
        // the line is compared because it starts with the time.
        QVERIFY(controller.logLines().first().endsWith(
            " Driver automatic mode 2 requested (configuration only; driver firmware is not "
            "simulated)"));
    }

    void refusedSeries_data() {
        QTest::addColumn<bool>("disposed");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("error");
        QTest::newRow("disposed") << true << true << "Bad state: Motion control is disposed";
        QTest::newRow("not connected") << false << false << "Bad state: COM is not connected";
        QTest::newRow("disposed wins") << true << false << "Bad state: Motion control is disposed";
    }

    void refusedSeries() {
        QFETCH(bool, disposed);
        QFETCH(bool, connected);
        QFETCH(QString, error);

        DriveController controller;
        simulate(controller, "servo");
        if (!connected)
            await(controller.disconnect());
        // Taken after the optional disconnect, so that whatever disconnecting logs is not counted.
        const qsizetype mark = controller.logLines().size();
        MotionControl motion(controller);
        if (disposed)
            motion.dispose();
        // The state is tested when a series starts, before its own checks:
        // even a series with a bad mode reports it.
        QCOMPARE(failureOf(motion.setEnabled(true, "fast")), error);
        QCOMPARE(failureOf(motion.stopJog()), error);
        QCOMPARE(failureOf(motion.startDriverAutorun(0, 2, 0, 0, 1, 1, 1)), error);
        QCOMPARE(trafficSince(controller, mark), QStringList());
    }

    void failedSeriesDoesNotBlockTheNext() {
        DriveController controller;
        const qsizetype mark = simulate(controller, "servo");
        MotionControl motion(controller);
        // Both series are created before either is awaited, so the second is requested while the
        // result of the first is still unclaimed. The error must reach only the first task.
        auto failing = motion.setEnabled(true, "fast");
        auto next = motion.stopJog();
        QVERIFY(!failureOf(std::move(failing)).isEmpty());
        await(std::move(next));
        QCOMPARE(trafficSince(controller, mark), QStringList{"W60FF00=0"});
    }

    void alternationRunsOnTheSimulatorUntilDone() {
        DriveController controller;
        const qsizetype mark = simulate(controller, "servo");
        // The first value is the time allowed for one move to reach its target, generous here
        // because the motor runs fast.
        MotionControl motion(controller, {10s, 1ms});
        await(motion.setEnabled(true, "position"));
        FastMotor motor(controller);

        QList<int> progress;
        auto report = [&progress](int cycles) { progress << cycles; };
        await(motion.alternatePositions(2, 0ms, report, 1, 1, -1000, 1000, 0.01));

        // Progress is reported once per cycle with the number of cycles done, and a cycle is two
        // moves: to the second position given, then back to the first. Two cycles therefore write
        // four targets and end at -1000.
        QCOMPARE(progress, QList<int>({1, 2}));
        // The position is a simulated floating-point value, so it is compared with a tolerance of
        // less than one unit.
        QVERIFY2(std::abs(controller.actualPosition() + 1000) < 1,
                 qPrintable(QString::number(controller.actualPosition())));
        QCOMPARE(writesOnly(trafficSince(controller, mark))
                     .filter(QRegularExpression(QStringLiteral("^W607A00="))),
                 QStringList({"W607A00=1000", "W607A00=-1000", "W607A00=1000", "W607A00=-1000"}));
    }

    void alternationRefusesBadArguments_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<int>("moveTimeoutMs");
        QTest::addColumn<double>("acceleration");
        QTest::addColumn<QString>("error");

        const QString bad = "Invalid argument(s): Invalid repeat count, interval or move timeout";
        // Each row breaks one value and keeps the others valid. The accepted count is 1 to 100000;
        // an interval of 0 is allowed, but a move timeout of 0 is not.
        QTest::newRow("no repeats") << 0 << 0 << 1000 << 1.0 << bad;
        QTest::newRow("one repeat too many") << 100001 << 0 << 1000 << 1.0 << bad;
        QTest::newRow("negative interval") << 1 << -1 << 1000 << 1.0 << bad;
        QTest::newRow("no time for a move") << 1 << 0 << 0 << 1.0 << bad;
        QTest::newRow("negative acceleration")
            << 1 << 0 << 1000 << -1.0
            << "Invalid argument(s): Speed must be finite; acceleration and deceleration must be "
               "finite and nonnegative";
    }

    void alternationRefusesBadArguments() {
        QFETCH(int, count);
        QFETCH(int, intervalMs);
        QFETCH(int, moveTimeoutMs);
        QFETCH(double, acceleration);
        QFETCH(QString, error);

        DriveController controller;
        const qsizetype mark = simulate(controller, "servo");
        // The timeout is given to the constructor but is checked only when an alternation starts,
        // so building the object with 0 ms must not throw.
        MotionControl motion(controller, {std::chrono::milliseconds(moveTimeoutMs), 1ms});
        bool reported = false;
        auto report = [&reported](int) { reported = true; };
        QCOMPARE(failureOf(motion.alternatePositions(count, std::chrono::milliseconds(intervalMs),
                                                     report, acceleration, 1, 0, 100, 1)),
                 error);
        QVERIFY(!reported);
        // Not even a read is allowed: all these checks come before the conversion factors are
        // fetched.
        QCOMPARE(trafficSince(controller, mark), QStringList());
    }

    void alternationGivesUpWhenTheTargetIsNotReached() {
        // The drive is never enabled, so the motor does not move.
        DriveController controller;
        const qsizetype mark = simulate(controller, "servo");
        MotionControl motion(controller, {30ms, 1ms});
        FastMotor motor(controller);
        QCOMPARE(failureOf(motion.alternatePositions(1, 0ms, {}, 1, 1, 0, 1000, 1)),
                 QStringLiteral("TimeoutException: Position target was not reached within 30 ms"));
        // One position move is six writes: acceleration, deceleration, profile velocity, target
        // and the controlword twice. Exactly six means the return move was not started after the
        // timeout.
        QCOMPARE(writesOnly(trafficSince(controller, mark)).size(), 6);
    }

    void alternationFailsWithItsMove() {
        // 0x607A is a signed 32-bit object: the right position cannot be
        // written, and the run ends with that error before any wait.
        DriveController controller;
        simulate(controller, "servo");
        MotionControl motion(controller, {10s, 1ms});
        QVERIFY(failureOf(motion.alternatePositions(1, 0ms, {}, 1, 1, 0, 1e10, 1))
                    .startsWith("RangeError"));
    }

    void alternationEndsQuietly_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancelled") << "cancel";
        QTest::newRow("disposed") << "dispose";
        QTest::newRow("disconnected") << "disconnect";
    }

    void alternationEndsQuietly() {
        QFETCH(QString, how);

        // Not enabled: the first target is never reached, so the run is
        // waiting for it when it is ended. The long interval must not be
        // waited once the run is over.
        DriveController controller;
        const qsizetype mark = simulate(controller, "servo");
        MotionControl motion(controller, {10s, 1ms});
        bool reported = false;
        auto report = [&reported](int) { reported = true; };
        // The task starts running at the call, not at the await, so the six writes of the first
        // move are already in the log on the next line.
        auto run = motion.alternatePositions(3, 60s, report, 1, 1, 0, 1000, 1);
        QCOMPARE(writesOnly(trafficSince(controller, mark)).size(), 6);

        if (how == "cancel")
            motion.cancelAlternating();
        else if (how == "dispose")
            motion.dispose();
        else
            await(controller.disconnect());
        // The 2 s are well below both the 10 s move timeout and the 60 s interval, so the run can
        // only pass by reacting to the event. It has to end without an exception, unlike after a
        // timeout.
        await(std::move(run), 2s);
        QVERIFY(!reported);
        QCOMPARE(writesOnly(trafficSince(controller, mark)).size(), 6);
    }

    void userDisableRunsBetweenMovesAndEndsTheRun() {
        DriveController controller;
        const qsizetype mark = simulate(controller, "servo");
        MotionControl motion(controller, {10s, 1ms});
        await(motion.setEnabled(true, "position"));
        const qsizetype afterEnable = controller.logLines().size();
        // Enabling is two writes, the mode and the controlword, with no reads.
        QCOMPARE(trafficSince(controller, mark).size(), 2);

        bool reported = false;
        auto report = [&reported](int) { reported = true; };
        auto run = motion.alternatePositions(2, 0ms, report, 1, 1, 0, 1000, 1);
        // The first move is on the drive and the run waits for its target;
        // the disable must not wait for the whole run.
        await(motion.setEnabled(false, "position"), 2s);
        await(std::move(run), 2s);

        const QStringList writes = writesOnly(trafficSince(controller, afterEnable));
        // Six writes from the first move plus the one that disables the drive. Any further move of
        // the two requested cycles would add six more after it, and the controlword 134 would no
        // longer be last.
        QCOMPARE(writes.size(), 7);
        QCOMPARE(writes.mid(3, 1), QStringList{"W607A00=1000"});
        QCOMPARE(writes.last(), QStringLiteral("W604000=134"));
        QVERIFY(!controller.enabled());
        QVERIFY(!reported);
    }
};

// The tests need an event loop for timers and coroutines but no display. The moc file is included
// below because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestMotionControl)
#include "tst_motion_control.moc"
