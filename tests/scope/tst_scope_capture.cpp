// The fast waveform capture on a drive, through the real serial library on a
// pseudo-terminal that behaves like a 115200 baud line, to an emulated
// drive: what it gathers, how fast, what the controller's own poll still
// does meanwhile, and how it ends when the drive or the connection goes.
#include "drive/drive_controller.h"
#include "scope/scope_capture.h"
#include "support/await.h"
#include "support/catalog_builder.h"
#include "support/pty_port.h"
#include "support/test_text.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

constexpr int kNode = 1;
constexpr int kBaud = 115200;
// One exchange is a 10-byte request and a 10-byte answer, 10 bits a byte.
constexpr double kBitsPerRead = 2 * 10 * 10.0;

// Objects the capture reads, with the raw values the drive holds: a signed
// 32-bit, a large one, a signed 16-bit and an unsigned 32-bit one beyond the
// signed range, so that every width and sign comes back as it was.
struct Held {
    int index;
    int bitWidth;
    qint64 value;
};
const Held kVelocity{0x606C, 32, -1500};
const Held kPosition{0x6063, 32, 123456789};
const Held kCurrent{0x6078, 16, -20};
const Held kSource{0x2000, 32, 3000000000};

QString keyOf(const Held& object) {
    return DriveParameter::makeKey(object.index, 0);
}

QString catalog() {
    CatalogBuilder c;
    c.object("servo", "604000", "Unsigned16", "RW")
        .object("servo", "604100", "Unsigned16", "R")
        .object("servo", "606100", "Integer8", "R")
        .object("servo", "606300", "Integer32", "R")
        .object("servo", "606C00", "Integer32", "R")
        .object("servo", "607800", "Integer16", "R")
        .object("servo", "603F00", "Unsigned16", "R")
        .object("servo", "200000", "Unsigned32", "RW")
        .object("servo", "2FFF00", "Unsigned16", "W")
        .modes("servo", {"3"});
    return c.text();
}

// Statuswords without the enabled bit: a disconnect then closes the port
// without switching the drive off first, so the line carries only reads.
constexpr int kSwitchOnDisabled = 0x0040;
constexpr int kReadyToSwitchOn = 0x0021;

using Keys = std::array<QString, WaveData::kChannels>;

} // namespace

class ScopeCaptureTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startIsRefused_data();
    void startIsRefused();
    void freeRunGathersTheDrivesValues_data();
    void freeRunGathersTheDrivesValues();
    void theLiveStateKeepsMovingDuringALongCapture();
    void aTriggerFramesAChangeOnTheLine_data();
    void aTriggerFramesAChangeOnTheLine();
    void anAlarmFramesTheSamplesAroundIt();
    void aFailingDriveEndsTheCaptureWithTheReason_data();
    void aFailingDriveEndsTheCaptureWithTheReason();
    void aDisconnectEndsTheCaptureQuietly();

private:
    CaptureSettings settings(const Keys& keys, int count, double interval = 0) const;
    // Reads of the object the drive has received from request `from` on.
    qsizetype readsOf(const QString& key, qsizetype from = 0);
    qsizetype requestCount();
    // Starts a capture that runs until stopped and waits for its first samples.
    void startLongCapture();

    QString m_skip;
    std::unique_ptr<PtyPort> m_pty;
    std::unique_ptr<PtyDrivePeer> m_peer;
    std::unique_ptr<DriveController> m_controller;
    std::unique_ptr<ScopeCapture> m_capture;
};

#define SKIP_WITHOUT_PTY                                                                           \
    if (!m_skip.isEmpty())                                                                         \
    QSKIP(qPrintable(m_skip))

void ScopeCaptureTest::initTestCase() {
    m_skip = PtyPort::unavailableReason();
}

void ScopeCaptureTest::init() {
    if (!m_skip.isEmpty())
        return;
    m_pty = std::make_unique<PtyPort>();
    m_peer = std::make_unique<PtyDrivePeer>(m_pty->master(), kNode, kBaud);
    m_controller = std::make_unique<DriveController>();
    m_controller->loadCatalog(catalog());
    const QList<DriveParameter> objects = m_controller->objects();
    m_peer->withDrive([&objects](DriveEmulator& drive) {
        drive.holdObjects(objects);
        drive.setObject(0x6041, 0, 16, kSwitchOnDisabled);
        drive.setObject(0x6061, 0, 8, 3);
        for (const Held& held : {kVelocity, kPosition, kCurrent, kSource})
            drive.setObject(held.index, 0, held.bitWidth, held.value);
    });
    await(m_controller->connectSerial(m_pty->portName(), kBaud, kNode));
    m_capture = std::make_unique<ScopeCapture>(*m_controller);
}

void ScopeCaptureTest::cleanup() {
    m_capture.reset();
    if (m_controller && m_controller->connected())
        failureOf(m_controller->disconnect());
    m_controller.reset();
    m_peer.reset();
    m_pty.reset();
}

CaptureSettings ScopeCaptureTest::settings(const Keys& keys, int count, double interval) const {
    CaptureSettings s;
    s.keys = keys;
    s.trigger.mode = TriggerMode::freeRun;
    s.trigger.count = count;
    s.interval = interval;
    return s;
}

qsizetype ScopeCaptureTest::readsOf(const QString& key, qsizetype from) {
    return m_peer->withDrive([&key, from](DriveEmulator& drive) {
        qsizetype reads = 0;
        for (qsizetype i = from; i < drive.requests().size(); ++i) {
            const UartResponse& r = drive.requests().at(i);
            if (r.command() == ZarnUartCodec::readCommand &&
                DriveParameter::makeKey(r.index(), r.subIndex()) == key)
                ++reads;
        }
        return reads;
    });
}

qsizetype ScopeCaptureTest::requestCount() {
    return m_peer->withDrive([](DriveEmulator& drive) { return drive.requests().size(); });
}

void ScopeCaptureTest::startLongCapture() {
    m_capture->start(
        settings({keyOf(kVelocity), keyOf(kPosition), keyOf(kCurrent), keyOf(kSource)}, 100000));
    QTRY_VERIFY_WITH_TIMEOUT(m_capture->received() >= 10, 10000);
}

void ScopeCaptureTest::startIsRefused_data() {
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("message");
    QTest::newRow("no connection") << false << keyOf(kSource) << "Bad state: COM is not connected";
    QTest::newRow("an object the product lacks") << true << "123400"
                                                 << "Bad state: servo: unsupported object 123400";
    QTest::newRow("an object that cannot be read") << true << "2FFF00"
                                                   << "Bad state: servo: 2FFF00 is not readable";
}

void ScopeCaptureTest::startIsRefused() {
    SKIP_WITHOUT_PTY;
    QFETCH(bool, connected);
    QFETCH(QString, channel);
    QFETCH(QString, message);
    if (!connected)
        await(m_controller->disconnect());
    const qsizetype mark = requestCount();
    QCOMPARE(failureOf([&] {
                 m_capture->start(
                     settings({keyOf(kVelocity), channel, keyOf(kCurrent), keyOf(kSource)}, 10));
             }),
             message);
    QVERIFY(!m_capture->running());
    QTest::qWait(50);
    QCOMPARE(m_capture->received(), 0);
    // Nothing of the refused capture reached the drive.
    QCOMPARE(readsOf(keyOf(kSource), mark), 0);
}

void ScopeCaptureTest::freeRunGathersTheDrivesValues_data() {
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("interval");
    const QString v = keyOf(kVelocity), p = keyOf(kPosition), c = keyOf(kCurrent),
                  s = keyOf(kSource);
    QTest::newRow("four objects") << Keys{v, p, c, s} << 200 << 0.0;
    // The object is read once a sample, not once per channel.
    QTest::newRow("one object on two channels") << Keys{v, s, v.toLower(), c} << 200 << 0.0;
    QTest::newRow("every 50 ms") << Keys{v, p, c, s} << 20 << 0.05;
}

void ScopeCaptureTest::freeRunGathersTheDrivesValues() {
    SKIP_WITHOUT_PTY;
    QFETCH(Keys, keys);
    QFETCH(int, count);
    QFETCH(double, interval);
    const QHash<QString, qint64> held{{keyOf(kVelocity), kVelocity.value},
                                      {keyOf(kPosition), kPosition.value},
                                      {keyOf(kCurrent), kCurrent.value},
                                      {keyOf(kSource), kSource.value}};
    QStringList distinct;
    for (const QString& key : keys) {
        if (!distinct.contains(key.toUpper()))
            distinct.append(key.toUpper());
    }

    // A poll cycle that began before the capture would still read the state
    // objects among the channels; start between cycles.
    QTRY_VERIFY(!m_controller->polling());
    const qsizetype mark = requestCount();
    QHash<QString, qsizetype> readsAtEnd;
    connect(m_capture.get(), &ScopeCapture::finished, this, [&] {
        for (const QString& key : std::as_const(distinct))
            readsAtEnd.insert(key, readsOf(key, mark));
    });
    QSignalSpy finished(m_capture.get(), &ScopeCapture::finished);
    m_capture->start(settings(keys, count, interval));
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.count(), 1);
    QVERIFY(!m_capture->running());
    QCOMPARE(m_capture->failure(), QString());

    QCOMPARE(m_capture->received(), count);
    const WaveData& frame = m_capture->acquisition().frame();
    QCOMPARE(frame.size(), count);
    for (qsizetype i = 1; i < frame.size(); ++i)
        QVERIFY2(frame.times[size_t(i)] > frame.times[size_t(i - 1)],
                 qPrintable(QString::number(i)));
    for (int channel = 0; channel < WaveData::kChannels; ++channel) {
        const double expected = double(held.value(keys[size_t(channel)].toUpper()));
        for (const double value : frame.channel(channel))
            QCOMPARE(value, expected);
    }
    // Each object once a sample: the channel shown twice is not read twice,
    // and the poll leaves the state objects among the channels to the capture.
    for (const QString& key : std::as_const(distinct))
        QCOMPARE(readsAtEnd.value(key), count);
    // What the capture read is the live value, as a poll's reading would be.
    QCOMPARE(m_controller->values().value(keyOf(kSource), -1), kSource.value);

    // The line cannot carry more than one exchange per 200 bit times, and
    // samples asked for at an interval begin at least that far apart (less
    // the millisecond the wait rounds away); the first sample's time can
    // fall anywhere before the second begins, so only N - 2 spacings count.
    double limit = kBaud / (kBitsPerRead * double(distinct.size()));
    if (interval > 0)
        limit = std::min(limit, double(count - 1) / (double(count - 2) * (interval - 0.001)));
    const double rate = m_capture->achievedRate();
    QVERIFY2(rate > 0 && rate <= limit * 1.001,
             qPrintable(QStringLiteral("%1 samples/s, limit %2").arg(rate).arg(limit)));
}

void ScopeCaptureTest::theLiveStateKeepsMovingDuringALongCapture() {
    SKIP_WITHOUT_PTY;
    QTRY_VERIFY(!m_controller->polling());
    const qsizetype mark = requestCount();
    QElapsedTimer clock;
    clock.start();
    startLongCapture();

    // The statusword is not a channel: the poll, at its lower rate, reads it.
    m_peer->withDrive(
        [](DriveEmulator& drive) { drive.setObject(0x6041, 0, 16, kReadyToSwitchOn); });
    QTRY_COMPARE_WITH_TIMEOUT(m_controller->values().value(QStringLiteral("604100")),
                              kReadyToSwitchOn, 10000);
    // The actual velocity is a channel, which the poll leaves out: the
    // capture's own readings keep it live.
    m_peer->withDrive([](DriveEmulator& drive) { drive.setObject(0x606C, 0, 32, 2500); });
    QTRY_COMPARE_WITH_TIMEOUT(m_controller->actualVelocity(), 2500.0, 5000);

    // Long enough for the poll's rate to show.
    if (clock.elapsed() < 3000)
        QTest::qWait(int(3000 - clock.elapsed()));
    const qsizetype statusReads = readsOf(QStringLiteral("604100"), mark);
    const double seconds = double(clock.elapsed()) / 1000;
    QVERIFY(m_capture->running());
    QVERIFY(m_controller->connected());
    // Every kCapturePollDivider-th tick of the 250 ms timer, which a coarse
    // timer may fire up to 5 % early; the first tick polls.
    const double mostCycles = seconds / (0.25 * 0.95 * DriveController::kCapturePollDivider) + 2;
    QVERIFY2(
        statusReads >= 1 && double(statusReads) <= mostCycles,
        qPrintable(QStringLiteral("%1 statusword reads in %2 s").arg(statusReads).arg(seconds)));
    m_capture->stop();
}

void ScopeCaptureTest::aTriggerFramesAChangeOnTheLine_data() {
    QTest::addColumn<TriggerMode>("mode");
    QTest::addColumn<bool>("runsOn");
    QTest::newRow("single") << TriggerMode::single << false;
    QTest::newRow("normal") << TriggerMode::normal << true;
}

void ScopeCaptureTest::aTriggerFramesAChangeOnTheLine() {
    SKIP_WITHOUT_PTY;
    QFETCH(TriggerMode, mode);
    QFETCH(bool, runsOn);
    constexpr int kPretrigger = 20;
    constexpr int kCount = 60;
    m_peer->withDrive([](DriveEmulator& drive) { drive.setObject(kSource.index, 0, 32, 0); });
    CaptureSettings s =
        settings({keyOf(kSource), keyOf(kVelocity), keyOf(kPosition), keyOf(kCurrent)}, kCount);
    s.trigger.mode = mode;
    s.trigger.source = 0;
    s.trigger.edge = TriggerEdge::rising;
    s.trigger.level = 50;
    s.trigger.pretrigger = kPretrigger;
    QSignalSpy finished(m_capture.get(), &ScopeCapture::finished);
    m_capture->start(s);
    QTRY_VERIFY_WITH_TIMEOUT(m_capture->received() > kPretrigger, 10000);
    QVERIFY(m_capture->acquisition().ready());
    QCOMPARE(m_capture->acquisition().frames(), 0);

    m_peer->withDrive([](DriveEmulator& drive) { drive.setObject(kSource.index, 0, 32, 100); });
    QTRY_COMPARE_WITH_TIMEOUT(m_capture->acquisition().frames(), 1, 10000);
    // A single frame ends the capture; normal mode arms again for the next.
    QCOMPARE(m_capture->running(), runsOn);
    QCOMPARE(finished.count(), runsOn ? 0 : 1);
    QCOMPARE(m_capture->failure(), QString());

    const WaveData& frame = m_capture->acquisition().frame();
    QCOMPARE(frame.size(), kCount);
    QCOMPARE(m_capture->acquisition().triggerIndex(), std::optional<qsizetype>(kPretrigger));
    const std::span<const double> source = frame.channel(0);
    for (qsizetype i = 0; i < kCount; ++i)
        QCOMPARE(source[size_t(i)], i < kPretrigger ? 0.0 : 100.0);
    m_capture->stop();
}

void ScopeCaptureTest::anAlarmFramesTheSamplesAroundIt() {
    SKIP_WITHOUT_PTY;
    constexpr int kPretrigger = 10;
    constexpr int kCount = 30;
    m_peer->withDrive([](DriveEmulator& drive) { drive.setObject(0x603F, 0, 16, 0); });
    CaptureSettings s =
        settings({keyOf(kVelocity), keyOf(kPosition), keyOf(kCurrent), keyOf(kSource)}, kCount);
    // As the monitor asks for it: a single frame that only the alarm fires.
    s.trigger.mode = TriggerMode::single;
    s.trigger.source = -1;
    s.trigger.pretrigger = kPretrigger;
    s.onAlarm = true;
    QSignalSpy finished(m_capture.get(), &ScopeCapture::finished);
    m_capture->start(s);
    // A rolling buffer, longer than the frame, waits for the alarm.
    QTRY_VERIFY_WITH_TIMEOUT(m_capture->received() > kCount + kPretrigger, 10000);
    QCOMPARE(m_capture->acquisition().state(), AcquisitionState::armed);
    QCOMPARE(m_capture->alarmCode(), 0);

    m_peer->withDrive([](DriveEmulator& drive) { drive.setObject(0x603F, 0, 16, 0x7500); });
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.count(), 1);
    QVERIFY(!m_capture->running());
    QCOMPARE(m_capture->failure(), QString());
    QCOMPARE(m_capture->alarmCode(), 0x7500);
    QCOMPARE(m_capture->acquisition().frames(), 1);
    QCOMPARE(m_capture->acquisition().frame().size(), kCount);
    QCOMPARE(m_capture->acquisition().triggerIndex(), std::optional<qsizetype>(kPretrigger));
    // The frame is samples in order, the ones before the alarm included.
    const WaveData& frame = m_capture->acquisition().frame();
    for (qsizetype i = 1; i < frame.size(); ++i)
        QVERIFY(frame.times[size_t(i)] > frame.times[size_t(i - 1)]);
}

void ScopeCaptureTest::aFailingDriveEndsTheCaptureWithTheReason_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("silent") << "silent"
                            << "No response from the drive on ";
    QTest::newRow("abort") << "abort 0x06090011"
                           << "Bad state: Device SDO abort: 0x06090011";
}

void ScopeCaptureTest::aFailingDriveEndsTheCaptureWithTheReason() {
    SKIP_WITHOUT_PTY;
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    startLongCapture();
    QSignalSpy finished(m_capture.get(), &ScopeCapture::finished);
    m_peer->withDrive([&fault](DriveEmulator& drive) { drive.setFault(fault); });
    // The client's answer wait is two seconds.
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.count(), 1);
    QVERIFY(!m_capture->running());
    QVERIFY2(m_capture->failure().startsWith(reason), qPrintable(m_capture->failure()));
    // The line failing is not the connection ending.
    QVERIFY(m_controller->connected());
    // What came in before stays to be looked at.
    QCOMPARE(m_capture->acquisition().frame().size(), m_capture->received());
    QVERIFY(m_capture->received() >= 10);
}

void ScopeCaptureTest::aDisconnectEndsTheCaptureQuietly() {
    SKIP_WITHOUT_PTY;
    startLongCapture();
    QSignalSpy finished(m_capture.get(), &ScopeCapture::finished);
    await(m_controller->disconnect());
    QVERIFY(finished.count() == 1 || finished.wait(5000));
    QVERIFY(!m_capture->running());
    QCOMPARE(m_capture->failure(), QString());
    // The read cut off by the disconnect ends nothing a second time.
    QTest::qWait(100);
    QCOMPARE(finished.count(), 1);
}

int main(int argc, char** argv) {
    PtyPort::preloadShim(argv);
    QCoreApplication app(argc, argv);
    ScopeCaptureTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scope_capture.moc"
