#include "core/errors.h"
#include "drive/drive_controller.h"
#include "link/serial_transport.h"
#include "link/uart_client.h"
#include "support/await.h"
#include "support/catalog_builder.h"
#include "support/drive_emulator.h"
#include "support/fake_serial_line.h"
#include "support/pty_port.h"
#include "support/test_text.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <optional>

using namespace std::chrono_literals;

// Reaches the controller's private poll cycle, so a test can run cycles one
// at a time instead of waiting for the 250 ms timer.
struct DriveControllerProbe {
    static QCoro::Task<void> poll(DriveController& c) { return c._poll(); }
    static int timerInterval(const DriveController& c) { return c.m_pollTimer->interval(); }
};

namespace {

constexpr int kNode = 1;

QString catalog(bool withRevision = false) {
    CatalogBuilder c;
    c.object("servo", "604000", "Unsigned16", "RW")
        .object("servo", "604100", "Unsigned16", "R")
        .object("servo", "606000", "Integer8", "RW")
        .object("servo", "606100", "Integer8", "R")
        .object("servo", "606300", "Integer32", "R")
        .object("servo", "606C00", "Integer32", "R")
        .object("servo", "607800", "Integer16", "R")
        .object("servo", "603F00", "Unsigned16", "R")
        .object("servo", "60FF00", "Integer32", "RW", "Target velocity",
                "[rpm DEC] N*[64100320]/60")
        .object("servo", "641003", "Unsigned32", "RW")
        .object("servo", "2FF001", "Unsigned16", "RW")
        .object("servo", "20A800", "Unsigned16", "RW", "Din_Polarity")
        .object("servo", "20A000", "Unsigned16", "RW", "Din1_Function")
        .object("servo", "20A100", "Unsigned16", "RW", "Din2_Function")
        .object("servo", "100800", "Visible String", "R")
        .modes("servo", {"3"});
    if (withRevision)
        c.object("servo", "101803", "Unsigned32", "R", "Revision number");
    return c.text();
}

QString newestLog(const DriveController& c) {
    return c.logLines().first().mid(9);
}

// The objects the multi-step operations below touch, on the product whose
// EEPROM save is several writes (and on "servo", which a catalog must have).
QString operationsCatalog() {
    CatalogBuilder c;
    for (const char* product : {"servo", "wheel"}) {
        c.object(product, "604000", "Unsigned16", "RW")
            .object(product, "604100", "Unsigned16", "R")
            .object(product, "608300", "Unsigned32", "RW")
            .object(product, "608400", "Unsigned32", "RW")
            .object(product, "60FF00", "Integer32", "RW", "Target velocity",
                    "[rpm DEC] N*[64100320]/60")
            .object(product, "641003", "Unsigned32", "RW")
            .object(product, "20A800", "Unsigned16", "RW", "Din_Polarity")
            .object(product, "20A000", "Unsigned16", "RW", "Din1_Function");
    }
    for (int sub = 1; sub <= 7; ++sub)
        c.object("wheel", QStringLiteral("2FE50%1").arg(sub), "Unsigned8", "RW");
    return c.text();
}

// The multi-step operations that are no motion series, and the objects each
// one reads or writes.
QCoro::Task<void> runOperation(DriveController& c, QString operation) {
    // Named first: g++ 12 cannot build this list inside a coroutine's co_await.
    const QList<std::pair<QString, qint64>> batch{{QStringLiteral("608300"), 500},
                                                  {QStringLiteral("608400"), 600},
                                                  {QStringLiteral("60FF00"), 333}};
    if (operation == QLatin1String("parameter batch"))
        co_await c.writeParameters(batch);
    else if (operation == QLatin1String("EEPROM save"))
        co_await c.saveToEeprom();
    else if (operation == QLatin1String("converted write"))
        co_await c.writeConvertedParameter(*c.parameter("60FF00"), QStringLiteral("rpm"), 10);
    else
        co_await c.setIoLevel(1, true, true);
}

const QMap<QString, QStringList> kTouched{
    {"parameter batch", {"608300", "608400", "60FF00"}},
    {"EEPROM save", {"2FE501", "2FE502", "2FE503", "2FE504", "2FE505", "2FE506", "2FE507"}},
    {"converted write", {"641003", "60FF00"}},
    {"input polarity", {"20A800"}},
};

// What a drive on the pty has received since `from` (up to `to`): "R604100"
// for a read, "W608300=500" for a write.
QStringList framesOf(PtyDrivePeer& peer, int id, qsizetype from, qsizetype to = -1) {
    return peer.withDrive(id, [from, to](DriveEmulator& drive) {
        QStringList frames;
        const qsizetype end = to < 0 ? drive.requests().size() : to;
        for (qsizetype i = from; i < end; ++i) {
            const UartResponse& r = drive.requests().at(i);
            const QString key = DriveParameter::makeKey(r.index(), r.subIndex());
            frames << (r.command() == ZarnUartCodec::readCommand
                           ? QStringLiteral("R") + key
                           : QStringLiteral("W%1=%2").arg(key).arg(qint32(r.value())));
        }
        return frames;
    });
}

qsizetype frameCount(PtyDrivePeer& peer, int id) {
    return peer.withDrive(id, [](DriveEmulator& drive) { return drive.requests().size(); });
}

} // namespace

class DriveControllerSerialTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void aBadDriveIdOpensNothingAndClosesTheSimulator();
    void aPortThatCannotOpenIsLoggedAndStaysOffline();
    void openingLogsThePortAndStartsPolling();
    void whetherTheDriveAnswersDecidesTheConnection_data();
    void whetherTheDriveAnswersDecidesTheConnection();
    void theSoftwareVersionIsReadOnceConnected();
    void aCycleReadsStateThenWatchedKeysOnce();
    void statuswordBitTwoIsTheEnabledFlag_data();
    void statuswordBitTwoIsTheEnabledFlag();
    void faultsAreRecordedOncePerAppearance();
    void aTimedOutCycleAddsNoSampleAndKeepsValues();
    void aSilentDriveRecoversWithoutOverlappingCycles();
    void noiseBetweenFramesIsHarmless();
    void anAbortOnOneWatchedKeyIsNamedAndTheCycleGoesOn();
    void userReadsAndWritesGoOverTheLine();
    void failedLinkOperationsAreLogged();
    void aDriveFallingSilentEndsWhatWasRunning();
    void convertedWritesReReadTheirReferences();
    void aWrittenFactorIsReadBackBeforeValuesUseIt();
    void bitWritesOnTheSameObjectKeepEachOthersChange();
    void disconnectFailsTheWaitingReadAtOnce();
    void disconnectEndsWithThePollCycleUnderWay();
    void aDisconnectOutlivedByItsControllerTouchesNothing();
    void aPollAnswerAfterDisconnectChangesNothing_data();
    void aPollAnswerAfterDisconnectChangesNothing();
    void requestsQueuedBehindAnEndFindThePortClosed_data();
    void requestsQueuedBehindAnEndFindThePortClosed();

    // Through the real serial library, over a pseudo-terminal.
    void anOperationOvertakenByANewConnectionFailsAndSendsItNothing_data();
    void anOperationOvertakenByANewConnectionFailsAndSendsItNothing();

private:
    QCoro::Task<void> connect();
    // Requests then end only by an answer or the end of the connection.
    void answerWaitsForever();

    DriveController* c = nullptr;
    DriveEmulator* drive = nullptr;
    FakeSerialLine* line = nullptr; // owned by the client once connected
    QString m_ptySkip;
};

void DriveControllerSerialTest::initTestCase() {
    m_ptySkip = PtyPort::unavailableReason();
}

void DriveControllerSerialTest::init() {
    drive = new DriveEmulator(kNode);
    drive->setObject(0x6041, 0, 16, 0x0027);
    drive->setObject(0x6061, 0, 8, 3);
    drive->setObject(0x606C, 0, 32, -1500);
    drive->setObject(0x6063, 0, 32, 123456);
    drive->setObject(0x6078, 0, 16, -20);
    drive->setObject(0x603F, 0, 16, 0);
    drive->setObject(0x6040, 0, 16, 0);
    drive->setObject(0x60FF, 0, 32, 0);
    drive->setObject(0x6410, 3, 32, 131072);
    drive->setObject(0x20A8, 0, 16, 0);
    c = new DriveController;
    c->loadCatalog(catalog());
    c->setLinkFactory(
        [this] {
            auto fake = std::make_unique<FakeSerialLine>(drive);
            line = fake.get();
            return std::unique_ptr<SerialLink>(std::move(fake));
        },
        50ms);
}

void DriveControllerSerialTest::cleanup() {
    // The emulated drive reports itself enabled, so a disconnect tries to
    // switch it off first; a test that silenced it sees that fail.
    if (c && c->connected())
        failureOf(c->disconnect());
    delete c;
    delete drive;
    line = nullptr;
}

QCoro::Task<void> DriveControllerSerialTest::connect() {
    co_await c->connectSerial(QStringLiteral("COM3"), 115200, kNode);
}

void DriveControllerSerialTest::aBadDriveIdOpensNothingAndClosesTheSimulator() {
    c->connectSimulator();
    QCOMPARE(failureOf(c->connectSerial("COM3", 115200, 256)),
             QStringLiteral("Invalid argument (nodeId): 256"));
    QVERIFY(!c->connected());
    QVERIFY(!c->timerRunning());
    QVERIFY(!line); // no line was ever made
    QCOMPARE(newestLog(*c), QStringLiteral("Disconnected"));
}

void DriveControllerSerialTest::aPortThatCannotOpenIsLoggedAndStaysOffline() {
    c->setLinkFactory(
        [this] {
            auto fake = std::make_unique<FakeSerialLine>(drive);
            fake->failNextOpen(std::make_exception_ptr(SerialError(-1, "No such port")));
            line = fake.get();
            return std::unique_ptr<SerialLink>(std::move(fake));
        },
        50ms);
    QCOMPARE(failureOf(connect()), QStringLiteral("No such port"));
    QVERIFY(!c->connected());
    QVERIFY(!c->timerRunning());
    QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d Connection failed: No such port$")
                .match(c->logLines().first())
                .hasMatch());
}

void DriveControllerSerialTest::openingLogsThePortAndStartsPolling() {
    QSignalSpy changed(c, &DriveController::changed);
    await(connect());
    QVERIFY(c->connected() && !c->simulated() && !c->enabled());
    QVERIFY(c->timerRunning());
    QCOMPARE(DriveControllerProbe::timerInterval(*c), 250);
    QCOMPARE(newestLog(*c),
             QStringLiteral("Serial port opened: COM3, 115200 baud, ID 1 (drive answered)"));
    QCOMPARE(line->portName(), QStringLiteral("COM3"));
    QCOMPARE(line->baudRate(), 115200);
    // Connecting asks the drive once, to see that it answers, and writes nothing.
    QCOMPARE(drive->requests().size(), 1);
    QCOMPARE(drive->requests().first().command(), ZarnUartCodec::readCommand);
    QCOMPARE(changed.count(), 2); // connecting, connected
    // The timer really polls: wait for the first cycle's sample.
    QTRY_VERIFY_WITH_TIMEOUT(!c->samples().isEmpty(), 2000);
    // The product cannot change under a connected drive.
    const DriveValues values = c->values();
    QVERIFY_THROWS_EXCEPTION(StateError, c->selectProduct("wheel"));
    QCOMPARE(c->productKind(), QStringLiteral("servo"));
    QCOMPARE(c->values(), values);
    QVERIFY(c->connected());
}

void DriveControllerSerialTest::whetherTheDriveAnswersDecidesTheConnection_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("failure"); // empty: connected
    QTest::newRow("answers") << "none" << QString();
    // A refusal is an answer: the drive is there.
    QTest::newRow("aborts") << "abort 0x06020000" << QString();
    QTest::newRow("silent") << "silent"
                            << "No answer from the drive on COM3 at 115200 baud, ID 1. Check that "
                               "the port, the baud rate and the drive ID match the drive, and that "
                               "the cable is connected and the drive is powered.";
    // A frame from another node first: the drive's own answer still counts.
    QTest::newRow("another node only") << "foreign node" << QString();
}

void DriveControllerSerialTest::whetherTheDriveAnswersDecidesTheConnection() {
    QFETCH(QString, fault);
    QFETCH(QString, failure);
    drive->setFault(fault);
    QSignalSpy changed(c, &DriveController::changed);
    QCOMPARE(failureOf(connect()), failure);
    QCOMPARE(c->connected(), failure.isEmpty());
    QCOMPARE(c->timerRunning(), failure.isEmpty());
    QVERIFY(!c->connecting());
    QVERIFY(changed.count() >= 2); // connecting, then the outcome
    if (!failure.isEmpty()) {
        QCOMPARE(newestLog(*c), QStringLiteral("Connection failed: ") + failure);
        // The port was let go: a second try opens it again.
        drive->setFault("none");
        await(connect());
        QVERIFY(c->connected());
    }
    for (const UartResponse& request : drive->requests())
        QCOMPARE(request.command(), ZarnUartCodec::readCommand);
}

void DriveControllerSerialTest::theSoftwareVersionIsReadOnceConnected() {
    c->loadCatalog(catalog(true));
    drive->setObject(0x1018, 3, 32, 0x00020011);
    await(connect());
    QTRY_COMPARE(c->softwareVersion(), QStringLiteral("2.17"));
    await(c->disconnect());
    QVERIFY(c->softwareVersion().isEmpty());
}

void DriveControllerSerialTest::aCycleReadsStateThenWatchedKeysOnce() {
    await(connect());
    c->watch({"20a800", "604100", "100800", "123400"});
    const qsizetype connecting = drive->requests().size();
    await(DriveControllerProbe::poll(*c));
    QStringList read;
    for (const UartResponse& r : drive->requests().mid(connecting))
        read << DriveParameter::makeKey(r.index(), r.subIndex());
    // The statusword is not read twice; the text and unknown objects are skipped.
    QCOMPARE(read,
             QStringList({"604100", "606100", "606C00", "606300", "607800", "603F00", "20A800"}));
    QCOMPARE(c->actualVelocity(), -1500.0);
    QCOMPARE(c->actualPosition(), 123456.0);
    QCOMPARE(c->actualCurrent(), -20.0);
    QCOMPARE(c->mode(), 3);
    QCOMPARE(c->elapsed(), 0.25);
    QCOMPARE(c->samples().size(), 1);
    QCOMPARE(c->samples().last().values.value("606C00"), -1500);
}

void DriveControllerSerialTest::statuswordBitTwoIsTheEnabledFlag_data() {
    QTest::addColumn<int>("statusword");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("operation enabled") << 0x0027 << true;
    QTest::newRow("switch-on disabled") << 0x0040 << false;
    QTest::newRow("only bit 2") << 0x0004 << true;
}

void DriveControllerSerialTest::statuswordBitTwoIsTheEnabledFlag() {
    QFETCH(int, statusword);
    drive->setObject(0x6041, 0, 16, statusword);
    await(connect());
    await(DriveControllerProbe::poll(*c));
    QTEST(c->enabled(), "enabled");
}

void DriveControllerSerialTest::faultsAreRecordedOncePerAppearance() {
    await(connect());
    auto cycleWith = [&](int code) {
        drive->setObject(0x603F, 0, 16, code);
        await(DriveControllerProbe::poll(*c));
    };
    cycleWith(0x2310);
    cycleWith(0x2310);
    QCOMPARE(c->faultHistory(), QStringList{"0x2310"});
    QCOMPARE(newestLog(*c), QStringLiteral("Device fault: 0x2310"));
    cycleWith(0);
    QCOMPARE(c->faultCode(), 0);
    cycleWith(0x2310);
    cycleWith(0x10);
    QCOMPARE(c->faultHistory(), QStringList({"0x0010", "0x2310", "0x2310"}));
}

void DriveControllerSerialTest::aTimedOutCycleAddsNoSampleAndKeepsValues() {
    await(connect());
    await(DriveControllerProbe::poll(*c));
    const int lines = c->logLines().size();
    drive->setFault("silent");
    drive->setObject(0x606C, 0, 32, 999);
    await(DriveControllerProbe::poll(*c));
    QCOMPARE(c->elapsed(), 0.25);
    QCOMPARE(c->samples().size(), 1);
    QCOMPARE(c->actualVelocity(), -1500.0);
    // A failed poll's read is not logged; the drive falling silent is, once.
    QCOMPARE(c->logLines().size(), lines + 1);
    QCOMPARE(newestLog(*c), QStringLiteral("No response from the drive"));
    QVERIFY(c->noResponse());
    QVERIFY(c->connected());
    QVERIFY(!c->polling());
}

void DriveControllerSerialTest::aSilentDriveRecoversWithoutOverlappingCycles() {
    await(connect());
    const qsizetype connecting = drive->requests().size();
    drive->setFault("silent");
    // Ticks that come while a cycle waits are skipped, not queued.
    auto first = DriveControllerProbe::poll(*c);
    QVERIFY(c->polling());
    auto skipped = DriveControllerProbe::poll(*c);
    await(std::move(skipped));
    QVERIFY(c->polling());
    await(std::move(first));
    for (int i = 0; i < 3; ++i)
        await(DriveControllerProbe::poll(*c));
    QCOMPARE(c->samples().size(), 0);
    const qsizetype requestsWhileSilent = drive->requests().size() - connecting;
    QCOMPARE(requestsWhileSilent, 4); // each silent cycle sends its first read only
    drive->setFault("none");
    await(DriveControllerProbe::poll(*c));
    QCOMPARE(c->samples().size(), 1);
    QVERIFY(c->enabled());
    QVERIFY(c->responding());
    QCOMPARE(newestLog(*c), QStringLiteral("The drive answers again"));
}

void DriveControllerSerialTest::noiseBetweenFramesIsHarmless() {
    await(connect());
    drive->setFault("noise");
    await(DriveControllerProbe::poll(*c));
    drive->setFault("split 3");
    await(DriveControllerProbe::poll(*c));
    QCOMPARE(c->samples().size(), 2);
    QCOMPARE(c->actualPosition(), 123456.0);
}

void DriveControllerSerialTest::anAbortOnOneWatchedKeyIsNamedAndTheCycleGoesOn() {
    await(connect());
    // The drive does not have this object and answers with an abort.
    c->watch({"20A100"});
    drive->setObject(0x6063, 0, 32, 7);
    await(DriveControllerProbe::poll(*c));
    QCOMPARE(c->actualPosition(), 7.0);
    // The refused object is named with the drive's reason; the cycle
    // completes without it.
    QCOMPARE(c->refusal("20A100"), QStringLiteral("Bad state: Device SDO abort: 0x06020000"));
    QCOMPARE(c->samples().size(), 1);
    QCOMPARE(c->elapsed(), 0.25);
    QVERIFY(c->connected());
    QVERIFY(!c->polling());
    QCOMPARE(c->logLines().filter("Read 20A100 refused: ").size(), 1);
    // Refused again next cycle: said once.
    await(DriveControllerProbe::poll(*c));
    QCOMPARE(c->logLines().filter("Read 20A100 refused: ").size(), 1);
    // Once the drive has it, the mark goes.
    drive->setObject(0x20A1, 0, 16, 3);
    await(DriveControllerProbe::poll(*c));
    QVERIFY(!c->refusal("20A100"));
    // The link itself is fine: the user's own reads still work.
    QCOMPARE(await(c->readParameter(*c->parameter("604100"))), qint64(0x27));
}

void DriveControllerSerialTest::userReadsAndWritesGoOverTheLine() {
    await(connect());
    QCOMPARE(await(c->readParameter(*c->parameter("606C00"))), qint64(-1500));
    QCOMPARE(newestLog(*c), QStringLiteral("Read 606C00 = -1500"));
    await(c->writeParameter(*c->parameter("60FF00"), -300));
    QCOMPARE(qint32(drive->value(0x60FF, 0)), -300);
    QCOMPARE(c->targetVelocity(), -300.0);
    QCOMPARE(newestLog(*c), QStringLiteral("Write 60FF00 = -300"));
    // The drive reports operation enabled; disable clears the flag at once,
    // before any poll could, once the drive's statusword says it is off.
    drive->modelPowerStates();
    drive->takeControlword(0x000F);
    await(DriveControllerProbe::poll(*c));
    QVERIFY(c->enabled());
    await(c->disable());
    QCOMPARE(drive->value(0x6040, 0), 0x86u);
    QVERIFY(!c->enabled());
}

void DriveControllerSerialTest::failedLinkOperationsAreLogged() {
    await(connect());
    drive->setFault("abort 0x06090011");
    QCOMPARE(failureOf(c->writeParameter(*c->parameter("60FF00"), 1)),
             QStringLiteral("Bad state: Device SDO abort: 0x06090011"));
    QCOMPARE(newestLog(*c),
             QStringLiteral("Write 60FF00: Bad state: Device SDO abort: 0x06090011"));
    QVERIFY(!c->values().contains("60FF00"));
    // A request the drive leaves unanswered names what to check, not just
    // the object; the log keeps which request it was.
    drive->setFault("silent");
    const QString silent =
        QStringLiteral("No response from the drive on COM3 (115200 baud, ID 1): it has stopped "
                       "answering. Check the cable and the drive's power; the connection "
                       "recovers by itself when the drive answers again.");
    QCOMPARE(failureOf(c->readParameter(*c->parameter("604100"))), silent);
    QCOMPARE(newestLog(*c), QStringLiteral("Read 604100: ") + silent);
}

void DriveControllerSerialTest::aDriveFallingSilentEndsWhatWasRunning() {
    // A run must not carry on by itself when the drive answers again, any
    // more than after a lost link.
    await(connect());
    const DriveController::Binding started = c->binding();
    QSignalSpy stopped(c, &DriveController::stopped);
    drive->setFault("silent");
    QVERIFY(!failureOf(c->readParameter(*c->parameter("604100"))).isEmpty());
    QVERIFY(c->noResponse());
    QCOMPARE(stopped.count(), 1);
    QVERIFY(!c->isCurrent(started));
    // Only falling silent ends things, not every unanswered request after it.
    QVERIFY(!failureOf(c->readParameter(*c->parameter("604100"))).isEmpty());
    QCOMPARE(stopped.count(), 1);

    drive->setFault("none");
    await(DriveControllerProbe::poll(*c));
    QVERIFY(!c->noResponse());
    QCOMPARE(stopped.count(), 1);
    QVERIFY(c->isCurrent(c->binding()));
}

void DriveControllerSerialTest::convertedWritesReReadTheirReferences() {
    await(connect());
    await(c->readParameter(*c->parameter("641003")));
    drive->setObject(0x6410, 3, 32, 6000);
    const int before = drive->requests().size();
    QCOMPARE(await(c->writeConvertedParameter(*c->parameter("60FF00"), "rpm", 3)), qint64(300));
    QCOMPARE(drive->requests().size(), before + 2); // one read of the factor, one write
    QCOMPARE(drive->requests().at(before).index(), 0x6410);
    QCOMPARE(qint32(drive->value(0x60FF, 0)), 300);
}

void DriveControllerSerialTest::aWrittenFactorIsReadBackBeforeValuesUseIt() {
    // The drive acknowledges a new encoder resolution and keeps its own: a
    // velocity shown through the written value would be wrong by the ratio.
    CatalogBuilder withFactor;
    withFactor.object("servo", "604100", "Unsigned16", "R")
        .object("servo", "606C00", "Integer32", "R", "Actual velocity", "[DEC rpm] N*60/[64100320]")
        .object("servo", "641003", "Unsigned32", "RW")
        .modes("servo", {"3"});
    c->loadCatalog(withFactor.text());
    await(connect());
    QTRY_COMPARE(c->values().value("641003"), qint64(131072));
    drive->ignoreWrites(0x6410, 3);
    await(c->writeParameter(*c->parameter("641003"), 1000));
    QVERIFY(!c->values().contains("641003"));
    QTRY_COMPARE(c->values().value("641003", -1), qint64(131072));
}

void DriveControllerSerialTest::bitWritesOnTheSameObjectKeepEachOthersChange() {
    await(connect());
    auto one = c->setIoLevel(1, true, true);
    auto two = c->setIoLevel(2, true, true);
    await(std::move(one));
    await(std::move(two));
    QCOMPARE(drive->value(0x20A8, 0), 0x3u);
}

void DriveControllerSerialTest::answerWaitsForever() {
    c->setLinkFactory(
        [this] {
            auto fake = std::make_unique<FakeSerialLine>(drive);
            line = fake.get();
            return std::unique_ptr<SerialLink>(std::move(fake));
        },
        std::chrono::hours(1));
}

void DriveControllerSerialTest::disconnectFailsTheWaitingReadAtOnce() {
    answerWaitsForever();
    await(connect());
    drive->setFault("silent");
    auto waiting = c->readParameter(*c->parameter("604100"));
    await(c->disconnect());
    QCOMPARE(failureOf(std::move(waiting)), QStringLiteral("Bad state: Disconnected"));
    QVERIFY(!c->connected());
    QCOMPARE(c->actualVelocity(), 0.0);
}

void DriveControllerSerialTest::disconnectEndsWithThePollCycleUnderWay() {
    // A program may exit as soon as disconnect() returns: nothing of the
    // connection may still be suspended then, not even the poll cycle
    // waiting behind the user's read.
    answerWaitsForever();
    await(connect());
    drive->setFault("silent");
    auto reading = c->readParameter(*c->parameter("606300"));
    auto cycle = DriveControllerProbe::poll(*c);
    QVERIFY(c->polling());
    await(c->disconnect());
    QVERIFY(!c->polling());
    QVERIFY(cycle.isReady());
    QCOMPARE(failureOf(std::move(reading)), QStringLiteral("Bad state: Disconnected"));
}

void DriveControllerSerialTest::aDisconnectOutlivedByItsControllerTouchesNothing() {
    // The drive reports itself enabled, so the disconnect first waits on its
    // stop, which a silent drive never answers; meanwhile its owner goes
    // (a window closing) and the event loop runs on.
    answerWaitsForever();
    await(connect());
    QTRY_VERIFY(c->enabled());
    drive->setFault("silent");
    auto disconnecting = c->disconnect();
    QVERIFY(!disconnecting.isReady());
    delete std::exchange(c, nullptr);
    QTRY_VERIFY(disconnecting.isReady());
}

void DriveControllerSerialTest::aPollAnswerAfterDisconnectChangesNothing_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("key");
    QTest::newRow("statusword") << 1 << "604100";
    QTest::newRow("velocity") << 3 << "606C00";
    QTest::newRow("current") << 5 << "607800";
    QTest::newRow("error code, the cycle's last read") << 6 << "603F00";
}

void DriveControllerSerialTest::aPollAnswerAfterDisconnectChangesNothing() {
    // The drive's answer has been taken, but the cycle has not resumed yet
    // when the connection ends: what it brings must be dropped. The drive is
    // switched on but not enabled, so the disconnect has nothing to stop
    // first and ends the connection at once.
    QFETCH(int, answer);
    QFETCH(QString, key);
    drive->setObject(0x603F, 0, 16, 0x2310);
    drive->setObject(0x6041, 0, 16, 0x0023);
    await(connect());
    int answers = 0;
    std::optional<QCoro::Task<void>> disconnecting;
    QObject::connect(line, &SerialLink::incoming, c, [&] {
        if (++answers == answer)
            disconnecting.emplace(c->disconnect());
    });
    await(DriveControllerProbe::poll(*c));
    QVERIFY(disconnecting);
    await(std::move(*disconnecting));

    QVERIFY(!c->connected());
    QVERIFY(!c->values().contains(key));
    QVERIFY(!c->enabled());
    QCOMPARE(c->actualVelocity(), 0.0);
    QCOMPARE(c->actualCurrent(), 0.0);
    QVERIFY(c->faultHistory().isEmpty());
    QVERIFY(c->samples().isEmpty());
    QCOMPARE(c->elapsed(), 0.0);
    QCOMPARE(newestLog(*c), QStringLiteral("Disconnected"));
    QVERIFY(!c->polling());

    // The next connection polls as usual.
    await(connect());
    await(DriveControllerProbe::poll(*c));
    QCOMPARE(c->samples().size(), 1);
    QCOMPARE(c->values().value("604100"), 0x0023);
}

void DriveControllerSerialTest::requestsQueuedBehindAnEndFindThePortClosed_data() {
    QTest::addColumn<bool>("dispose");
    QTest::newRow("disconnect") << false;
    QTest::newRow("dispose") << true;
}

void DriveControllerSerialTest::requestsQueuedBehindAnEndFindThePortClosed() {
    QFETCH(bool, dispose);
    c->setLinkFactory([this] { return std::unique_ptr<SerialLink>(new FakeSerialLine(drive)); },
                      std::chrono::hours(1));
    await(connect());
    drive->setFault("silent");
    auto waiting = c->readParameter(*c->parameter("604100"));
    auto queuedRead = c->readParameter(*c->parameter("606C00"));
    auto queuedWrite = c->writeParameter(*c->parameter("60FF00"), 5);
    if (dispose)
        c->dispose();
    else
        await(c->disconnect());
    // Only the request on the wire is cut off; the ones behind it still run
    // and meet the closed port. A write is refused before that: it belonged
    // to the connection that ended.
    QCOMPARE(failureOf(std::move(waiting)), QStringLiteral("Bad state: Disconnected"));
    QCOMPARE(failureOf(std::move(queuedRead)), QStringLiteral("Bad state: Serial port is closed"));
    QCOMPARE(failureOf(std::move(queuedWrite)), QStringLiteral("Bad state: COM is not connected"));
    // With its queue run dry, the old client goes away.
    QTRY_VERIFY(c->findChildren<ZarnUartClient*>().isEmpty());
}

void DriveControllerSerialTest::anOperationOvertakenByANewConnectionFailsAndSendsItNothing_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("nextId");
    QTest::addColumn<bool>("enabled");
    // Another drive on the same line, or the same drive connected again;
    // the first drive either off, or enabled so that the old connection
    // first stops it (and the operation's next step comes while it does).
    for (const char* operation :
         {"parameter batch", "EEPROM save", "converted write", "input polarity"}) {
        for (const int nextId : {2, 1}) {
            for (const bool enabled : {false, true})
                QTest::addRow("%s, then %s, first drive %s", operation,
                              nextId == 1 ? "the same drive again" : "another drive",
                              enabled ? "enabled" : "off")
                    << QString::fromLatin1(operation) << nextId << enabled;
        }
    }
}

void DriveControllerSerialTest::anOperationOvertakenByANewConnectionFailsAndSendsItNothing() {
    // A second connection is asked for right after the operation's first
    // step was answered: the rest of it belonged to the first connection.
    // It must not reach the drive connected now, nor write to the first
    // drive after its stop, and it must not report success.
    if (!m_ptySkip.isEmpty())
        QSKIP(qPrintable(m_ptySkip));
    QFETCH(QString, operation);
    QFETCH(int, nextId);
    QFETCH(bool, enabled);

    PtyPort pty;
    PtyDrivePeer peer(pty.master(), QList<int>{1, 2}, 115200);
    std::optional<QCoro::Task<void>> replacing;
    qsizetype askedAt = -1;      // frames drive 1 had when the new connection was asked for
    qsizetype oldClosedAt = -1;  // frames drive 1 had when the old port had closed
    qsizetype nextClosedAt = -1; // the same for the drive connected next
    DriveController controller;
    controller.loadCatalog(operationsCatalog());
    controller.selectProduct(QStringLiteral("wheel"));
    for (const int id : {1, 2}) {
        peer.withDrive(id, [&](DriveEmulator& drive) {
            drive.holdObjects(controller.objects());
            drive.setObject(0x6410, 3, 32, 131072);
            drive.setObject(0x20A8, 0, 16, 0x00F0);
            // Its statusword follows the controlword, so that the old
            // connection's stop is seen to take.
            drive.modelPowerStates();
            if (id == 1 && enabled)
                drive.takeControlword(0x000F);
        });
    }
    await(controller.connectSerial(pty.portName(), 115200, 1));
    if (enabled)
        QTRY_VERIFY(controller.enabled()); // seen by a poll

    QObject::connect(&controller, &DriveController::logged, &controller, [&](const QString& line) {
        const QString text = line.mid(9);
        if (askedAt < 0 &&
            (text.startsWith(QLatin1String("Read ")) || text.startsWith(QLatin1String("Write ")))) {
            askedAt = frameCount(peer, 1);
            replacing.emplace(controller.connectSerial(pty.portName(), 115200, nextId));
        } else if (askedAt >= 0 && oldClosedAt < 0 && text == QLatin1String("Disconnected")) {
            oldClosedAt = frameCount(peer, 1);
            nextClosedAt = frameCount(peer, nextId);
        }
    });
    const QString failure = failureOf(runOperation(controller, operation));
    QVERIFY2(askedAt >= 0, "the operation took no step on the first connection");
    QVERIFY(replacing);
    await(std::move(*replacing));
    QVERIFY(controller.connected());
    QCOMPARE(controller.linkNodeId(), nextId);
    QVERIFY(oldClosedAt >= 0);
    // One more exchange on the new connection: the drive hears requests in
    // order, so whatever went out before has been received by now.
    await(controller.readParameter(*controller.parameter("604100")));

    QVERIFY2(!failure.isEmpty(), "the operation reported success");
    // While the old connection closed, the first drive heard the poll and
    // the stop of its enabled state, nothing of the operation.
    const QStringList closing = framesOf(peer, 1, askedAt, oldClosedAt);
    const QStringList stopWrites{"W604000=134", "W60FF00=0"};
    for (const QString& frame : closing)
        QVERIFY2(frame.startsWith(QLatin1Char('R')) || stopWrites.contains(frame),
                 qPrintable(frame + QStringLiteral(" while closing: ") + closing.join(' ')));
    QCOMPARE(closing.contains(QStringLiteral("W604000=134")), enabled);
    // The drive connected now heard its own connection's reads only.
    const QStringList heard = framesOf(peer, nextId, nextClosedAt);
    for (const QString& frame : heard)
        QVERIFY2(
            frame.startsWith(QLatin1Char('R')) && !kTouched.value(operation).contains(frame.mid(1)),
            qPrintable(frame + QStringLiteral(" reached the new connection: ") + heard.join(' ')));
    failureOf(controller.disconnect());
}

int main(int argc, char** argv) {
    PtyPort::preloadShim(argv);
    QCoreApplication app(argc, argv);
    DriveControllerSerialTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_drive_controller_serial.moc"
