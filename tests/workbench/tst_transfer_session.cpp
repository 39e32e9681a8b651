/*
 * Tests the transfer of parameter lists between files, the workbench and a drive: loading,
 * writing, reading, comparing, cancelling and backing up. A bench loads the shipped data, answers
 * the file dialogs from prepared lists and, unless told otherwise, connects the built-in
 * simulator. The tests follow one shared set of keys and values from the file through the transfer
 * session to the controller, and check the status text, the log and the saved bytes. The
 * cancelling test puts an emulated drive behind a fake serial line instead, so that it can hold a
 * job at a chosen moment.
 */
#include "app/dialogs/save_file.h"
#include "app/screens/transfer/transfer_files.h"
#include "support/await.h"
#include "support/drive_emulator.h"
#include "support/fake_serial_line.h"
#include "support/scripted_file_dialogs.h"
#include "support/test_text.h"
#include "workbench/transfer_session.h"
#include "workbench/workbench_state.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A workbench over the shipped data files whose file questions are answered
// from a prepared list, with files in a temporary folder.
struct Bench : FileDesk {
    // Must stay above transfer: members are initialised in the order they are declared, and the
    // reference below is taken from this object.
    WorkbenchState state{QStringLiteral(MOLVANE_SOURCE_DIR)};
    TransferSession& transfer = state.transfer();

    explicit Bench(bool connected = true) {
        // Loading has to finish first, since the controller and the transfer keys are used right
        // afterwards. English is then set because the tests compare messages word for word.
        await(state.load());
        state.setLanguage(true);
        state.fileDialogs = dialogs;
        if (connected)
            state.controller()->connectSimulator();
    }
    // Writes the bytes to a file, queues it as the dialog's answer and imports it. writeTab
    // chooses the format: true reads an .iparam list with values, false an .oparam mapping with
    // keys alone. Returns the failure text, which is empty on success.
    QString load(bool writeTab, const QString& name, const QByteArray& bytes) {
        dialogs->openAnswers.append(file(name, bytes));
        return failureOf(importTransferList(state, writeTab, nullptr));
    }
};

} // namespace

// Every test builds its own bench, so lists, values and connections do not carry over between
// tests or between table rows.
class TransferSessionTest : public QObject {
    Q_OBJECT

private slots:
    void aParameterListBecomesTheWriteSet_data();
    void aParameterListBecomesTheWriteSet();
    void aBadFileLeavesTheSetAsItWas_data();
    void aBadFileLeavesTheSetAsItWas();
    void aCancelledDialogChangesNothing();
    void writingSendsTheLaterValueOnce();
    void aComparisonStandsForItsValueAndItsConnection();
    void aMappingFileEmptiesTheValuesUntilRead();
    void aBackupSwitchesOffWhatItCannotVouchFor();
    void oneJobAtATimeAndCancelStopsBetweenObjects_data();
    void oneJobAtATimeAndCancelStopsBetweenObjects();
    void savingNamesTheFileWritten();
    void buttonsFollowTheConnection();
};

// The first six digits of a row's first field form the key, so 20000110 becomes 200001. Keys and
// values are listed side by side and compared by index.
void TransferSessionTest::aParameterListBecomesTheWriteSet_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QList<qint64>>("values");
    // 0x7D0 is 2000, the same number the next row gives in decimal with spaces around it, and -0
    // is read as plain 0.
    QTest::newRow("hex and decimal")
        << QByteArray("20000110,0x7D0,True\r\n20000210, 2000 ,True\r\n20000310,-0,True\r\n")
        << QStringList{"200001", "200002", "200003"} << QList<qint64>{2000, 2000, 0};
    // Of the four rows only the last survives: the first is switched off, 7FFF00 is not in the
    // catalog and 606300 cannot be written. Its +7 shows that a leading plus is accepted.
    QTest::newRow("disabled, unknown and read-only rows are skipped")
        << QByteArray(
               "20000110,5,False\r\n7FFF0010,5,True\r\n60630020,5,True\r\n20000210,+7,True\r\n")
        << QStringList{"200002"} << QList<qint64>{7};
    // A list with nothing to send still loads without failure. It empties the set, and writing is
    // then not offered.
    QTest::newRow("every row disabled") << QByteArray("20000110,5,False\r\n20000210,6,False\r\n")
                                        << QStringList{} << QList<qint64>{};
    // The key list keeps both rows, but values are held once per key, so 9 replaces 5 and is found
    // for both.
    QTest::newRow("the same object twice")
        << QByteArray("20000110,5,True\r\n20000110,9,True\r\n") << QStringList{"200001", "200001"}
        << QList<qint64>{9, 9};
}

void TransferSessionTest::aParameterListBecomesTheWriteSet() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, keys);
    QFETCH(QList<qint64>, values);
    Bench b;
    QCOMPARE(b.load(true, "list.iparam", text), QString());
    QCOMPARE(b.state.transfer().keys, keys);
    for (qsizetype i = 0; i < keys.size(); ++i)
        QCOMPARE(b.state.transfer().values.value(keys[i]), values[i]);
    // Counts rows, not different objects, so the list that names one object twice reports 2.
    QCOMPARE(b.state.status, QStringLiteral("%1 objects loaded").arg(keys.size()));
    QCOMPARE(b.transfer.canWrite(), !keys.isEmpty());
}

void TransferSessionTest::aBadFileLeavesTheSetAsItWas_data() {
    QTest::addColumn<bool>("writeTab");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("failure");
    // The first row is good on purpose: a loader that applied rows as it went would already have
    // changed the set when it met the second.
    QTest::newRow("a value that is not a number")
        << true << QByteArray("20000110,5,True\r\n20000210,fast,True\r\n")
        << "FormatException: bad.file: Invalid parameter value: fast";
    QTest::newRow("hex without digits") << true << QByteArray("20000110,0x,True\r\n")
                                        << "FormatException: bad.file: Invalid parameter value: 0x";
    QTest::newRow("a broken row") << true << QByteArray("20000110;5;1\r\n")
                                  << "FormatException: bad.file: Invalid .iparam row: 20000110;5;1";
    // An empty failure text means that only the kind of failure is checked, not its wording.
    QTest::newRow("not UTF-8") << true << QByteArray("20000110,5,1\xff\r\n") << QString();
    QTest::newRow("a broken mapping")
        << false << QByteArray("nonsense\r\n")
        << "FormatException: bad.file: Invalid .oparam mapping: nonsense";
    // What a crafted file holds reaches the window shortened and escaped.
    QTest::newRow("terminal escapes") << true << QByteArray("\x1b[2J\x1b[31mx\x00,5,True\r\n", 21)
                                      << "FormatException: bad.file: Invalid .iparam row: "
                                         "\\x1B[2J\\x1B[31mx\\x00,5,True";
    // Of the 100,000 characters only the first 80 are shown, followed by a single ellipsis
    // character.
    QTest::newRow("a line of 100,000 characters")
        << false << QByteArray(100000, '6') + "\r\n"
        << "FormatException: bad.file: Invalid .oparam mapping: " + QString(80, '6') +
               QChar(0x2026);
}

void TransferSessionTest::aBadFileLeavesTheSetAsItWas() {
    QFETCH(bool, writeTab);
    QFETCH(QByteArray, text);
    QFETCH(QString, failure);
    Bench b;
    b.state.transfer().keys = {"200001"};
    b.state.transfer().values = {{"200001", 11}};
    const QString seen = b.load(writeTab, "bad.file", text);
    if (failure.isEmpty())
        QVERIFY2(seen.startsWith("FormatException"), qPrintable(seen));
    else
        QCOMPARE(seen, failure);
    // The set from before the load is whole, which holds only if the file is fully parsed before
    // anything is replaced.
    QCOMPARE(b.state.transfer().keys, QStringList{"200001"});
    QCOMPARE(b.state.transfer().values.value("200001"), qint64(11));
}

void TransferSessionTest::aCancelledDialogChangesNothing() {
    Bench b;
    const QStringList before = b.state.transfer().keys;
    QSignalSpy shown(&b.state, &WorkbenchState::messageShown);
    // No answer is queued, so the scripted dialog acts as one the user cancelled. Cancelling is no
    // failure, hence the empty text, and the spy shows that no message was raised either.
    QCOMPARE(failureOf(importTransferList(b.state, true, nullptr)), QString());
    QCOMPARE(b.dialogs->opened, 1);
    QCOMPARE(b.state.transfer().keys, before);
    QCOMPARE(shown.size(), 0);
    QCOMPARE(failureOf(saveTransferList(b.state, nullptr)), QString());
    QCOMPARE(shown.size(), 0);
}

void TransferSessionTest::writingSendsTheLaterValueOnce() {
    Bench b;
    QCOMPARE(
        b.load(true, "twice.iparam", "20000110,5,True\r\n20000210,6,True\r\n20000110,9,True\r\n"),
        QString());
    QCOMPARE(failureOf(b.transfer.write()), QString());
    QCOMPARE(b.state.controller()->values().value("200001"), qint64(9));
    QCOMPARE(b.state.controller()->values().value("200002"), qint64(6));
    // The status counts the three rows of the list, although only two objects went to the drive.
    QCOMPARE(b.state.status, QStringLiteral("3 parameters processed, 0 read back differently"));
    const QStringList writes = b.state.controller()->logLines().filter("Write 200001");
    // The list names it twice; it is written once, with the later value,
    // and read back once.
    QCOMPARE(writes.size(), 1);
    QVERIFY2(writes.first().contains("= 9"), qPrintable(writes.first()));
    QCOMPARE(b.state.controller()->logLines().filter("Read 200001").size(), 1);
    // Writing reads each object back, and that result serves as a comparison, so no separate
    // compare is needed here.
    QCOMPARE(b.transfer.compared("200001")->state, ComparedValue::State::same);
}

void TransferSessionTest::aComparisonStandsForItsValueAndItsConnection() {
    Bench b;
    DriveController* controller = b.state.controller();
    // Gives the simulated drive 5 and 1, while the list loaded next asks for 5 and 6: one object
    // that matches and one that differs.
    await(controller->writeParameter(*controller->parameter("200001"), 5));
    await(controller->writeParameter(*controller->parameter("200002"), 1));
    QCOMPARE(b.load(true, "list.iparam", "20000110,5,True\r\n20000210,6,True\r\n"), QString());
    // Before any comparison there are no known differences, so the action is not offered, and
    // calling it anyway fails with a message instead of writing the whole list.
    QVERIFY(!b.transfer.canWriteDifferences());
    QCOMPARE(failureOf(b.transfer.writeDifferences()),
             "Bad state: No compared object differs from the list");
    QCOMPARE(failureOf(b.transfer.compare()), QString());
    QCOMPARE(b.state.status, "1 of 2 objects match, 1 differ");
    QCOMPARE(b.transfer.compared("200001")->state, ComparedValue::State::same);
    QCOMPARE(b.transfer.compared("200002")->actual, qint64(1));
    QVERIFY(b.transfer.canWriteDifferences());

    // A list that gives another value was not compared.
    QCOMPARE(b.load(true, "list.iparam", "20000110,7,True\r\n20000210,6,True\r\n"), QString());
    // 200001 was compared when the list said 5, and the list now says 7, so that result is
    // dropped. 200002 still asks for 6 and keeps its result.
    QVERIFY(!b.transfer.compared("200001"));
    QCOMPARE(b.transfer.compared("200002")->state, ComparedValue::State::differs);
    // The object without a result counts in the total of 2 but neither as a match nor as a
    // difference.
    QCOMPARE(b.transfer.compareSummary(), "0 of 2 objects match, 1 differ");

    // What was read stays while offline, but a new connection may be
    // another drive.
    await(controller->disconnect());
    // The result can still be viewed offline, but it cannot be acted on without a connection.
    QVERIFY(b.transfer.compared("200002"));
    QVERIFY(!b.transfer.canWriteDifferences());
    controller->connectSimulator();
    QVERIFY(!b.transfer.compared("200002"));
    QCOMPARE(b.transfer.compareSummary(), "Not compared yet");
    QVERIFY(!b.transfer.canWriteDifferences());
}

void TransferSessionTest::aMappingFileEmptiesTheValuesUntilRead() {
    Bench b;
    QCOMPARE(b.load(true, "list.iparam", "20000110,5,True\r\n"), QString());
    QVERIFY(b.transfer.canWrite());
    QCOMPARE(b.load(false, "map.oparam", "20000110\r\n60630020\r\n7FFF0010\r\n"), QString());
    // 7FFF00 is unknown and left out. 606300 stays although it cannot be written, because a
    // mapping lists what to read.
    QCOMPARE(b.state.transfer().keys, (QStringList{"200001", "606300"}));
    // The 5 loaded earlier belonged to the old list. Had it stayed, a write could send it although
    // the new file names no value at all.
    QVERIFY(b.state.transfer().values.isEmpty());
    QVERIFY(!b.transfer.canWrite());
    QCOMPARE(failureOf(b.transfer.read()), QString());
    QCOMPARE(b.state.transfer().values.size(), 2);
    QCOMPARE(b.state.status, QStringLiteral("2 parameters processed"));
    QVERIFY(b.transfer.canWrite()); // 200001 was read and is writable
}

void TransferSessionTest::aBackupSwitchesOffWhatItCannotVouchFor() {
    Bench b;
    // 200001 was read by this screen, 607A00 and the others are the drive's
    // last known values; 200004 and 2FF001 were never read.
    b.state.transfer().keys = {"200001", "200004", "607A00", "604100", "101001", "2FF001"};
    b.state.transfer().values = {{"200001", 321}};
    b.state.controller()->storeValues({{"607A00", 1234}, {"604100", 64}, {"101001", 5}});
    // Makes sure these two really are unknown to the controller; otherwise the empty rows expected
    // below would test nothing.
    QVERIFY(!b.state.controller()->values().contains("200004"));
    QVERIFY(!b.state.controller()->values().contains("2FF001"));
    const QString path = b.folder.filePath("out.iparam");
    b.dialogs->saveAnswers.append(path);
    QCOMPARE(failureOf(saveTransferList(b.state, nullptr)), QString());

    // Unknown values are kept as rows but switched off and left empty (a 0
    // would read as one the drive had); a read-only object and the store
    // and save commands are never rows a Write would send.
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // 200001 takes the 321 held by the transfer set, and 607A00 falls back to the controller's
    // 1234. 604100 and 101001 keep their known values but are switched off, while 200004 and
    // 2FF001 are switched off and empty.
    QCOMPARE(saved.readAll(), QByteArray("20000110,321,True\r\n"
                                         "20000410,,False\r\n"
                                         "607A0020,1234,True\r\n"
                                         "60410010,64,False\r\n"
                                         "10100120,5,False\r\n"
                                         "2FF00110,,False\r\n"));
    QCOMPARE(b.dialogs->suggestedNames, QStringList{"parameters.iparam"});
    // The count covers only the two objects without a value, not the two others that are switched
    // off for a different reason.
    QCOMPARE(b.state.status, "Saved: out.iparam (2 never read, saved switched off)");

    // Loaded back, only what was known is written.
    b.dialogs->openAnswers.append(path);
    QCOMPARE(failureOf(importTransferList(b.state, true, nullptr)), QString());
    QCOMPARE(b.state.transfer().keys, (QStringList{"200001", "607A00"}));
}

// In both rows the job is cancelled while its first object is under way. A read then brings back
// 111 alone and leaves the drive as it was; a write leaves the list whole but changes only the
// first object, from 111 to 5.
void TransferSessionTest::oneJobAtATimeAndCancelStopsBetweenObjects_data() {
    QTest::addColumn<bool>("writing");
    QTest::addColumn<QMap<QString, qint64>>("listed"); // the transfer values after the job
    QTest::addColumn<QList<quint32>>("onDrive");       // 0x2000/01 to /03 after the job

    QTest::newRow("read") << false << QMap<QString, qint64>{{"200001", 111}}
                          << QList<quint32>{111, 222, 333};
    // Only the object on the line when Cancel came is written; the rest of
    // the list never reaches the drive.
    const QMap<QString, qint64> list{{"200001", 5}, {"200002", 6}, {"200003", 7}};
    QTest::newRow("write") << true << list << QList<quint32>{5, 222, 333};
}

void TransferSessionTest::oneJobAtATimeAndCancelStopsBetweenObjects() {
    QFETCH(bool, writing);
    using Values = QMap<QString, qint64>;
    // The alias is needed because QFETCH is a macro, and the comma inside the map's template
    // arguments would be taken as separating two macro arguments.
    QFETCH(Values, listed);
    QFETCH(QList<quint32>, onDrive);
    // Declared before the bench so that it is destroyed after it: the link factory holds a
    // reference to this drive.
    DriveEmulator drive(1);
    drive.setObject(0x2000, 1, 16, 111);
    drive.setObject(0x2000, 2, 16, 222);
    drive.setObject(0x2000, 3, 16, 333);
    // Starts without the simulator, since this test connects over the serial line instead.
    Bench b(false);
    // Has to be set before connectSerial, which gets its line from here. The controller owns the
    // line it is given, while the drive behind it stays with the test.
    b.state.controller()->setLinkFactory(
        [&drive] { return std::unique_ptr<SerialLink>(new FakeSerialLine(&drive)); },
        std::chrono::milliseconds(50));
    await(b.state.controller()->connectSerial("COM3", 115200, 1));
    b.state.transfer().keys = {"200001", "200002", "200003"};
    if (writing)
        b.state.transfer().values = {{"200001", 5}, {"200002", 6}, {"200003", 7}};

    // The drive holds its answers: the job waits on its first object.
    drive.setFault("late answer");
    auto job = writing ? b.transfer.write() : b.transfer.read();
    QTRY_VERIFY(b.transfer.busy());
    // Nothing is finished yet out of three, because the first object is still waiting for its
    // answer.
    QCOMPARE(b.transfer.progress(), (std::pair<qsizetype, qsizetype>(0, 3)));
    QVERIFY(!b.transfer.canRead());
    QVERIFY(!b.transfer.canWrite());
    // A list loaded now would be overwritten by what a Read brings back, or
    // written half old, half new.
    QCOMPARE(b.load(true, "late.iparam", "20000110,5,True\r\n"),
             "Bad state: A parameter transfer is running");
    QCOMPARE(b.state.transfer().keys, (QStringList{"200001", "200002", "200003"}));
    // The same refusal is checked in the other language, then English is restored for the status
    // compared at the end.
    b.state.setLanguage(false);
    QCOMPARE(failureOf(b.transfer.read()),
             QString::fromUtf8("Bad state: 파라미터 전송이 진행 중입니다"));
    b.state.setLanguage(true);

    // Cancel comes before the held answer is let go. In the reverse order the job could move on to
    // its second object first, and the counts below would no longer be certain.
    b.transfer.cancel();
    drive.setFault("none");
    drive.flushLate();
    // A cancelled job ends normally, with no failure text; only the status tells that it was cut
    // short.
    QCOMPARE(failureOf(std::move(job)), QString());
    QVERIFY(!b.transfer.busy());
    // The object already on the line is completed and counted, which gives 1 of 3.
    QCOMPARE(b.state.status, "Cancelled: 1 of 3 parameters processed");
    QCOMPARE(b.state.transfer().values, listed);
    // Subindexes run from 1 and the expected list from 0, hence the shift by one.
    for (int sub = 1; sub <= 3; ++sub)
        QCOMPARE(drive.value(0x2000, sub), onDrive.at(sub - 1));
    await(b.state.controller()->disconnect());
}

void TransferSessionTest::savingNamesTheFileWritten() {
    Bench b(false);
    const QString path = b.folder.filePath("another name.txt");
    b.dialogs->saveAnswers.append(path);
    QCOMPARE(failureOf(saveFile(b.state, nullptr, "Molvane.prj", QString::fromUtf8("한글\r\n"))),
             QString());
    // The file written, not the name suggested.
    QCOMPARE(b.state.status, QStringLiteral("Saved: another name.txt"));
    QCOMPARE(b.dialogs->suggestedNames, QStringList{"Molvane.prj"});
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QString::fromUtf8("한글\r\n").toUtf8()); // no byte-order mark

    // A place that cannot be written fails and leaves nothing behind.
    b.dialogs->saveAnswers.append(b.folder.filePath("no such folder/file.prj"));
    // The parent folder does not exist, so the file cannot be created; only the start of the
    // message is compared.
    QVERIFY(failureOf(saveFile(b.state, nullptr, "Molvane.prj", "x")).startsWith("Cannot write"));
}

void TransferSessionTest::buttonsFollowTheConnection() {
    Bench b(false);
    // Gives a listed key a value, so that it is the missing connection, not an empty set, that
    // keeps writing switched off. This relies on the loaded workbench starting with at least one
    // key.
    b.state.transfer().values = {{b.state.transfer().keys.first(), 1}};
    QVERIFY(!b.transfer.canRead());
    QVERIFY(!b.transfer.canWrite());
    QVERIFY(!b.transfer.canSaveInEeprom());
    // Connecting is the only change between the two groups of checks, so it alone must switch the
    // buttons on.
    b.state.controller()->connectSimulator();
    QVERIFY(b.transfer.canRead());
    QVERIFY(b.transfer.canSaveInEeprom());
}

// As the Q_OBJECT class lives in this .cpp file, its moc output is included below, where the class
// is already declared.
QTEST_MAIN(TransferSessionTest)
#include "tst_transfer_session.moc"
