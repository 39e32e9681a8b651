/*
 * Runs a drive comparison against an emulated drive and checks the resulting rows, the reason it
 * ended and the reads that reached the line. Before each test a controller is connected to the
 * emulator through a fake serial line, and the number of requests made so far is noted so that
 * later checks can skip them. The table-driven test covers comparisons that run undisturbed. The
 * interruption tests make the drive hold back its first answer, wait until that read has arrived,
 * and then cancel, disconnect or delete the controller while the comparison is suspended.
 */
#include "core/errors.h"
#include "drive/drive_controller.h"
#include "drive/parameter_compare.h"
#include "link/serial_transport.h"
#include "support/await.h"
#include "support/catalog_builder.h"
#include "support/drive_emulator.h"
#include "support/fake_serial_line.h"
#include "support/task_outcome.h"
#include "support/test_text.h"

#include <QTest>

using namespace std::chrono_literals;
using ParameterCompare::End;
using ParameterCompare::Entries;
using ParameterCompare::Row;
using ParameterCompare::State;

namespace {

// The objects differ in how far a read can get. 2FF001 is write-only and 100800 is a string, so
// both are refused before anything is sent, while 300000 passes the catalog and fails at the
// drive. 123400, used in one of the rows below, is left out here on purpose of the
// unsupported-object case.
QString catalog() {
    CatalogBuilder c;
    c.object("servo", "200001", "Unsigned16", "RW")
        .object("servo", "200002", "Unsigned16", "RW")
        .object("servo", "200003", "Integer32", "RW")
        .object("servo", "20AB00", "Unsigned16", "RW")
        .object("servo", "2FF001", "Unsigned16", "W")
        .object("servo", "300000", "Unsigned32", "RW") // the drive lacks it
        .object("servo", "100800", "Visible String", "R");
    return c.text();
}

// "KEY=VALUE" words to list entries.
Entries entriesOf(const QStringList& words) {
    // Splits at the first "=", so "200003=-7" becomes key 200003 with value -7. The key keeps its
    // case, which the lower-case row relies on. Text that is not a decimal number would silently
    // become 0.
    Entries entries;
    for (const QString& word : words)
        entries.append({word.section('=', 0, 0), word.section('=', 1).toLongLong()});
    return entries;
}

// Gives one line of text per row so that a failed comparison shows readable words. The drive's
// value is dereferenced only for a row that differs, and the failure text is asked for only when
// the object was not read.
QString described(const Row& row) {
    switch (row.state) {
    case State::same:
        return row.key + " same";
    case State::differs:
        return QStringLiteral("%1 differs, drive %2").arg(row.key).arg(*row.actual);
    case State::notRead:
        return row.key + " not read: " + row.failure();
    }
    // Reached only if the state is none of the three cases above.
    return QString();
}

// Keeps the order of the rows, so comparing the lines also checks the order in which objects were
// handled.
QStringList described(const QList<Row>& rows) {
    QStringList lines;
    for (const Row& row : rows)
        lines.append(described(row));
    return lines;
}

} // namespace

class ParameterCompareTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void theListIsComparedObjectByObject_data();
    void theListIsComparedObjectByObject();
    void eachRowIsToldAsItIsKnown();
    void notConnectedComparesNothing();
    void aCancelEndsBeforeTheNextObject();
    void theEndOfTheConnectionEndsTheComparison();
    void aControllerDestroyedMeanwhileIsLeftAlone();

private:
    // The reads of these keys the drive has received, in order.
    QStringList readsOf(const QStringList& keys) const;
    // Starts a comparison whose first read the drive holds back.
    QCoro::Task<ParameterCompare::Result> startHeld(const Entries& entries,
                                                    ParameterCompare::Options options);

    // The fixture owns both raw pointers. A test may delete the controller itself, but must then
    // set the pointer to null, because cleanup deletes whatever is left here.
    DriveController* c = nullptr;
    DriveEmulator* drive = nullptr;
    // Number of requests the drive had received when init finished; the checks look only at those
    // after it.
    qsizetype m_connected = 0;
};

// Qt Test calls this before each test function and each data row, so no test sees values or
// requests left by another.
void ParameterCompareTest::init() {
    drive = new DriveEmulator(1);
    // Index and sub-index make up the key used in the lists: 0x2000 and 1 give 200001. The values
    // 5, 6, -7 and 3 are what the expected rows are measured against.
    drive->setObject(0x2000, 1, 16, 5);
    drive->setObject(0x2000, 2, 16, 6);
    drive->setObject(0x2000, 3, 32, -7);
    drive->setObject(0x20AB, 0, 16, 3);
    drive->setObject(0x2FF0, 1, 16, 0);
    c = new DriveController;
    c->loadCatalog(catalog());
    // A new line is made on each call and handed over to the caller, while the emulator behind it
    // stays the fixture's. The factory has to be set before connecting.
    c->setLinkFactory([this] { return std::unique_ptr<SerialLink>(new FakeSerialLine(drive)); },
                      2000ms);
    await(c->connectSerial(QStringLiteral("COM3"), 115200, 1));
    // Whatever connecting asked the drive is not the comparison's.
    m_connected = drive->requests().size();
}

// Runs after failed tests too, so it must cope with a controller that is already disconnected or
// deleted. The outcome of the disconnect is deliberately dropped.
void ParameterCompareTest::cleanup() {
    if (c && c->connected())
        failureOf(c->disconnect());
    // The controller goes first, because the lines made by the link factory are built on a pointer
    // to the emulator.
    delete c;
    c = nullptr;
    delete drive;
    drive = nullptr;
}

// Rebuilds the key from each request's index and sub-index and keeps it if it is a read of a
// listed key. Repeated reads appear repeatedly, so an object read twice would show up.
QStringList ParameterCompareTest::readsOf(const QStringList& keys) const {
    QStringList reads;
    for (const UartResponse& request : drive->requests().mid(m_connected)) {
        const QString key = DriveParameter::makeKey(request.index(), request.subIndex());
        if (request.command() == ZarnUartCodec::readCommand && keys.contains(key))
            reads.append(key);
    }
    return reads;
}

// Each row gives the list as "KEY=VALUE" words, the option, the expected rows in words, the
// expected end and the keys read, in order.
void ParameterCompareTest::theListIsComparedObjectByObject_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("stopAtUnread");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("end");
    QTest::addColumn<QStringList>("reads"); // what went over the line

    // The drive holds 6 in 200002 while the list wants 7. The row's text names the drive's value,
    // not the wanted one.
    QTest::newRow("equal and differing values")
        << QStringList{"200001=5", "200002=7", "200003=-7"} << false
        << QStringList{"200001 same", "200002 differs, drive 6", "200003 same"}
        << int(End::complete) << QStringList{"200001", "200002", "200003"};
    // As a list write sends it: once, at the first place, with the later value.
    QTest::newRow("a key listed twice counts once, with its later value")
        << QStringList{"200002=1", "200001=5", "200002=6"} << false
        << QStringList{"200002 same", "200001 same"} << int(End::complete)
        << QStringList{"200002", "200001"};
    // The row and the read both carry the key in upper case, although the list has it in lower
    // case.
    QTest::newRow("a key in lower case")
        << QStringList{"20ab00=3"} << false << QStringList{"20AB00 same"} << int(End::complete)
        << QStringList{"20AB00"};
    // What cannot be read is reported with its reason, and the rest still
    // compared; only what the link may carry goes out.
    QTest::newRow("objects that cannot be read")
        << QStringList{"123400=1", "2FF001=0", "100800=0", "300000=2", "200001=5"} << false
        << QStringList{"123400 not read: Bad state: servo: unsupported object 123400",
                       "2FF001 not read: Bad state: servo: 2FF001 is not readable",
                       "100800 not read: Unsupported operation: 100800: only numeric 8/16/32-bit "
                       "UART objects are supported",
                       "300000 not read: Bad state: Device SDO abort: 0x06020000", "200001 same"}
        << int(End::complete) << QStringList{"300000", "200001"};
    // The row for the unreadable object is still reported, but 200002 after it gets neither a row
    // nor a read.
    QTest::newRow("a read-back stops at the first object it cannot read")
        << QStringList{"200001=5", "300000=2", "200002=6"} << true
        << QStringList{"200001 same", "300000 not read: Bad state: Device SDO abort: 0x06020000"}
        << int(End::stoppedAtUnread) << QStringList{"200001", "300000"};
}

void ParameterCompareTest::theListIsComparedObjectByObject() {
    QFETCH(QStringList, entries);
    QFETCH(bool, stopAtUnread);
    QFETCH(QStringList, rows);
    QFETCH(int, end);
    QFETCH(QStringList, reads);

    ParameterCompare::Options options;
    options.stopAtUnread = stopAtUnread;
    const ParameterCompare::Result result =
        await(ParameterCompare::compare(*c, entriesOf(entries), options));
    QCOMPARE(described(result.rows), rows);
    QCOMPARE(int(result.end), end);
    // Must name each key used in the data rows, including those expected not to be read. readsOf
    // drops keys it is not given, so a stray read of an unnamed object would pass unnoticed.
    QCOMPARE(
        readsOf({"200001", "200002", "200003", "20AB00", "300000", "2FF001", "123400", "100800"}),
        reads);
    // Comparing never writes.
    for (const UartResponse& request : drive->requests().mid(m_connected))
        QCOMPARE(request.command(), ZarnUartCodec::readCommand);
}

// Both wanted values are 0 while the drive holds 5 and -7, so both rows differ. The callback looks
// the value up in the controller at the moment it is called, which proves that the value was
// stored before the row was told.
void ParameterCompareTest::eachRowIsToldAsItIsKnown() {
    QStringList told;
    ParameterCompare::Options options;
    options.compared = [this, &told](const Row& row) {
        // The read is over and the drive's value is the controller's too.
        told.append(QStringLiteral("%1 %2").arg(row.key).arg(c->values().value(row.key)));
    };
    const ParameterCompare::Result result =
        await(ParameterCompare::compare(*c, entriesOf({"200001=0", "200003=0"}), options));
    QCOMPARE(told, (QStringList{"200001 5", "200003 -7"}));
    QCOMPARE(result.count(State::differs), 2);
    QCOMPARE(result.count(State::same), 0);
}

void ParameterCompareTest::notConnectedComparesNothing() {
    await(c->disconnect());
    // Counted after the disconnect, so that whatever disconnecting may send is not blamed on the
    // comparison.
    const qsizetype before = drive->requests().size();
    QCOMPARE(failureOf(ParameterCompare::compare(*c, entriesOf({"200001=5"}))),
             QStringLiteral("Bad state: COM is not connected"));
    QCOMPARE(drive->requests().size(), before);
}

// The fault is set before the comparison starts, since its first read may go out straight away.
// Callers then wait for that read to arrive before they interfere.
QCoro::Task<ParameterCompare::Result>
ParameterCompareTest::startHeld(const Entries& entries, ParameterCompare::Options options) {
    drive->setFault("late answer");
    return ParameterCompare::compare(*c, entries, std::move(options));
}

void ParameterCompareTest::aCancelEndsBeforeTheNextObject() {
    bool cancelled = false;
    ParameterCompare::Options options;
    // The flag is captured by reference, so the test can flip it while the comparison is
    // suspended. It outlives the comparison, which is awaited below.
    options.cancelled = [&cancelled] { return cancelled; };
    auto comparing = startHeld(entriesOf({"200001=5", "200002=6", "200003=-7"}), options);
    // Keeps the event loop running until the drive has the first read, so the comparison is known
    // to be waiting for its answer.
    QTRY_COMPARE(readsOf({"200001"}).size(), 1);

    // The read under way ends normally and counts; nothing more is read.
    cancelled = true;
    drive->setFault("none");
    drive->flushLate();
    const ParameterCompare::Result result = await(std::move(comparing));
    QCOMPARE(int(result.end), int(End::cancelled));
    QCOMPARE(described(result.rows), QStringList{"200001 same"});
    QCOMPARE(readsOf({"200001", "200002", "200003"}), QStringList{"200001"});
}

void ParameterCompareTest::theEndOfTheConnectionEndsTheComparison() {
    auto comparing = startHeld(entriesOf({"200001=5", "200002=6"}), {});
    QTRY_COMPARE(readsOf({"200001"}).size(), 1);

    // The read cut short by the disconnect says nothing about its object.
    await(c->disconnect());
    const ParameterCompare::Result result = await(std::move(comparing));
    QCOMPARE(int(result.end), int(End::connectionChanged));
    QCOMPARE(described(result.rows), QStringList());
    QCOMPARE(readsOf({"200001", "200002"}), QStringList{"200001"});
}

void ParameterCompareTest::aControllerDestroyedMeanwhileIsLeftAlone() {
    auto comparing = startHeld(entriesOf({"200001=5", "200002=6"}), {});
    QTRY_COMPARE(readsOf({"200001"}).size(), 1);
    // Deletes the controller under the suspended comparison; the null pointer keeps cleanup from
    // deleting it again.
    delete c;
    c = nullptr;
    // The task is expected to end with an exception, so its outcome is captured and examined
    // instead of being awaited for a value.
    const TaskOutcome<ParameterCompare::Result> outcome = settle(std::move(comparing));
    QVERIFY(outcome.failedWith<ControllerGoneError>());
    QCOMPARE(readsOf({"200001", "200002"}), QStringList{"200001"});
}

// Runs the tests with an event loop but no GUI. The moc include after it is needed because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(ParameterCompareTest)
#include "tst_parameter_compare.moc"
