/*
 * Runs the UART client against an emulated drive over a fake serial line, so that request order,
 * time-outs, errors and exact bytes can be checked without hardware. A test builds a Rig, whose
 * constructor leaves the client open, then changes the drive's objects or fault and starts
 * requests as QCoro tasks. Those tasks run as soon as they are called, up to their first real
 * wait, so a request can be queued or on the wire before settle turns the event loop until it
 * ends. Outcomes are then compared as text, and the fake line's list of written frames shows what
 * went out and in which order.
 */
#include "core/errors.h"
#include "link/uart_client.h"
#include "support/drive_emulator.h"
#include "support/fake_serial_line.h"
#include "support/task_outcome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <optional>

using namespace std::chrono_literals;

namespace {

// Builds a catalog entry with just the fields these tests use. Its key is the index in four
// upper-case hex digits followed by the sub-index in two, so index 0x2310 with sub-index 1 becomes
// "231001".
DriveParameter object(int index, int subIndex, int bitWidth, const QString& type,
                      const QString& access) {
    return DriveParameter(index, subIndex, bitWidth, QStringLiteral("Object %1").arg(index, 0, 16),
                          QString(), type, access, QString(), QString(), QString());
}

// A client on a fake line whose far end is an emulated drive holding the same
// objects as the catalog.
struct Rig {
    // The client looks objects up here through the lambda in the constructor, so a change made
    // during a test takes effect at the next lookup. Position matters too: one test removes 0x6040
    // by its place in the list.
    QList<DriveParameter> catalog = {
        object(0x6041, 0, 16, QStringLiteral("Unsigned16"), QStringLiteral("R")),
        object(0x6040, 0, 16, QStringLiteral("Unsigned16"), QStringLiteral("RW")),
        object(0x607A, 0, 32, QStringLiteral("Integer32"), QStringLiteral("RW")),
        object(0x6071, 0, 16, QStringLiteral("Integer16"), QStringLiteral("RW")),
        object(0x6060, 0, 8, QStringLiteral("Integer8"), QStringLiteral("RW")),
        object(0x2310, 1, 32, QStringLiteral("Unsigned32"), QStringLiteral("RW")),
        object(0x1008, 0, 32, QStringLiteral("VISIBLE_STRING"), QStringLiteral("R")),
    };
    // Node 1 must match the node given to the client below and the default node in reply. Declared
    // before client so that it is destroyed after it, because the fake line owned by the client
    // points at this object.
    DriveEmulator drive{1};
    // Not owned: the client owns the line, so this pointer is valid only as long as client is.
    FakeSerialLine* line = nullptr;
    std::unique_ptr<ZarnUartClient> client;

    // Opens the client before returning, so tests start with a usable line. The lookup lambda
    // captures this, so a Rig must stay where it was built and must not be moved.
    explicit Rig(std::chrono::milliseconds timeout = ZarnUartClient::defaultResponseTimeout) {
        ObjectAccess access(
            [this](const QString& key) -> std::optional<DriveParameter> {
                // The comparison ignores case, so a request spelled "607a00" finds the entry
                // "607A00".
                for (const DriveParameter& p : catalog)
                    if (p.key().compare(key, Qt::CaseInsensitive) == 0)
                        return p;
                // An empty result is what makes the client report an unsupported object.
                return std::nullopt;
            },
            [] { return QStringLiteral("servo"); }, {});
        auto fake = std::make_unique<FakeSerialLine>(&drive);
        // The raw pointer has to be taken before the next statement, which moves ownership of the
        // line into the client.
        line = fake.get();
        client = std::make_unique<ZarnUartClient>(access, 1, std::move(fake), timeout);
        // 0x2310 sub 1 is in the catalog but not in the drive.
        drive.setObject(0x6041, 0, 16, 0x0237);
        drive.setObject(0x6040, 0, 16, 0);
        drive.setObject(0x607A, 0, 32, 0);
        drive.setObject(0x6071, 0, 16, 0);
        drive.setObject(0x6060, 0, 8, 0);
        // A failure here ends the whole run through qFatal, since no later check would mean
        // anything on a closed line.
        const auto opened = settle(client->open(QStringLiteral("COM3"), 115200));
        if (opened.failed())
            qFatal("fake line did not open");
    }

    // Returns a copy, so a request started with it keeps its parameter even if the catalog entry
    // is removed afterwards. The match is case-sensitive, unlike the client's lookup: keys must be
    // given as "607A00", and an unknown key ends the run.
    DriveParameter parameter(const QString& key) const {
        for (const DriveParameter& p : catalog)
            if (p.key() == key)
                return p;
        qFatal("no such test object");
        return {};
    }
    QCoro::Task<qint64> read(const QString& key) { return client->read(parameter(key)); }
    QCoro::Task<> write(const QString& key, qint64 value) {
        return client->write(parameter(key), value);
    }
};

// Builds an answer by hand with a free choice of command byte, so tests can send combinations that
// the emulator would not produce for the request in hand.
QByteArray reply(int command, int index, int subIndex, qint64 value, int node = 1) {
    return ZarnUartCodec::_frame(node, command, index, subIndex, value);
}

// Once `first` has ended, queues an urgent write of 0 at once, in the same
// turn, as a stop's next word is.
QCoro::Task<> thenStop(QCoro::Task<> first, ZarnUartClient* client, DriveParameter controlword,
                       std::optional<QCoro::Task<>>* second) {
    // The outcome of the first request does not matter here, and a time-out is the expected case,
    // so every exception is swallowed and the second write is queued either way.
    try {
        co_await std::move(first);
    } catch (...) {
    }
    // The task is stored rather than awaited, so this coroutine ends at once and the caller
    // settles the second write itself. The pointers to client and second must stay valid until
    // then.
    second->emplace(client->write(controlword, 0, {}, ZarnUartClient::Priority::urgent));
}

std::chrono::milliseconds timeoutFor(const QString& expected) {
    // Rows that expect a time-out wait briefly; the others must never run into it.
    return expected.startsWith(QLatin1String("No response"))
               ? std::chrono::milliseconds(50)
               : ZarnUartClient::defaultResponseTimeout;
}

// "value" when the read succeeded, else the error's message.
QString describe(const TaskOutcome<qint64>& outcome) {
    // The value exists only on success, hence the check first. Folding both outcomes into one
    // string lets a data row expect either "567" or an error message in the same column.
    return outcome.failed() ? outcome.message() : QString::number(*outcome.value);
}

} // namespace

// The replies column of responseDispatch has this type, and Qt Test can carry a column only if its
// type is known to the meta-type system. The macro specialises a Qt template, so it must stand
// outside the anonymous namespace.
Q_DECLARE_METATYPE(QList<QByteArray>)

class TstUartClient : public QObject {
    Q_OBJECT

private slots:
    void openPassesThePortAndListens() {
        Rig rig;
        QCOMPARE(rig.line->portName(), QStringLiteral("COM3"));
        QCOMPARE(rig.line->baudRate(), 115200);
        QVERIFY(rig.line->listening());
    }

    void openFailsWithTheTransportsError() {
        Rig rig;
        // The Rig is already open, so this covers a second open that fails. The client must pass
        // the transport's exception on with its type and message unchanged, and must leave the
        // line closed rather than still open on the earlier port.
        rig.line->failNextOpen(
            std::make_exception_ptr(StateError(QStringLiteral("Could not open COM9"))));
        const auto opened = settle(rig.client->open(QStringLiteral("COM9"), 9600));
        QVERIFY(opened.failedWith<StateError>());
        QCOMPARE(opened.message(), QStringLiteral("Could not open COM9"));
        QVERIFY(!rig.line->isOpen());
    }

    void readSignExtendsByTheObjectsWidth_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("driveWidth");
        QTest::addColumn<qint64>("raw");
        QTest::addColumn<qint64>("expected");
        // All 16 bits set in a signed 16-bit object: 65535 - 65536 = -1.
        QTest::newRow("signed 16-bit 0xFFFF") << "607100" << 16 << qint64(0xFFFF) << qint64(-1);
        QTest::newRow("signed 16-bit 0x7FFF") << "607100" << 16 << qint64(0x7FFF) << qint64(32767);
        // The sign bit is taken at the catalog's width, not at the width of the answer. Extended
        // from 32 bits, 0x0000FFFF would stay 65535.
        QTest::newRow("signed 16-bit answered with 32-bit data")
            << "607100" << 32 << qint64(0x0000FFFF) << qint64(-1);
        QTest::newRow("signed 32-bit 0x80000000")
            << "607A00" << 32 << qint64(0x80000000) << qint64(-2147483648LL);
        // 0x80 is 128, and 128 - 256 = -128, the lowest 8-bit value.
        QTest::newRow("signed 8-bit 0x80") << "606000" << 8 << qint64(0x80) << qint64(-128);
        QTest::newRow("unsigned 16-bit keeps the raw value")
            << "604100" << 16 << qint64(0xFFFF) << qint64(0xFFFF);
        // The drive starts without this object; the setObject call in the test body adds it.
        QTest::newRow("unsigned 32-bit keeps the raw value")
            << "231001" << 32 << qint64(0xFFFFFFFF) << qint64(0xFFFFFFFF);
    }
    void readSignExtendsByTheObjectsWidth() {
        QFETCH(QString, key);
        QFETCH(int, driveWidth);
        QFETCH(qint64, raw);
        QFETCH(qint64, expected);
        Rig rig;
        const DriveParameter p = rig.parameter(key);
        // driveWidth sets the size of the drive's answer and may differ from the width in the
        // catalog.
        rig.drive.setObject(p.index(), p.subIndex(), driveWidth, raw);
        QCOMPARE(describe(settle(rig.read(key))), QString::number(expected));
        // Comparing the whole list also proves that the read sent exactly one frame, with no
        // retry.
        QCOMPARE(rig.line->written(),
                 QList<QByteArray>{ZarnUartCodec::read(p.index(), 1, p.subIndex())});
    }

    void writeSendsTheFrameAndWaitsForTheAcknowledgement() {
        Rig rig;
        const auto written = settle(rig.write(QStringLiteral("607A00"), -1000));
        QVERIFY2(!written.failed(), qPrintable(written.message()));
        // Node 01, command 23, index 0x607A low byte first, sub-index 00, then -1000 as
        // 0xFFFFFC18, also low byte first. The last byte is a checksum: the ten bytes add up to
        // 0x500, which is zero in the low eight bits.
        QCOMPARE(rig.line->written().value(0).toHex(' '),
                 QByteArray("01 23 7a 60 00 18 fc ff ff f0"));
        // The drive keeps the raw 32 bits, so -1000 is compared as 4294966296.
        QCOMPARE(rig.drive.value(0x607A, 0), quint32(-1000));
    }

    // One read of the statusword (0x0237) against a drive with a fault.
    void readThroughDriveFaults_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expected");
        // 567 is 0x0237, the statusword loaded by the Rig. In this and the next three rows the
        // client must still find the one valid answer in what arrives.
        QTest::newRow("noise around the answer") << "noise"
                                                 << "567";
        QTest::newRow("answer split 4 + 4 + 2") << "split 4"
                                                << "567";
        QTest::newRow("answer byte by byte") << "split 1"
                                             << "567";
        QTest::newRow("another node answers first") << "foreign node"
                                                    << "567";
        // The index matches but the sub-index does not, so the frame is no answer and the request
        // runs into its time-out.
        QTest::newRow("answer for another sub-index") << "other sub-index"
                                                      << "No response for 604100";
        QTest::newRow("silent drive") << "silent"
                                      << "No response for 604100";
        QTest::newRow("abort") << "abort 0x06090011"
                               << "Device SDO abort: 0x06090011";
        QTest::newRow("abort keeps leading zeros") << "abort 0x00000001"
                                                   << "Device SDO abort: 0x00000001";
        // Abort codes are printed as eight lower-case hex digits and treated as unsigned, so a set
        // top bit must not turn the code negative.
        QTest::newRow("abort with the top bit set") << "abort 0xFFFFFFFF"
                                                    << "Device SDO abort: 0xffffffff";
    }
    void readThroughDriveFaults() {
        QFETCH(QString, fault);
        QFETCH(QString, expected);
        Rig rig(timeoutFor(expected));
        rig.drive.setFault(fault);
        const auto outcome = settle(rig.read(QStringLiteral("604100")));
        QCOMPARE(describe(outcome), expected);
        // The text alone would not show the exception's type, and callers can tell a silent drive
        // from a refusing one by it: TimeoutError against StateError.
        if (expected.startsWith(QLatin1String("No response")))
            QVERIFY(outcome.failedWith<TimeoutError>());
        if (expected.startsWith(QLatin1String("Device")))
            QVERIFY(outcome.failedWith<StateError>());
    }

    // A lower bound only: a slow machine can make the wait longer, never
    // shorter. Above 20 ms a default timer may be rounded to fire early.
    void aSilentDriveIsGivenTheWholeTimeOut_data() {
        QTest::addColumn<int>("milliseconds");
        for (int ms : {21, 33, 47})
            QTest::addRow("%d ms", ms) << ms;
    }
    // Qt's coarse timers may be off by 5 percent, so a 47 ms wait could end after about 45 ms and
    // fail the comparison. Repeating the read on one client also shows that a time-out leaves it
    // ready for the next request.
    void aSilentDriveIsGivenTheWholeTimeOut() {
        QFETCH(int, milliseconds);
        const std::chrono::milliseconds timeout(milliseconds);
        Rig rig(timeout);
        rig.drive.setFault(QStringLiteral("silent"));
        for (int round = 0; round < 4; ++round) {
            const auto start = std::chrono::steady_clock::now();
            QCOMPARE(describe(settle(rig.read(QStringLiteral("604100")))),
                     QStringLiteral("No response for 604100"));
            QVERIFY2(std::chrono::steady_clock::now() - start >= timeout,
                     qPrintable(QStringLiteral("round %1").arg(round)));
        }
    }

    // Which frames answer the request on the wire. The drive stays silent;
    // the rows send the replies by hand. 0x6040 is a 16-bit object.
    void responseDispatch_data() {
        QTest::addColumn<bool>("isWrite");
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<QString>("expected");
        const QString noResponse = QStringLiteral("No response for 604000");
        // 0x10007 is 65543 and does not fit the object's 16 bits. The object is unsigned, so the
        // value is passed on whole and not cut to 7.
        QTest::newRow("read takes data of any width")
            << false << QList<QByteArray>{reply(0x43, 0x6040, 0, 0x10007)} << "65543";
        QTest::newRow("read ignores an acknowledgement")
            << false << QList<QByteArray>{reply(0x60, 0x6040, 0, 0)} << noResponse;
        QTest::newRow("read ignores an unknown command")
            << false << QList<QByteArray>{reply(0x41, 0x6040, 0, 5)} << noResponse;
        // Both frames arrive in one block, so the client has to go on parsing after the frame it
        // ignores.
        QTest::newRow("read skips an acknowledgement and takes the data behind it")
            << false << QList<QByteArray>{reply(0x60, 0x6040, 0, 0) + reply(0x4B, 0x6040, 0, 9)}
            << "9";
        QTest::newRow("write ignores data")
            << true << QList<QByteArray>{reply(0x4B, 0x6040, 0, 15)} << noResponse;
        QTest::newRow("write takes the acknowledgement")
            << true << QList<QByteArray>{reply(0x60, 0x6040, 0, 0)} << "done";
        // One frame differs in index, one in sub-index, and the last is an abort for another
        // object, which must not fail this request either.
        QTest::newRow("answers for other objects are ignored")
            << false
            << QList<QByteArray>{reply(0x4B, 0x6041, 0, 1), reply(0x4B, 0x6040, 1, 2),
                                 reply(0x80, 0x6041, 0, 0x06090011)}
            << noResponse;
        QTest::newRow("abort fails a write too")
            << true << QList<QByteArray>{reply(0x80, 0x6040, 0, 0x08000022)}
            << "Device SDO abort: 0x08000022";
        // The first block holds an answer and an abort for the same object. The answer has already
        // settled the request, so neither the abort nor the later 4 may change the result.
        QTest::newRow("the first answer stands, later ones are ignored")
            << false
            << QList<QByteArray>{reply(0x4B, 0x6040, 0, 3) + reply(0x80, 0x6040, 0, 1),
                                 reply(0x4B, 0x6040, 0, 4)}
            << "3";
    }
    void responseDispatch() {
        QFETCH(bool, isWrite);
        QFETCH(QList<QByteArray>, replies);
        QFETCH(QString, expected);
        Rig rig(timeoutFor(expected));
        rig.drive.setFault(QStringLiteral("silent"));
        QString result;
        if (isWrite) {
            // The request is started before the replies are sent, because an answer that reaches
            // an idle client is dropped.
            auto request = rig.write(QStringLiteral("604000"), 15);
            for (const QByteArray& block : replies)
                rig.line->send(block);
            const auto outcome = settle(std::move(request));
            // A write yields no value, so success is given a word that the rows can compare with.
            result = outcome.failed() ? outcome.message() : QStringLiteral("done");
        } else {
            auto request = rig.read(QStringLiteral("604000"));
            for (const QByteArray& block : replies)
                rig.line->send(block);
            result = describe(settle(std::move(request)));
        }
        QCOMPARE(result, expected);
    }

    void requestsGoOutOneAtATimeInCallOrder() {
        Rig rig(50ms);
        rig.drive.setFault(QStringLiteral("silent"));
        auto first = rig.read(QStringLiteral("604100"));
        auto second = rig.read(QStringLiteral("607A00"));
        // Both reads have been called, but the second must wait until the first has ended, here by
        // its time-out.
        QCOMPARE(rig.line->written().size(), 1);
        QCOMPARE(describe(settle(std::move(first))), QStringLiteral("No response for 604100"));
        QCOMPARE(describe(settle(std::move(second))), QStringLiteral("No response for 607A00"));
        QCOMPARE(rig.line->written(), (QList<QByteArray>{ZarnUartCodec::read(0x6041, 1, 0),
                                                         ZarnUartCodec::read(0x607A, 1, 0)}));
    }

    // A stop queued behind a poll read to a drive that has gone deaf: the
    // read gets a short grace, not its whole answer time, and the stop's
    // own shorter wait holds. Bounds far apart from what they catch (the
    // 2 s answer time), so that a slow machine cannot make them flake.
    void anUrgentRequestCutsTheWaitOfTheOneOnTheWire() {
        Rig rig;
        rig.drive.setFault(QStringLiteral("silent"));
        QElapsedTimer clock;
        clock.start();
        auto poll = rig.read(QStringLiteral("604100"));
        // The stop joins the queue while the poll holds the line. Its priority shortens the poll's
        // wait, and the 300 ms is the limit for its own answer.
        auto stop = rig.client->write(rig.parameter(QStringLiteral("604000")), 2, {},
                                      ZarnUartClient::Priority::urgent, 300ms);
        QCOMPARE(describe(settle(std::move(poll))), QStringLiteral("No response for 604100"));
        // Taken between the two settles, so that the waits are judged apart: without the cut the
        // poll alone would last 2 s, and without its own limit the stop would.
        const qint64 pollEnded = clock.elapsed();
        QCOMPARE(settle(std::move(stop)).message(), QStringLiteral("No response for 604000"));
        const qint64 stopEnded = clock.elapsed();
        QVERIFY2(pollEnded < 1000, qPrintable(QString::number(pollEnded)));
        QVERIFY2(stopEnded - pollEnded < 1000, qPrintable(QString::number(stopEnded)));
        QCOMPARE(rig.line->written(),
                 (QList<QByteArray>{ZarnUartCodec::read(0x6041, 1, 0),
                                    ZarnUartCodec::write(16, 0x6040, 1, 0, 2)}));
    }

    // A stop's next word, queued once its first has failed and the line was
    // handed to a poll read already waiting: the read steps back.
    void aRequestGivenTheLineStepsBackForAStopQueuedMeanwhile() {
        Rig rig(50ms);
        rig.drive.setFault(QStringLiteral("silent"));
        auto first = rig.client->write(rig.parameter(QStringLiteral("604000")), 2, {},
                                       ZarnUartClient::Priority::urgent);
        auto poll = rig.read(QStringLiteral("604100"));
        std::optional<QCoro::Task<>> second;
        // Wrapped before anything is settled, so that the second stop is queued in the very turn
        // in which the first fails. By then the line has been promised to the poll, which has not
        // yet sent its frame.
        auto next = thenStop(std::move(first), rig.client.get(),
                             rig.parameter(QStringLiteral("604000")), &second);
        settle(std::move(next));
        QVERIFY(second);
        settle(std::move(*second));
        settle(std::move(poll));
        // The write of 0 comes before the read, although the read was queued first.
        QCOMPARE(rig.line->written(), (QList<QByteArray>{ZarnUartCodec::write(16, 0x6040, 1, 0, 2),
                                                         ZarnUartCodec::write(16, 0x6040, 1, 0, 0),
                                                         ZarnUartCodec::read(0x6041, 1, 0)}));
    }

    // Queued at once: an abort, a success, a write whose object disappears
    // from the catalog while it waits, and a last read.
    void aFailedRequestDoesNotStopTheQueue() {
        Rig rig;
        auto aborted = rig.read(QStringLiteral("231001"));
        auto answered = rig.read(QStringLiteral("604100"));
        auto rejected = rig.write(QStringLiteral("604000"), 15);
        auto last = rig.read(QStringLiteral("607100"));
        // Must come after the write was called: the Rig's own lookup needs the entry, and the
        // client's check before queueing has to pass. The client checks again when the write's
        // turn comes, and that check now fails.
        rig.catalog.removeAt(1); // 0x6040
        // 0x2310 is missing from the drive, which therefore answers with an abort.
        QCOMPARE(describe(settle(std::move(aborted))),
                 QStringLiteral("Device SDO abort: 0x06020000"));
        QCOMPARE(describe(settle(std::move(answered))), QStringLiteral("567"));
        QCOMPARE(settle(std::move(rejected)).message(),
                 QStringLiteral("servo: unsupported object 604000"));
        QCOMPARE(describe(settle(std::move(last))), QStringLiteral("0"));
        // Four requests but three frames: the rejected write never reached the wire.
        QCOMPARE(rig.line->written().size(), 3);
    }

    void checksBeforeQueueing_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("isWrite");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unknown object")
            << "2fff00" << false << qint64(0) << "Bad state: servo: unsupported object 2FFF00";
        // The catalog gives this object a width of 32 bits, so the refusal rests on its type and
        // not on its width.
        QTest::newRow("text object")
            << "100800" << false << qint64(0)
            << "Unsupported operation: 100800: only numeric 8/16/32-bit UART objects are supported";
        QTest::newRow("read-only object")
            << "604100" << true << qint64(1) << "Bad state: servo: 604100 is not writable";
        // One above the largest signed 16-bit value, 32767.
        QTest::newRow("value out of range") << "607100" << true << qint64(32768)
                                            << "RangeError (Object 6071): Invalid value: Not in "
                                               "inclusive range -32768..32767: 32768";
    }
    void checksBeforeQueueing() {
        QFETCH(QString, key);
        QFETCH(bool, isWrite);
        QFETCH(qint64, value);
        QFETCH(QString, expected);
        Rig rig;
        // Stands in for a key the catalog does not hold. The Rig's parameter method cannot be used
        // here, as it ends the run on an unknown key.
        DriveParameter p =
            object(0x2FFF, 0, 32, QStringLiteral("Unsigned32"), QStringLiteral("RW"));
        for (const DriveParameter& known : rig.catalog)
            if (known.key() == key.toUpper())
                p = known;
        std::exception_ptr error =
            isWrite ? settle(rig.client->write(p, value)).error : settle(rig.client->read(p)).error;
        // Unlike message, errorText puts the kind of error in front, such as "Bad state:", so this
        // one comparison covers both type and text.
        QCOMPARE(errorText(error), expected);
        // A refused request must leave no trace on the line.
        QVERIFY(rig.line->written().isEmpty());
    }

    void aLateAnswerIsIgnoredWhileIdle() {
        Rig rig(50ms);
        rig.drive.setFault(QStringLiteral("late answer"));
        QCOMPARE(describe(settle(rig.read(QStringLiteral("604100")))),
                 QStringLiteral("No response for 604100"));
        rig.drive.flushLate();
        QCoreApplication::processEvents(); // the stale answer reaches the idle client
        rig.drive.setFault(QStringLiteral("none"));
        // 0x0040 is 64. The new value differs from the stale 567, so the next read shows which
        // answer was taken.
        rig.drive.setObject(0x6041, 0, 16, 0x0040);
        QCOMPARE(describe(settle(rig.read(QStringLiteral("604100")))), QStringLiteral("64"));
    }

    // Nothing tells one answer from another but the object, so the previous
    // request's late answer is taken by the next request for that object.
    void aLateAnswerIsTakenByTheNextRequestForTheSameObject() {
        Rig rig(50ms);
        rig.drive.setFault(QStringLiteral("late answer"));
        QCOMPARE(describe(settle(rig.read(QStringLiteral("604100")))),
                 QStringLiteral("No response for 604100"));
        rig.drive.setObject(0x6041, 0, 16, 0x0040);
        // The drive already holds 64 when this read goes out, so 567 can only be the answer to the
        // first request.
        QCOMPARE(describe(settle(rig.read(QStringLiteral("604100")))), QStringLiteral("567"));
    }

    void closeFailsTheRequestOnTheWireAtOnce() {
        // A time-out far beyond the test's life: only close can end the wait.
        Rig rig(1h);
        rig.drive.setFault(QStringLiteral("silent"));
        auto waiting = rig.read(QStringLiteral("604100"));
        auto queued = rig.read(QStringLiteral("607A00"));
        // Closing must succeed although one request is waiting for an answer and another for the
        // line.
        QVERIFY(!settle(rig.client->close()).failed());
        const auto first = settle(std::move(waiting));
        QVERIFY(first.failedWith<StateError>());
        QCOMPARE(first.message(), QStringLiteral("Disconnected"));
        const auto second = settle(std::move(queued));
        QVERIFY(second.failedWith<StateError>());
        // This request had not been sent, so it fails with another message than the first: its
        // turn comes when the port is already closed.
        QCOMPARE(second.message(), QStringLiteral("Serial port is closed"));
        QVERIFY(!rig.line->isOpen());
        QVERIFY(!rig.line->listening());
    }

    void aReceiveErrorFailsThePendingRequest() {
        Rig rig(1h);
        rig.drive.setFault(QStringLiteral("silent"));
        auto waiting = rig.read(QStringLiteral("604100"));
        // The one-hour time-out rules out any other end to the wait. The error must arrive as a
        // SerialError with its text unchanged.
        rig.line->failReceive(5, QStringLiteral("Input/output error"));
        const auto outcome = settle(std::move(waiting));
        QVERIFY(outcome.failedWith<SerialError>());
        QCOMPARE(outcome.message(), QStringLiteral("Input/output error"));
    }

    void destroyingTheClientEndsQueuedRequests() {
        auto rig = std::make_unique<Rig>(1h);
        rig->drive.setFault(QStringLiteral("silent"));
        auto waiting = rig->read(QStringLiteral("604100"));
        auto queued = rig->read(QStringLiteral("607A00"));
        // Destroys the line along with the client, so rig->line must not be used from here on.
        // Both tasks are settled afterwards and have to finish without their client. Unlike after
        // close, the queued request also reports "Disconnected".
        rig->client.reset();
        QCOMPARE(settle(std::move(waiting)).message(), QStringLiteral("Disconnected"));
        QCOMPARE(settle(std::move(queued)).message(), QStringLiteral("Disconnected"));
    }
};

// The tests need an event loop for timers and coroutines but no GUI, so a QCoreApplication is
// enough. The moc output is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TstUartClient)
#include "tst_uart_client.moc"
