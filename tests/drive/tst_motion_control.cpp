#include "core/errors.h"
#include "drive/drive_controller.h"
#include "drive/motion_control.h"
#include "link/serial_transport.h"
#include "support/await.h"
#include "support/catalog_builder.h"
#include "support/drive_emulator.h"
#include "support/fake_serial_line.h"
#include "support/test_text.h"

#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Every object the motion series touch, on the three product kinds:
// - servo has everything;
// - wheel lacks the halt time 0x2310/04 (its automatic runs are speed cycles);
// - brushless has no conversion objects at all, so any read of one fails;
// - bare has only the controlword and statusword;
// - custom is a kind of its own with a conversion base but no gear objects.
QString catalog() {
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

const QStringList kPollKeys{"604100", "606100", "606C00", "606300", "607800", "603F00"};

// A controller with `product` selected, on the simulator or on an emulated
// drive behind the in-process serial line, with `values` set. traffic() is
// what the operations since then did, oldest first: "R641003=46875" for a
// read, "W608300=19200" for a write. In simulation it comes from the log; on
// the drive from the requests that reached it (the poll cycle's reads of the
// state objects left out, since they come whenever the poll timer fires).
struct Rig {
    enum Carrier { simulator, drive };

    std::unique_ptr<DriveEmulator> emulator;
    DriveController controller;
    qsizetype logMark = 0;
    qsizetype requestMark = 0;

    Rig(Carrier carrier, const QString& product, const QVariantMap& values = {},
        const QStringList& missingOnDrive = {}) {
        controller.loadCatalog(catalog());
        controller.selectProduct(product);
        if (carrier == simulator) {
            controller.connectSimulator();
            QList<std::pair<QString, qint64>> entries;
            for (auto it = values.begin(); it != values.end(); ++it)
                entries.append({it.key(), it.value().toLongLong()});
            await(controller.writeParameters(entries));
        } else {
            // The simulator's own conversion factors, so that both carriers
            // give the same figures.
            const QVariantMap defaults{{"641003", 131072}, {"609401", 1}, {"609402", 1},
                                       {"609701", 1},      {"609702", 1}, {"604100", 0x0027}};
            emulator = std::make_unique<DriveEmulator>(1);
            for (const DriveParameter& object : controller.objects()) {
                if (missingOnDrive.contains(object.key()))
                    continue;
                emulator->setObject(
                    object.index(), object.subIndex(), object.bitWidth(),
                    values.value(object.key(), defaults.value(object.key(), 0)).toLongLong());
            }
            DriveEmulator* far = emulator.get();
            controller.setLinkFactory(
                [far] { return std::unique_ptr<SerialLink>(new FakeSerialLine(far)); }, 500ms);
            await(controller.connectSerial(QStringLiteral("COM3"), 115200, 1));
        }
        mark();
    }

    ~Rig() {
        // This drive's statusword says "operation enabled" whatever it is
        // told, so the stop of the disconnect is never confirmed; the port
        // closes all the same.
        if (controller.connected()) {
            try {
                await(controller.disconnect());
            } catch (const std::exception&) {
            }
        }
    }

    void mark() {
        logMark = controller.logLines().size();
        requestMark = emulator ? emulator->requests().size() : 0;
    }

    QStringList traffic() const {
        QStringList traffic;
        if (emulator) {
            const QList<UartResponse>& requests = emulator->requests();
            for (qsizetype i = requestMark; i < requests.size(); ++i) {
                const UartResponse& r = requests[i];
                const QString key = DriveParameter::makeKey(r.index(), r.subIndex());
                if (r.command() != ZarnUartCodec::readCommand)
                    traffic << QStringLiteral("W%1=%2").arg(key).arg(qint32(r.value()));
                else if (!kPollKeys.contains(key))
                    traffic << QStringLiteral("R%1=%2").arg(key).arg(
                        emulator->value(r.index(), r.subIndex()));
            }
            return traffic;
        }
        static const QRegularExpression line(
            QStringLiteral("^\\d\\d:\\d\\d:\\d\\d (Read|Write) ([0-9A-F]{6}) = (-?\\d+)"));
        const QStringList& lines = controller.logLines();
        for (qsizetype i = lines.size() - logMark - 1; i >= 0; --i) {
            const QRegularExpressionMatch m = line.match(lines[i]);
            if (m.hasMatch())
                traffic << m.captured(1).left(1) + m.captured(2) + QLatin1Char('=') + m.captured(3);
        }
        return traffic;
    }

    QStringList writes() const {
        return traffic().filter(QRegularExpression(QStringLiteral("^W")));
    }
};

const char* carrierName(Rig::Carrier carrier) {
    return carrier == Rig::simulator ? "simulator" : "drive";
}

// Runs one operation by name, with its arguments in the order of the call.
QCoro::Task<void> perform(MotionControl& motion, const QString& operation, const QVariantList& a) {
    if (operation == "enable")
        return motion.setEnabled(a[0].toBool(), a[1].toString());
    if (operation == "jog")
        return motion.startJog(a[0].toDouble(), a[1].toDouble(), a[2].toDouble());
    if (operation == "stopJog")
        return motion.stopJog();
    if (operation == "position")
        return motion.startPosition(a[0].toDouble(), a[1].toDouble(), a[2].toDouble(),
                                    a[3].toDouble());
    if (operation == "autorun")
        return motion.startDriverAutorun(a[0].toLongLong(), a[1].toLongLong(), a[2].toLongLong(),
                                         a[3].toLongLong(), a[4].toDouble(), a[5].toDouble(),
                                         a[6].toDouble());
    if (operation == "stopAutorun")
        return motion.stopDriverAutorun();
    qFatal("unknown operation");
}

// Advances the simulated motor many ticks per turn of the event loop, so that
// moves of a few simulated seconds end within milliseconds.
class FastMotor {
public:
    explicit FastMotor(DriveController& controller) {
        QObject::connect(&m_timer, &QTimer::timeout, [&controller] {
            for (int i = 0; i < 20; ++i)
                controller.tick(0.05);
        });
        m_timer.start(0);
    }

private:
    QTimer m_timer;
};

QCoro::Task<void> disconnectThenSimulate(DriveController& controller) {
    co_await controller.disconnect();
    controller.connectSimulator();
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

class TestMotionControl : public QObject {
    Q_OBJECT

private slots:
    void writesInOrder_data() {
        QTest::addColumn<int>("carrier");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QVariantMap>("factors");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<QStringList>("traffic");

        for (const Rig::Carrier carrier : {Rig::simulator, Rig::drive}) {
            auto row = [carrier](const char* name) -> QTestData& {
                return QTest::addRow("%s on %s", name, carrierName(carrier)) << int(carrier);
            };
            row("enable for jog") << "servo" << QVariantMap() << "enable"
                                  << QVariantList{true, "jog"}
                                  << QStringList{"W606000=3", "W60FF00=0", "W604000=15"};
            row("enable for position")
                << "servo" << QVariantMap() << "enable" << QVariantList{true, "position"}
                << QStringList{"W606000=1", "W604000=47"};
            // The automatic enable word carries the new-set-point bit, which
            // in profile position mode would start a move.
            row("enable for automatic mode leaves profile position mode")
                << "servo" << QVariantMap() << "enable" << QVariantList{true, "auto"}
                << QStringList{"W606000=3", "W60FF00=0", "W231003=0", "W604000=4159"};
            row("enable for automatic mode without halt object checks mode 1")
                << "wheel" << QVariantMap() << "enable" << QVariantList{true, "auto"}
                << QStringList{"W606000=3", "W60FF00=0", "W231003=0", "W604000=4159"};
            // On the drive the stop reads the statusword back (a poll read,
            // left out here) and finds it off.
            row("disable") << "servo"
                           << (carrier == Rig::drive ? QVariantMap{{"604100", 0x0040}}
                                                     : QVariantMap())
                           << "enable" << QVariantList{false, "jog"}
                           << QStringList{"W604000=134", "W60FF00=0", "W231003=0"};

            row("jog on servo reads the gear and scales with it")
                << "servo" << kServoFactors << "jog" << QVariantList{10, 2.5, -500}
                << QStringList{"R641003=46875", "R609701=4",        "R609702=5",
                               "R609401=2",     "R609402=3",        "W608300=19200",
                               "W608400=4800",  "W60FF00=-19200000"};
            row("jog on wheel ignores the gear and truncates toward zero")
                << "wheel" << QVariantMap{{"641003", 10000}, {"609402", 3}, {"609702", 3}} << "jog"
                << QVariantList{1, 0, -1}
                << QStringList{"R641003=10000", "W608300=327", "W608400=0", "W60FF00=-5461"};
            row("jog on brushless reads nothing")
                << "brushless" << QVariantMap() << "jog" << QVariantList{10, 10, 500}
                << QStringList{"W608300=100", "W608400=100", "W60FF00=5000"};
            row("stop jog") << "servo" << QVariantMap() << "stopJog" << QVariantList()
                            << QStringList{"W60FF00=0"};

            row("position move rounds halves away from zero")
                << "servo" << kServoFactors << "position" << QVariantList{10, 5, -2.5, 2}
                << QStringList{"R641003=46875", "R609701=4",     "R609702=5",    "R609401=2",
                               "R609402=3",     "W608300=19200", "W608400=9600", "W608100=76800",
                               "W607A00=-3",    "W604000=63",    "W604000=47"};

            row("automatic mode 4 writes halt time and profile velocity, no gear")
                << "servo" << kServoFactors << "autorun" << QVariantList{500, 4, -100, 200, 1, 2, 3}
                << QStringList{"R641003=46875", "W608300=1536", "W608400=3072",
                               "W231004=500",   "W606000=1",    "W608100=76800",
                               "W231001=200",   "W231002=-100", "W231003=4"};
            row("automatic mode 2 writes target velocity, no halt time")
                << "servo" << kServoFactors << "autorun" << QVariantList{500, 2, -100, 200, 1, 2, 3}
                << QStringList{"R641003=46875", "W608300=1536", "W608400=3072", "W606000=3",
                               "W60FF00=76800", "W231001=200",  "W231002=-100", "W231003=2"};
            row("stop automatic mode")
                << "servo" << QVariantMap() << "stopAutorun" << QVariantList()
                << QStringList{"W231003=0", "W60FF00=0", "W608100=0"};
        }
    }

    void writesInOrder() {
        QFETCH(int, carrier);
        QFETCH(QString, product);
        QFETCH(QVariantMap, factors);
        QFETCH(QString, operation);
        QFETCH(QVariantList, arguments);
        QFETCH(QStringList, traffic);

        Rig rig(Rig::Carrier(carrier), product, factors);
        MotionControl motion(rig.controller);
        await(perform(motion, operation, arguments));
        QCOMPARE(rig.traffic(), traffic);
    }

    void failedChecksWriteNothing_data() {
        QTest::addColumn<int>("carrier");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QVariantMap>("factors");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<QString>("error");

        const QString badMotion = "Invalid argument(s): Speed must be finite; acceleration and "
                                  "deceleration must be finite and nonnegative";
        const QString badPosition =
            "Invalid argument(s): Position must be finite and profile speed nonnegative";

        for (const Rig::Carrier carrier : {Rig::simulator, Rig::drive}) {
            auto row = [carrier](const char* name) -> QTestData& {
                return QTest::addRow("%s on %s", name, carrierName(carrier)) << int(carrier);
            };
            row("unknown enable mode")
                << "servo" << QVariantMap() << "enable" << QVariantList{true, "fast"}
                << "Invalid argument (mode): \"fast\"";
            row("unknown mode when disabling")
                << "servo" << QVariantMap() << "enable" << QVariantList{false, "fast"}
                << "Invalid argument (mode): \"fast\"";
            row("automatic mode without any automatic objects")
                << "bare" << QVariantMap() << "enable" << QVariantList{true, "auto"}
                << "Bad state: bare: unsupported object 641003";
            row("jog on a product without jog objects")
                << "bare" << QVariantMap() << "jog" << QVariantList{1, 1, 1}
                << "Bad state: bare: unsupported object 641003";

            row("jog with negative acceleration")
                << "servo" << QVariantMap() << "jog" << QVariantList{-1, 1, 500} << badMotion;
            row("jog with negative deceleration")
                << "servo" << QVariantMap() << "jog" << QVariantList{1, -1, 500} << badMotion;
            row("jog with infinite velocity")
                << "servo" << QVariantMap() << "jog" << QVariantList{1, 1, -kInf} << badMotion;
            row("jog with undefined acceleration")
                << "servo" << QVariantMap() << "jog" << QVariantList{kNaN, 1, 1} << badMotion;

            row("position with infinite target") << "servo" << QVariantMap() << "position"
                                                 << QVariantList{1, 1, kInf, 1} << badPosition;
            row("position with negative velocity") << "servo" << QVariantMap() << "position"
                                                   << QVariantList{1, 1, 100, -1} << badPosition;
            row("position with infinite deceleration")
                << "servo" << QVariantMap() << "position" << QVariantList{1, kInf, 100, 1}
                << badMotion;

            row("conversion base reads zero")
                << "wheel" << QVariantMap{{"641003", 0}} << "jog" << QVariantList{1, 1, 1}
                << "Bad state: Conversion object 641003 must be positive";
            row("last gear factor reads zero")
                << "servo" << QVariantMap{{"609402", 0}} << "position" << QVariantList{1, 1, 1, 1}
                << "Bad state: Conversion object 609402 must be positive";
            row("product without gear objects")
                << "custom" << QVariantMap() << "jog" << QVariantList{1, 1, 1}
                << "Bad state: The selected product does not contain conversion object 609701";

            row("automatic mode index 0")
                << "servo" << QVariantMap() << "autorun" << QVariantList{0, 0, 0, 0, 1, 1, 1}
                << "RangeError (modeIndex): Invalid value: Not in inclusive range 1..4: 0";
            row("automatic mode index 5")
                << "servo" << QVariantMap() << "autorun" << QVariantList{0, 5, 0, 0, 1, 1, 1}
                << "RangeError (modeIndex): Invalid value: Not in inclusive range 1..4: 5";
            row("halt time too long, even for a speed mode")
                << "servo" << QVariantMap() << "autorun" << QVariantList{70000, 2, 0, 0, 1, 1, 1}
                << "RangeError (haltMs): Invalid value: Not in inclusive range 0..65535: 70000";
            row("negative halt time")
                << "servo" << QVariantMap() << "autorun" << QVariantList{-1, 4, 0, 0, 1, 1, 1}
                << "RangeError (haltMs): Invalid value: Not in inclusive range 0..65535: -1";
            row("automatic mode 4 without halt object")
                << "wheel" << QVariantMap() << "autorun" << QVariantList{0, 4, 0, 0, 1, 1, 1}
                << "Bad state: wheel: unsupported object 231004";
            row("automatic run with negative acceleration")
                << "servo" << QVariantMap() << "autorun" << QVariantList{0, 1, 0, 0, -1, 1, 1}
                << badMotion;
            row("stop automatic mode without its objects")
                << "bare" << QVariantMap() << "stopAutorun" << QVariantList()
                << "Bad state: bare: unsupported object 231003";
            // Written last: refused only by its object's range, which must be
            // checked before the velocity that would set the motor turning.
            row("automatic run value beyond its object")
                << "servo" << QVariantMap() << "autorun"
                << QVariantList{0, 2, 0, qint64(1) << 31, 1, 1, 1}
                << "RangeError (Object 231001): Invalid value: Not in inclusive range "
                   "-2147483648..2147483647: 2147483648";
        }
    }

    void failedChecksWriteNothing() {
        QFETCH(int, carrier);
        QFETCH(QString, product);
        QFETCH(QVariantMap, factors);
        QFETCH(QString, operation);
        QFETCH(QVariantList, arguments);
        QFETCH(QString, error);

        Rig rig(Rig::Carrier(carrier), product, factors);
        MotionControl motion(rig.controller);
        QCOMPARE(failureOf(perform(motion, operation, arguments)), error);
        QCOMPARE(rig.writes(), QStringList());
    }

    void hugeValuesAreRefusedByTheObjectRange_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<QString>("error");
        // Finite but far beyond any integer: the object's range check must
        // refuse it with the right sign rather than a wrapped-around value,
        // and before the series has written anything.
        QTest::newRow("jog velocity")
            << "jog" << QVariantList{1, 1, 1e300}
            << "RangeError (Object 60FF00): Invalid value: Not in inclusive range "
               "-2147483648..2147483647: 9000000000000000000";
        QTest::newRow("target position")
            << "position" << QVariantList{1, 1, -1e300, 1}
            << "RangeError (Object 607A00): Invalid value: Not in inclusive range "
               "-2147483648..2147483647: -9000000000000000000";
    }

    void hugeValuesAreRefusedByTheObjectRange() {
        QFETCH(QString, operation);
        QFETCH(QVariantList, arguments);
        QFETCH(QString, error);
        Rig rig(Rig::simulator, "brushless");
        MotionControl motion(rig.controller);
        QCOMPARE(failureOf(perform(motion, operation, arguments)), error);
        QCOMPARE(rig.writes(), QStringList());
    }

    void stopAutorunChecksAllThreeObjectsFirst() {
        // The product has 0x2310/03 and 0x60FF but not 0x6081: stopping must
        // not zero the first two and then give up.
        CatalogBuilder c;
        c.object("servo", "231003", "Unsigned8", "RW").object("servo", "60FF00", "Integer32", "RW");
        DriveController controller;
        controller.loadCatalog(c.text());
        controller.connectSimulator();
        const qsizetype lines = controller.logLines().size();
        MotionControl motion(controller);
        QCOMPARE(failureOf(motion.stopDriverAutorun()),
                 QStringLiteral("Bad state: servo: unsupported object 608100"));
        QCOMPARE(controller.logLines().size(), lines);
    }

    void theDefaultTimingGivesAMoveTwoMinutes() {
        // Tests shorten both; the window and the command line run on these.
        DriveController controller;
        const MotionControl motion(controller);
        QCOMPARE(motion.timing().moveTimeout, std::chrono::milliseconds(120000));
        QCOMPARE(motion.timing().checkPeriod, std::chrono::milliseconds(50));
    }

    void enablingSwitchesTheSimulatedDriveAtOnce() {
        Rig rig(Rig::simulator, "servo", kServoFactors);
        DriveController& controller = rig.controller;
        MotionControl motion(controller);

        await(motion.setEnabled(true, "position"));
        QVERIFY(controller.enabled());
        QCOMPARE(controller.values().value("604100"), qint64(0x0027));

        await(motion.setEnabled(false, "position"));
        QVERIFY(!controller.enabled());
        QCOMPARE(controller.values().value("604100"), qint64(0x0040));
    }

    void aSimulatedMoveKeepsItsSpeedToItself() {
        Rig rig(Rig::simulator, "servo", kServoFactors);
        DriveController& controller = rig.controller;
        MotionControl motion(controller);
        await(motion.setEnabled(true, "position"));

        // A far target: the move runs at its profile velocity, 0.05 x 38400.
        await(motion.startPosition(1, 1, 1e6, 0.05));
        controller.tick(0.05);
        QVERIFY2(std::abs(controller.actualVelocity() / (1 - std::exp(-0.4)) - 1920) < 1e-6,
                 qPrintable(QString::number(controller.actualVelocity())));
        QCOMPARE(controller.targetVelocity(), 0.0);

        // Enabling for jog writes no target velocity, so the motor must slow
        // down rather than go on at the move's speed.
        await(motion.setEnabled(true, "jog"));
        const double moving = controller.actualVelocity();
        controller.tick(0.05);
        QVERIFY2(controller.actualVelocity() < moving,
                 qPrintable(QString::number(controller.actualVelocity())));
    }

    void automaticRunLogsWhatWasRequested_data() {
        QTest::addColumn<int>("carrier");
        QTest::addColumn<QString>("line");
        QTest::newRow("simulator") << int(Rig::simulator)
                                   << "Driver automatic mode 2 requested (configuration only; "
                                      "driver firmware is not simulated)";
        QTest::newRow("drive") << int(Rig::drive) << "Driver automatic mode 2 requested";
    }

    void automaticRunLogsWhatWasRequested() {
        QFETCH(int, carrier);
        QFETCH(QString, line);
        Rig rig(Rig::Carrier(carrier), "servo", kServoFactors);
        MotionControl motion(rig.controller);
        await(motion.startDriverAutorun(0, 2, -1, 1, 1, 1, 1));
        QCOMPARE(rig.controller.logLines().first().mid(9), line);
    }

    void refusedSeries_data() {
        QTest::addColumn<int>("carrier");
        QTest::addColumn<bool>("disposed");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("error");
        for (const Rig::Carrier carrier : {Rig::simulator, Rig::drive}) {
            auto row = [carrier](const char* name) -> QTestData& {
                return QTest::addRow("%s on %s", name, carrierName(carrier)) << int(carrier);
            };
            row("disposed") << true << true << "Bad state: Motion control is disposed";
            row("not connected") << false << false << "Bad state: COM is not connected";
            row("disposed wins") << true << false << "Bad state: Motion control is disposed";
        }
    }

    void refusedSeries() {
        QFETCH(int, carrier);
        QFETCH(bool, disposed);
        QFETCH(bool, connected);
        QFETCH(QString, error);

        Rig rig(Rig::Carrier(carrier), "servo");
        if (!connected)
            await(rig.controller.disconnect());
        rig.mark();
        MotionControl motion(rig.controller);
        if (disposed)
            motion.dispose();
        // The state is tested when a series starts, before its own checks:
        // even a series with a bad mode reports it.
        QCOMPARE(failureOf(motion.setEnabled(true, "fast")), error);
        QCOMPARE(failureOf(motion.stopJog()), error);
        QCOMPARE(failureOf(motion.startDriverAutorun(0, 2, 0, 0, 1, 1, 1)), error);
        // An alternation is refused the same way rather than returning as if
        // it had run, even with a repeat count it would refuse itself.
        bool reported = false;
        auto report = [&reported](int) { reported = true; };
        QCOMPARE(failureOf(motion.alternatePositions(1, 0ms, report, 1, 1, 0, 100, 1)), error);
        QCOMPARE(failureOf(motion.alternatePositions(0, 0ms, report, 1, 1, 0, 100, 1)), error);
        QVERIFY(!reported);
        QCOMPARE(rig.traffic(), QStringList());
    }

    void failedSeriesDoesNotBlockTheNext_data() {
        QTest::addColumn<int>("carrier");
        QTest::newRow("simulator") << int(Rig::simulator);
        QTest::newRow("drive") << int(Rig::drive);
    }

    void failedSeriesDoesNotBlockTheNext() {
        QFETCH(int, carrier);
        Rig rig(Rig::Carrier(carrier), "servo");
        MotionControl motion(rig.controller);
        // On the drive the first series is still on the line when the
        // failing one is queued behind it, and the last behind that.
        auto first = motion.stopJog();
        auto failing = motion.setEnabled(true, "fast");
        auto last = motion.stopJog();
        await(std::move(first));
        QVERIFY(!failureOf(std::move(failing)).isEmpty());
        await(std::move(last));
        QCOMPARE(rig.traffic(), QStringList({"W60FF00=0", "W60FF00=0"}));
    }

    void alternationRunsOnTheSimulatorUntilDone() {
        Rig rig(Rig::simulator, "servo");
        DriveController& controller = rig.controller;
        MotionControl motion(controller, {10s, 1ms});
        await(motion.setEnabled(true, "position"));
        rig.mark();
        FastMotor motor(controller);

        QList<int> progress;
        auto report = [&progress](int cycles) { progress << cycles; };
        await(motion.alternatePositions(2, 0ms, report, 1, 1, -1000, 1000, 0.01));

        QCOMPARE(progress, QList<int>({1, 2}));
        QVERIFY2(std::abs(controller.actualPosition() + 1000) < 1,
                 qPrintable(QString::number(controller.actualPosition())));
        QCOMPARE(rig.writes().filter(QRegularExpression(QStringLiteral("^W607A00="))),
                 QStringList({"W607A00=1000", "W607A00=-1000", "W607A00=1000", "W607A00=-1000"}));
    }

    void alternationRefusesBadArguments_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<int>("moveTimeoutMs");
        QTest::addColumn<double>("acceleration");
        QTest::addColumn<QString>("error");

        const QString bad = "Invalid argument(s): Invalid repeat count, interval or move timeout";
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

        Rig rig(Rig::simulator, "servo");
        MotionControl motion(rig.controller, {std::chrono::milliseconds(moveTimeoutMs), 1ms});
        bool reported = false;
        auto report = [&reported](int) { reported = true; };
        QCOMPARE(failureOf(motion.alternatePositions(count, std::chrono::milliseconds(intervalMs),
                                                     report, acceleration, 1, 0, 100, 1)),
                 error);
        QVERIFY(!reported);
        QCOMPARE(rig.traffic(), QStringList());
    }

    void alternationGivesUpWhenTheTargetIsNotReached() {
        // The drive is never enabled, so the motor does not move.
        Rig rig(Rig::simulator, "servo");
        MotionControl motion(rig.controller, {30ms, 1ms});
        FastMotor motor(rig.controller);
        QCOMPARE(failureOf(motion.alternatePositions(1, 0ms, {}, 1, 1, 0, 1000, 1)),
                 QStringLiteral("TimeoutException: Position target was not reached within 30 ms"));
        QCOMPARE(rig.writes().size(), 6);
    }

    void alternationFailsWithItsMove() {
        // 0x607A is a signed 32-bit object: the right position cannot be
        // written, and the run ends with that error before any wait.
        Rig rig(Rig::simulator, "servo");
        MotionControl motion(rig.controller, {10s, 1ms});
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
        Rig rig(Rig::simulator, "servo");
        MotionControl motion(rig.controller, {10s, 1ms});
        bool reported = false;
        auto report = [&reported](int) { reported = true; };
        auto run = motion.alternatePositions(3, 60s, report, 1, 1, 0, 1000, 1);
        QCOMPARE(rig.writes().size(), 6);

        if (how == "cancel")
            motion.cancelAlternating();
        else if (how == "dispose")
            motion.dispose();
        else
            await(rig.controller.disconnect());
        await(std::move(run), 2s);
        QVERIFY(!reported);
        // The move wrote an enable word, so a disconnect switches the drive
        // off first; nothing of the run follows.
        const QStringList stop{"W604000=134", "W60FF00=0", "W231003=0"};
        QCOMPARE(rig.writes().mid(6), how == "disconnect" ? stop : QStringList());
    }

    void userDisableRunsBetweenMovesAndEndsTheRun() {
        Rig rig(Rig::simulator, "servo");
        MotionControl motion(rig.controller, {10s, 1ms});
        await(motion.setEnabled(true, "position"));
        rig.mark();

        bool reported = false;
        auto report = [&reported](int) { reported = true; };
        auto run = motion.alternatePositions(2, 0ms, report, 1, 1, 0, 1000, 1);
        // The first move is on the drive and the run waits for its target;
        // the disable must not wait for the whole run.
        await(motion.setEnabled(false, "position"), 2s);
        await(std::move(run), 2s);

        const QStringList writes = rig.writes();
        QCOMPARE(writes.size(), 9);
        QCOMPARE(writes.mid(3, 1), QStringList{"W607A00=1000"});
        QCOMPARE(writes.mid(6), QStringList({"W604000=134", "W60FF00=0", "W231003=0"}));
        QVERIFY(!rig.controller.enabled());
        QVERIFY(!reported);
    }

    // --- on a drive, where every request takes a turn of the event loop ---

    void positionMovesDoNotInterleave() {
        Rig rig(Rig::drive, "brushless");
        MotionControl motion(rig.controller);
        auto first = motion.startPosition(1, 1, 100, 1);
        auto second = motion.startPosition(2, 2, 200, 2);
        await(std::move(second));
        await(std::move(first));
        QCOMPARE(rig.traffic(),
                 QStringList({"W608300=10", "W608400=10", "W608100=10", "W607A00=100", "W604000=63",
                              "W604000=47", "W608300=20", "W608400=20", "W608100=20", "W607A00=200",
                              "W604000=63", "W604000=47"}));
    }

    void aSeriesStartedAfterDisconnectIsRefusedAndTheQueueGoesOn() {
        Rig rig(Rig::drive, "brushless");
        MotionControl motion(rig.controller);
        auto onTheLine = motion.startPosition(1, 1, 100, 1);
        auto queued = motion.stopJog();
        await(rig.controller.disconnect());
        QVERIFY(!failureOf(std::move(onTheLine)).isEmpty());
        QCOMPARE(failureOf(std::move(queued)), QStringLiteral("Bad state: COM is not connected"));

        await(rig.controller.connectSerial(QStringLiteral("COM3"), 115200, 1));
        rig.mark();
        await(motion.stopJog(), 2s);
        QCOMPARE(rig.traffic(), QStringList{"W60FF00=0"});
    }

    void aSeriesEndsWithItsConnection() {
        // The connection is replaced right after the series' first write:
        // the rest of the move is not for the drive connected now.
        Rig rig(Rig::drive, "brushless");
        DriveController& controller = rig.controller;
        MotionControl motion(controller);
        bool replaced = false;
        std::optional<QCoro::Task<void>> reconnecting;
        QObject::connect(&controller, &DriveController::changed, [&] {
            if (replaced)
                return;
            replaced = true;
            reconnecting.emplace(controller.connectSerial(QStringLiteral("COM3"), 115200, 1));
            rig.mark();
        });
        QCOMPARE(failureOf(motion.startPosition(1, 1, 100, 1)),
                 QStringLiteral("Bad state: COM is not connected"));
        QVERIFY(reconnecting);
        await(std::move(*reconnecting));
        QVERIFY(controller.connected());
        QCOMPARE(rig.writes(), QStringList());
    }

    void aWriteRefusedMidSeriesKeepsEarlierWrites() {
        Rig rig(Rig::drive, "brushless", {}, {"607A00"});
        MotionControl motion(rig.controller);
        QVERIFY(failureOf(motion.startPosition(1, 1, 100, 1)).contains("0x06020000"));
        await(motion.stopJog());
        QCOMPARE(rig.traffic(), QStringList({"W608300=10", "W608400=10", "W608100=10",
                                             "W607A00=100", "W60FF00=0"}));
    }

    void targetReachedIsReadFromTheStatusword_data() {
        QTest::addColumn<int>("statusword");
        QTest::addColumn<bool>("reached");
        QTest::newRow("enabled, target reached") << 0x0427 << true;
        QTest::newRow("with quick stop, remote and more") << 0x3637 << true;
        QTest::newRow("enabled, still moving") << 0x0237 << false;
        QTest::newRow("target reached but faulted") << 0x040F << false;
        QTest::newRow("target reached but not operation enabled") << 0x0403 << false;
        QTest::newRow("target reached but not switched on") << 0x0405 << false;
    }

    void targetReachedIsReadFromTheStatusword() {
        QFETCH(int, statusword);
        QFETCH(bool, reached);

        Rig rig(Rig::drive, "brushless", {{"604100", statusword}});
        MotionControl motion(rig.controller, {100ms, 1ms});
        QList<int> progress;
        auto report = [&progress](int cycles) { progress << cycles; };
        const QString failure =
            failureOf(motion.alternatePositions(1, 0ms, report, 1, 1, -5, 5, 1));
        if (reached) {
            QCOMPARE(failure, QString());
            QCOMPARE(progress, QList<int>{1});
            QCOMPARE(rig.writes().filter(QRegularExpression(QStringLiteral("^W607A00="))),
                     QStringList({"W607A00=5", "W607A00=-5"}));
        } else {
            QCOMPARE(
                failure,
                QStringLiteral("TimeoutException: Position target was not reached within 100 ms"));
            QVERIFY(progress.isEmpty());
            QCOMPARE(rig.writes().size(), 6);
        }
    }

    void userDisableDuringAMoveCutsItShort() {
        // The statusword says every target is reached at once, so without
        // the disable the run would go straight on to its next move. The
        // disable goes out next, ahead of the rest of the move on the line.
        Rig rig(Rig::drive, "brushless", {{"604100", 0x0437}});
        MotionControl motion(rig.controller, {10s, 1ms});
        bool reported = false;
        auto report = [&reported](int) { reported = true; };
        auto run = motion.alternatePositions(2, 0ms, report, 1, 1, 0, 1000, 1);
        auto disable = motion.setEnabled(false, "position");
        // Its statusword goes on saying "operation enabled": the stop tries
        // disable voltage too and does not claim the drive is off.
        QVERIFY(failureOf(std::move(disable)).contains(QStringLiteral("may still be enabled")));
        await(std::move(run), 2s);
        QCOMPARE(rig.writes(),
                 QStringList({"W608300=10", "W604000=134", "W60FF00=0", "W231003=0", "W604000=0"}));
        QVERIFY(!reported);
    }

    void anAlternationEndedMidRequestEndsQuietly_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("disconnected") << "disconnect";
        QTest::newRow("disposed") << "dispose";
        // The move's turn comes only after the new connection is up: it must
        // not go to that drive.
        QTest::newRow("reconnected") << "reconnect";
    }

    void anAlternationEndedMidRequestEndsQuietly() {
        // The run's first move waits behind a user's series that is on the
        // line. Ended now, the move fails (refused when its turn comes, or
        // cut off on the line): that is the end of the run, not its failure.
        QFETCH(QString, how);
        Rig rig(Rig::drive, "brushless", {{"604100", 0x0437}});
        MotionControl motion(rig.controller, {10s, 1ms});
        auto user = motion.stopJog();
        bool reported = false;
        auto report = [&reported](int) { reported = true; };
        auto run = motion.alternatePositions(2, 0ms, report, 1, 1, 0, 1000, 1);
        if (how == "disconnect") {
            // Never confirmed by this statusword; disconnected all the same.
            failureOf(rig.controller.disconnect());
            QVERIFY(!rig.controller.connected());
            QVERIFY(!failureOf(std::move(user)).isEmpty());
        } else if (how == "reconnect") {
            await(rig.controller.connectSerial(QStringLiteral("COM3"), 115200, 1));
            rig.mark();
            QVERIFY(!failureOf(std::move(user)).isEmpty());
        } else {
            motion.dispose();
            await(std::move(user));
        }
        QCOMPARE(failureOf(std::move(run)), QString());
        QVERIFY(!reported);
        if (how == "reconnect")
            QCOMPARE(rig.writes(), QStringList());
    }

    void anAlternationEndsWithItsConnection_data() {
        QTest::addColumn<int>("carrier");
        QTest::addColumn<QString>("how");
        QTest::newRow("connect again while connected") << int(Rig::drive) << "connect";
        QTest::newRow("disconnect, then connect") << int(Rig::drive) << "disconnect and connect";
        QTest::newRow("disconnect, then simulator")
            << int(Rig::simulator) << "disconnect and simulate";
    }

    void anAlternationEndsWithItsConnection() {
        // The connection changes right after the first cycle: the second
        // must not be written to whatever is connected now.
        QFETCH(int, carrier);
        QFETCH(QString, how);
        // On the drive every target is reached at once; the simulated motor
        // gets there fast.
        const QVariantMap reached =
            carrier == Rig::drive ? QVariantMap{{"604100", 0x0437}} : QVariantMap();
        Rig rig(Rig::Carrier(carrier), "brushless", reached);
        DriveController& controller = rig.controller;
        MotionControl motion(controller, {200ms, 1ms});
        await(motion.setEnabled(true, "position"));
        std::optional<FastMotor> motor;
        if (carrier == Rig::simulator)
            motor.emplace(controller);

        std::vector<QCoro::Task<void>> changes;
        QList<int> progress;
        auto report = [&](int cycles) {
            progress << cycles;
            rig.mark();
            if (how == "connect") {
                changes.push_back(controller.connectSerial(QStringLiteral("COM3"), 115200, 1));
            } else if (how == "disconnect and connect") {
                changes.push_back(controller.disconnect());
                changes.push_back(controller.connectSerial(QStringLiteral("COM3"), 115200, 1));
            } else {
                changes.push_back(disconnectThenSimulate(controller));
            }
        };
        QCOMPARE(failureOf(motion.alternatePositions(2, 0ms, report, 1, 1, -100, 100, 1)),
                 QString());
        // This drive's statusword says "operation enabled" whatever it is
        // told: the stop before the port closes cannot be confirmed, and
        // says so (a connection asked for meanwhile is then not opened, as
        // the user must hear of it first).
        for (QCoro::Task<void>& change : changes) {
            const QString failure = failureOf(std::move(change));
            QVERIFY2(failure.isEmpty() || failure.contains(QStringLiteral("may still be enabled")),
                     qPrintable(failure));
        }
        if (!controller.connected())
            await(controller.connectSerial(QStringLiteral("COM3"), 115200, 1));
        QVERIFY(controller.connected());
        QCOMPARE(progress, QList<int>{1});
        // The enabled drive is switched off before its port closes (with
        // disable voltage too, while it reports itself enabled); the run
        // writes nothing more, to either connection.
        QCOMPARE(rig.writes(),
                 carrier == Rig::drive
                     ? QStringList({"W604000=134", "W60FF00=0", "W231003=0", "W604000=0"})
                     : QStringList({"W604000=134", "W60FF00=0", "W231003=0"}));
    }
};

QTEST_GUILESS_MAIN(TestMotionControl)
#include "tst_motion_control.moc"
