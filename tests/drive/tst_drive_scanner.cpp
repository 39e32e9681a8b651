// The search for drives, on the in-process line and through the real serial
// library over a pseudo-terminal (see support/pty_port.h).

#include "core/errors.h"
#include "drive/drive_controller.h"
#include "drive/drive_scanner.h"
#include "support/await.h"
#include "support/catalog_builder.h"
#include "support/drive_emulator.h"
#include "support/fake_serial_line.h"
#include "support/pty_port.h"
#include "support/task_outcome.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr quint32 kDeviceType = 0x00020192;

// What the shipped catalogs have of a drive's identity: the two numbers over
// the link, the two strings not.
QString catalog(bool stringsOverTheLink = false) {
    const QString text = stringsOverTheLink ? "Unsigned32" : "Visible String";
    CatalogBuilder c;
    c.object("servo", "100000", "Unsigned32", "RO")
        .object("servo", "100800", text, "RO")
        .object("servo", "100A00", text, "RO")
        .object("servo", "101802", "Unsigned32", "RO")
        .object("servo", "101803", "Unsigned32", "RO")
        .object("servo", "604100", "Unsigned16", "R");
    return c.text();
}

// A drive as the search sees it: its device type and identity numbers.
void identify(DriveEmulator& drive, quint32 productCode) {
    drive.setObject(0x1000, 0, 32, kDeviceType);
    drive.setObject(0x1018, 2, 32, productCode);
    drive.setObject(0x1018, 3, 32, 0x00010002);
}

// A line that keeps everything the host wrote, for after the search has let
// it go.
class RecordingLine : public FakeSerialLine {
public:
    explicit RecordingLine(QList<QByteArray>* sent) : m_sent(sent) {}
    void write(const QByteArray& bytes) override {
        m_sent->append(bytes);
        FakeSerialLine::write(bytes);
    }

private:
    QList<QByteArray>* m_sent;
};

QString describe(const QList<FoundDrive>& drives) {
    QStringList parts;
    for (const FoundDrive& d : drives)
        parts << QStringLiteral("%1@%2").arg(d.id).arg(d.baudRate);
    return parts.join(QLatin1Char(' '));
}

} // namespace

class DriveScannerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void findsTheDriveAtItsIdAndBaud_data();
    void findsTheDriveAtItsIdAndBaud();
    void findsTwoDrivesAtTwoIdsOnOneLine();
    void aSilentLineFindsNobodyAndReportsEveryId();
    void aDriveThatAbortsIsStillThere_data();
    void aDriveThatAbortsIsStillThere();
    void anAnswerAfterItsWindowStillCounts();
    void theLinesOwnEchoIsNoDrive();
    void stringsAreReadWhereTheProductCarriesThem_data();
    void stringsAreReadWhereTheProductCarriesThem();
    void cancelEndsAtOnceAndKeepsWhatWasFound();
    void nonsenseRequestsAreRefusedBeforeTheLineIsOpened_data();
    void nonsenseRequestsAreRefusedBeforeTheLineIsOpened();
    void aLineThatFailsEndsTheSearch_data();
    void aLineThatFailsEndsTheSearch();
    void theWindowIsAFewWireTimesNotTheRequestTimeOut_data();
    void theWindowIsAFewWireTimesNotTheRequestTimeOut();

    void theRealLibraryFindsTheEmulatorAtItsIdAndBaud();
    void theRealLibraryFindsTwoEmulatedDrivesOnOneLine();

private:
    // A search over fake lines that carry the drives given, at `baud`
    // (0: at any rate).
    std::unique_ptr<DriveScanner> scannerOver(QList<DriveEmulator*> drives, int baud = 0);
    static DriveScanner::Request request(QList<int> bauds, int first, int last) {
        DriveScanner::Request r;
        r.portName = QStringLiteral("COM3");
        r.baudRates = std::move(bauds);
        r.firstId = first;
        r.lastId = last;
        r.replyDelay = 2ms;
        return r;
    }
    void skipWithoutPty();

    std::unique_ptr<DriveController> controller;
    QList<QByteArray> sent;
    // The latest line; the scanner owns it and lets it go at the end of each rate.
    QPointer<RecordingLine> line;
    int linesMade = 0;
    std::function<void(RecordingLine&)> prepareLine;
};

void DriveScannerTest::initTestCase() {
    qRegisterMetaType<FoundDrive>();
}

void DriveScannerTest::init() {
    controller = std::make_unique<DriveController>();
    controller->loadCatalog(catalog());
    sent.clear();
    line = nullptr;
    linesMade = 0;
    prepareLine = {};
}

void DriveScannerTest::cleanup() {
    // Whatever a test did, the search only read.
    for (const QByteArray& frame : std::as_const(sent)) {
        QCOMPARE(frame.size(), 10);
        QCOMPARE(ZarnUartCodec::decode(frame, quint8(frame.at(0))).command(),
                 ZarnUartCodec::readCommand);
    }
    controller.reset();
}

std::unique_ptr<DriveScanner> DriveScannerTest::scannerOver(QList<DriveEmulator*> drives,
                                                            int baud) {
    return std::make_unique<DriveScanner>(controller->access(), [this, drives, baud] {
        auto fake = std::make_unique<RecordingLine>(&sent);
        for (DriveEmulator* drive : drives)
            fake->addDrive(drive);
        fake->setFarEndBaudRate(baud);
        if (prepareLine)
            prepareLine(*fake);
        line = fake.get();
        ++linesMade;
        return std::unique_ptr<SerialLink>(std::move(fake));
    });
}

void DriveScannerTest::findsTheDriveAtItsIdAndBaud_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("firstId");

    QTest::newRow("first ID, first rate") << 1 << 9600 << 1;
    QTest::newRow("last ID, last rate") << 8 << 57600 << 1;
    QTest::newRow("in the middle") << 5 << 19200 << 1;
    // 0 is only asked when the range includes it.
    QTest::newRow("ID 0 in a range from 0") << 0 << 9600 << 0;
}

void DriveScannerTest::findsTheDriveAtItsIdAndBaud() {
    QFETCH(int, id);
    QFETCH(int, baud);
    QFETCH(int, firstId);

    DriveEmulator drive(id);
    identify(drive, 0x1234);
    auto scanner = scannerOver({&drive}, baud);
    QSignalSpy announced(scanner.get(), &DriveScanner::found);
    const QList<FoundDrive> found = await(scanner->scan(request({9600, 19200, 57600}, firstId, 8)));

    FoundDrive expected;
    expected.id = id;
    expected.baudRate = baud;
    expected.deviceType = kDeviceType;
    expected.productCode = 0x1234;
    expected.revision = 0x00010002;
    // The shipped catalogs carry the name and version as text, which the
    // 10-byte frame cannot: they stay unknown and are never asked for.
    QCOMPARE(describe(found), describe({expected}));
    QCOMPARE(found.first(), expected);
    QCOMPARE(announced.count(), 1);
    QCOMPARE(announced.first().first().value<FoundDrive>(), expected);
    for (const UartResponse& r : drive.requests())
        QVERIFY2(r.index() != 0x1008 && r.index() != 0x100A, "a string was asked for");
    QCOMPARE(linesMade, 3); // one opening per rate
    QVERIFY(!line);         // let go
    QVERIFY(!scanner->running());
}

void DriveScannerTest::findsTwoDrivesAtTwoIdsOnOneLine() {
    DriveEmulator first(3);
    DriveEmulator second(7);
    identify(first, 0x1111);
    identify(second, 0x2222);
    auto scanner = scannerOver({&first, &second});
    const QList<FoundDrive> found = await(scanner->scan(request({115200}, 1, 255)));

    QCOMPARE(describe(found), QStringLiteral("3@115200 7@115200"));
    QCOMPARE(found.at(0).productCode, 0x1111u);
    QCOMPARE(found.at(1).productCode, 0x2222u);
    // Each was asked its device type once, and what it is once found.
    QCOMPARE(first.requests().size(), 3);
    QCOMPARE(second.requests().size(), 3);
}

void DriveScannerTest::aSilentLineFindsNobodyAndReportsEveryId() {
    DriveEmulator silent(4);
    identify(silent, 1);
    silent.setFault(QStringLiteral("silent"));
    auto scanner = scannerOver({&silent});
    QSignalSpy progress(scanner.get(), &DriveScanner::progress);
    const QList<FoundDrive> found = await(scanner->scan(request({9600, 115200}, 1, 10)));

    QVERIFY(found.isEmpty());
    QVERIFY(!scanner->cancelled());
    QCOMPARE(silent.requests().size(), 2); // asked once at each rate
    QCOMPARE(sent.size(), 20);
    // A report before the first ID and after each one, counting up to the total.
    QCOMPARE(progress.count(), 21);
    for (int i = 0; i < progress.count(); ++i) {
        QCOMPARE(progress.at(i).at(0).toInt(), i);
        QCOMPARE(progress.at(i).at(1).toInt(), 20);
    }
    QCOMPARE(progress.at(10).at(2).toInt(), 9600);
    QCOMPARE(progress.at(11).at(2).toInt(), 115200);
}

void DriveScannerTest::aDriveThatAbortsIsStillThere_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("hasDeviceType");
    QTest::addColumn<quint32>("abortCode");

    QTest::newRow("aborts every read") << "abort 0x08000020" << true << 0x08000020u;
    QTest::newRow("has no device type") << "none" << false << DriveEmulator::noSuchObject;
}

void DriveScannerTest::aDriveThatAbortsIsStillThere() {
    QFETCH(QString, fault);
    QFETCH(bool, hasDeviceType);
    QFETCH(quint32, abortCode);

    DriveEmulator drive(2);
    if (hasDeviceType)
        identify(drive, 0x55);
    drive.setFault(fault);
    auto scanner = scannerOver({&drive});
    const QList<FoundDrive> found = await(scanner->scan(request({115200}, 1, 4)));

    QCOMPARE(describe(found), QStringLiteral("2@115200"));
    QCOMPARE(found.first().abortCode, abortCode);
    QCOMPARE(found.first().deviceType, std::nullopt);
    // Refused reads leave what they would have told unknown, never 0.
    QCOMPARE(found.first().productCode, std::nullopt);
    QCOMPARE(found.first().revision, std::nullopt);
}

void DriveScannerTest::anAnswerAfterItsWindowStillCounts() {
    // The drive at 4 answers so late that its window has closed: the answer
    // arrives while ID 6 is being asked.
    DriveEmulator other(9);
    identify(other, 0x99);
    auto scanner = scannerOver({&other});
    connect(scanner.get(), &DriveScanner::progress, this, [this](int done) {
        if (done == 5)
            line->send(
                ZarnUartCodec::_frame(4, ZarnUartCodec::read32Command, 0x1000, 0, kDeviceType));
    });
    const QList<FoundDrive> found = await(scanner->scan(request({115200}, 1, 10)));

    QCOMPARE(describe(found), QStringLiteral("4@115200 9@115200"));
    QCOMPARE(found.first().deviceType, kDeviceType);
    // Asked what it is like any other drive; this one no longer answers.
    QCOMPARE(found.first().productCode, std::nullopt);
}

void DriveScannerTest::theLinesOwnEchoIsNoDrive() {
    DriveEmulator drive(6);
    identify(drive, 0x66);
    prepareLine = [](RecordingLine& l) { l.setEcho(true); };
    auto scanner = scannerOver({&drive});
    const QList<FoundDrive> found = await(scanner->scan(request({115200}, 1, 8)));
    QCOMPARE(describe(found), QStringLiteral("6@115200"));
}

void DriveScannerTest::stringsAreReadWhereTheProductCarriesThem_data() {
    QTest::addColumn<quint32>("name");
    QTest::addColumn<QString>("nameText");
    QTest::addColumn<quint32>("version");
    QTest::addColumn<QString>("versionText");

    QTest::newRow("four characters") << 0x3030314Du << "M100" << 0x00332E31u << "1.3";
    QTest::newRow("not text") << 0x00000000u << "0x00000000" << 0x0001FF41u << "0x0001FF41";
}

void DriveScannerTest::stringsAreReadWhereTheProductCarriesThem() {
    QFETCH(quint32, name);
    QFETCH(QString, nameText);
    QFETCH(quint32, version);
    QFETCH(QString, versionText);

    controller->loadCatalog(catalog(true));
    DriveEmulator drive(1);
    identify(drive, 7);
    drive.setObject(0x1008, 0, 32, name);
    drive.setObject(0x100A, 0, 32, version);
    auto scanner = scannerOver({&drive});
    const QList<FoundDrive> found = await(scanner->scan(request({115200}, 1, 1)));

    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().deviceName, nameText);
    QCOMPARE(found.first().softwareVersion, versionText);
}

void DriveScannerTest::cancelEndsAtOnceAndKeepsWhatWasFound() {
    DriveEmulator drive(1);
    identify(drive, 0x11);
    auto scanner = scannerOver({&drive});
    DriveScanner::Request r = request({9600, 115200}, 1, 255);
    // Were the window of ID 2 waited out, await() would give up long before.
    r.replyDelay = 60s;
    int announced = 0;
    // Cancelled once the search waits for ID 2.
    connect(scanner.get(), &DriveScanner::found, this, [&] {
        ++announced;
        QTimer::singleShot(0, scanner.get(), [&scanner] { scanner->cancel(); });
    });
    const QList<FoundDrive> found = await(scanner->scan(r), 10s);

    QVERIFY(scanner->cancelled());
    QVERIFY(!scanner->running());
    QCOMPARE(describe(found), QStringLiteral("1@9600"));
    QCOMPARE(announced, 1);
    // The read of ID 2 was the last thing sent, and the line is closed.
    QCOMPARE(ZarnUartCodec::decode(sent.last(), quint8(sent.last().at(0))).index(), 0x1000);
    QCOMPARE(quint8(sent.last().at(0)), quint8(2));
    QCOMPARE(linesMade, 1);
    QVERIFY(!line); // let go
}

void DriveScannerTest::nonsenseRequestsAreRefusedBeforeTheLineIsOpened_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QString>("message");

    const QString ids = "Invalid argument(s): Drive IDs must lie in 0-255, first to last: ";
    QTest::newRow("first above last") << 9 << 3 << 9600 << ids + "9-3";
    QTest::newRow("above 255") << 250 << 256 << 9600 << ids + "250-256";
    QTest::newRow("below 0") << -1 << 5 << 9600 << ids + "-1-5";
    QTest::newRow("no baud rate") << 1 << 5 << 0 << "Invalid argument (baudRate): 0";
}

void DriveScannerTest::nonsenseRequestsAreRefusedBeforeTheLineIsOpened() {
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, baud);
    QFETCH(QString, message);

    auto scanner = scannerOver({});
    const TaskOutcome<QList<FoundDrive>> outcome =
        settle(scanner->scan(request({baud}, first, last)));
    QVERIFY(outcome.failedWith<InvalidArgumentError>());
    QCOMPARE(errorText(outcome.error), message);
    QCOMPARE(linesMade, 0);
    QVERIFY(!scanner->running());
}

void DriveScannerTest::aLineThatFailsEndsTheSearch_data() {
    QTest::addColumn<bool>("whenOpening");
    QTest::newRow("the port cannot be opened") << true;
    QTest::newRow("the port fails while receiving") << false;
}

void DriveScannerTest::aLineThatFailsEndsTheSearch() {
    QFETCH(bool, whenOpening);

    prepareLine = [whenOpening](RecordingLine& l) {
        if (whenOpening)
            l.failNextOpen(std::make_exception_ptr(SerialError(-1, "No such port")));
    };
    auto scanner = scannerOver({});
    if (!whenOpening) {
        connect(scanner.get(), &DriveScanner::progress, this, [this](int done) {
            if (done == 2)
                line->failReceive(5, QStringLiteral("Input/output error"));
        });
    }
    const TaskOutcome<QList<FoundDrive>> outcome =
        settle(scanner->scan(request({9600, 115200}, 1, 20)));
    QVERIFY(outcome.failedWith<SerialError>());
    QCOMPARE(outcome.message(),
             whenOpening ? QStringLiteral("No such port") : QStringLiteral("Input/output error"));
    QCOMPARE(linesMade, 1); // the next rate is not tried
    QVERIFY(!line);         // let go
    QVERIFY(!scanner->running());
}

void DriveScannerTest::theWindowIsAFewWireTimesNotTheRequestTimeOut_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("windowMs");

    // A request and an answer are 200 bits: 41.7 ms at 4800 baud, twice that
    // rounded up, and the 20 ms reply delay.
    QTest::newRow("4800") << 4800 << 84 + 20;
    QTest::newRow("115200") << 115200 << 4 + 20;
    QTest::newRow("1000000") << 1000000 << 1 + 20;
}

void DriveScannerTest::theWindowIsAFewWireTimesNotTheRequestTimeOut() {
    QFETCH(int, baud);
    QFETCH(int, windowMs);
    QCOMPARE(DriveScanner::answerWindow(baud, DriveScanner::defaultReplyDelay).count(), windowMs);
}

void DriveScannerTest::skipWithoutPty() {
    if (const QString reason = PtyPort::unavailableReason(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
}

void DriveScannerTest::theRealLibraryFindsTheEmulatorAtItsIdAndBaud() {
    skipWithoutPty();
    PtyPort pty;
    PtyDrivePeer peer(pty.master(), 5);
    peer.withDrive([](DriveEmulator& d) { identify(d, 0x5005); });
    // 14400 is a rate without a B constant of its own: the library sets it
    // as a number, and the drive hears nothing at it.
    peer.listenOnlyAt(57600);

    DriveScanner scanner(controller->access());
    DriveScanner::Request r = request({14400, 57600, 1000000}, 1, 8);
    r.portName = pty.portName();
    r.replyDelay = 50ms; // the drive's thread may be slow to get the processor
    const QList<FoundDrive> found = await(scanner.scan(r));

    QCOMPARE(describe(found), QStringLiteral("5@57600"));
    QCOMPARE(found.first().productCode, 0x5005u);
    const QList<UartResponse> requests =
        peer.withDrive([](DriveEmulator& d) { return d.requests(); });
    QCOMPARE(requests.size(), 3); // heard only at its own rate
    for (const UartResponse& request : requests)
        QCOMPARE(request.command(), ZarnUartCodec::readCommand);
}

void DriveScannerTest::theRealLibraryFindsTwoEmulatedDrivesOnOneLine() {
    skipWithoutPty();
    PtyPort pty;
    PtyDrivePeer peer(pty.master(), QList<int>{3, 6}, 115200);
    peer.withDrive(3, [](DriveEmulator& d) { identify(d, 0x3333); });
    peer.withDrive(6, [](DriveEmulator& d) { identify(d, 0x6666); });

    DriveScanner scanner(controller->access());
    DriveScanner::Request r = request({115200}, 1, 8);
    r.portName = pty.portName();
    r.replyDelay = 50ms;
    const QList<FoundDrive> found = await(scanner.scan(r));

    QCOMPARE(describe(found), QStringLiteral("3@115200 6@115200"));
    QCOMPARE(found.at(0).productCode, 0x3333u);
    QCOMPARE(found.at(1).productCode, 0x6666u);
    for (const int id : {3, 6}) {
        const QList<UartResponse> requests =
            peer.withDrive(id, [](DriveEmulator& d) { return d.requests(); });
        QCOMPARE(requests.size(), 3);
        for (const UartResponse& request : requests)
            QCOMPARE(request.command(), ZarnUartCodec::readCommand);
    }
}

int main(int argc, char** argv) {
    PtyPort::preloadShim(argv);
    QCoreApplication app(argc, argv);
    DriveScannerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_drive_scanner.moc"
