/*
 * Runs TransferActions and saveFile without a window, from choosing a file to the values the drive
 * holds. Each test builds a Bench, queues the answers its file dialogs will give, calls an action
 * and compares the returned failure text, where an empty text means success. The actions share two
 * parts of the state: transferKeys, an ordered list that may repeat a key, and transferValues,
 * which holds one value per key. Much of what is checked here follows from that difference. A
 * parameter list fills both, whereas a mapping file sets the keys and empties the values until a
 * read.
 */
#include "app/save_file.h"
#include "app/screens/transfer_actions.h"
#include "app/workbench_state.h"
#include "support/await.h"
#include "support/scripted_file_dialogs.h"
#include "support/test_text.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A workbench over the shipped data files whose file questions are answered
// from a prepared list, with files in a temporary folder.
struct Bench : FileDesk {
    // Must stay declared before transfer, which takes this state in its own initialiser; members
    // are built in order of declaration.
    WorkbenchState state{QStringLiteral(MOLVANE_SOURCE_DIR)};
    TransferActions transfer{state};

    explicit Bench(bool connected = true) {
        // Loading comes first, as connecting and the tests rely on the loaded objects. English is
        // chosen because the expected status texts below are English.
        await(state.load());
        state.setLanguage(true);
        state.fileDialogs = dialogs;
        if (connected)
            state.controller()->connectSimulator();
    }
    // Writes the bytes to the temporary folder, queues that path as the next dialog answer and
    // runs the import. With writeTab true the file is read as an .iparam list, with false as an
    // .oparam mapping.
    QString load(bool writeTab, const QString& name, const QByteArray& bytes) {
        dialogs->openAnswers.append(file(name, bytes));
        return failureOf(transfer.importParameters(writeTab, nullptr));
    }
};

} // namespace

class TransferActionsTest : public QObject {
    Q_OBJECT

private slots:
    void aParameterListBecomesTheWriteSet_data();
    void aParameterListBecomesTheWriteSet();
    void aBadFileLeavesTheSetAsItWas_data();
    void aBadFileLeavesTheSetAsItWas();
    void aCancelledDialogChangesNothing();
    void writingSendsTheLaterValueOnce();
    void aMappingFileEmptiesTheValuesUntilRead();
    void savedListHoldsReadThenKnownValues();
    void savingReportsTheSuggestedName();
    void buttonsFollowTheConnection();
};

void TransferActionsTest::aParameterListBecomesTheWriteSet_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QList<qint64>>("values");
    // The first six digits of a row become the key, so 20000110 gives 200001. 0x7D0 is 2000, the
    // same as the decimal row with spaces around it, and -0 comes out as plain 0.
    QTest::newRow("hex and decimal")
        << QByteArray("20000110,0x7D0,True\r\n20000210, 2000 ,True\r\n20000310,-0,True\r\n")
        << QStringList{"200001", "200002", "200003"} << QList<qint64>{2000, 2000, 0};
    // The first three rows drop out in the order the name gives, which leaves only 200002. Its
    // explicit plus sign is accepted.
    QTest::newRow("disabled, unknown and read-only rows are skipped")
        << QByteArray(
               "20000110,5,False\r\n7FFF0010,5,True\r\n60630020,5,True\r\n20000210,+7,True\r\n")
        << QStringList{"200002"} << QList<qint64>{7};
    // A list with nothing enabled is no failure: it loads as an empty set, and canWrite() must
    // then say no.
    QTest::newRow("every row disabled") << QByteArray("20000110,5,False\r\n20000210,6,False\r\n")
                                        << QStringList{} << QList<qint64>{};
    // Both rows stay in the key list, but the later 9 replaces the 5 in the map, so both positions
    // look up 9.
    QTest::newRow("the same object twice")
        << QByteArray("20000110,5,True\r\n20000110,9,True\r\n") << QStringList{"200001", "200001"}
        << QList<qint64>{9, 9};
}

void TransferActionsTest::aParameterListBecomesTheWriteSet() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, keys);
    QFETCH(QList<qint64>, values);
    Bench b;
    QCOMPARE(b.load(true, "list.iparam", text), QString());
    QCOMPARE(b.state.transferKeys, keys);
    for (qsizetype i = 0; i < keys.size(); ++i)
        QCOMPARE(b.state.transferValues.value(keys[i]), values[i]);
    // The count follows the key list, so an object named twice counts as two.
    QCOMPARE(b.state.status, QStringLiteral("%1 objects loaded").arg(keys.size()));
    QCOMPARE(b.transfer.canWrite(), !keys.isEmpty());
}

void TransferActionsTest::aBadFileLeavesTheSetAsItWas_data() {
    QTest::addColumn<bool>("writeTab");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("failure");
    // The good first row is the point: its 5 must not reach the set when the second row fails.
    QTest::newRow("a value that is not a number")
        << true << QByteArray("20000110,5,True\r\n20000210,fast,True\r\n")
        << "FormatException: Invalid parameter value: fast";
    QTest::newRow("hex without digits") << true << QByteArray("20000110,0x,True\r\n")
                                        << "FormatException: Invalid parameter value: 0x";
    QTest::newRow("a broken row") << true << QByteArray("20000110;5;1\r\n")
                                  << "FormatException: Invalid .iparam row: 20000110;5;1";
    QTest::newRow("not UTF-8") << true << QByteArray("20000110,5,1\xff\r\n") << QString();
    QTest::newRow("a broken mapping") << false << QByteArray("nonsense\r\n")
                                      << "FormatException: Invalid .oparam mapping: nonsense";
}

void TransferActionsTest::aBadFileLeavesTheSetAsItWas() {
    QFETCH(bool, writeTab);
    QFETCH(QByteArray, text);
    QFETCH(QString, failure);
    Bench b;
    // The value 11 is in none of the files, and several of them offer 5 for this same key, so even
    // a partly applied import would show.
    b.state.transferKeys = {"200001"};
    b.state.transferValues = {{"200001", 11}};
    const QString seen = b.load(writeTab, "bad.file", text);
    // A row without an exact text only has to fail as a FormatException; the wording after that is
    // left open.
    if (failure.isEmpty())
        QVERIFY2(seen.startsWith("FormatException"), qPrintable(seen));
    else
        QCOMPARE(seen, failure);
    QCOMPARE(b.state.transferKeys, QStringList{"200001"});
    QCOMPARE(b.state.transferValues.value("200001"), qint64(11));
}

void TransferActionsTest::aCancelledDialogChangesNothing() {
    Bench b;
    const QStringList before = b.state.transferKeys;
    QSignalSpy shown(&b.state, &WorkbenchState::messageShown);
    // No answer has been queued, which the scripted dialog treats as a cancel. That must come back
    // as no failure and no message, and the opened count below shows that the dialog really was
    // asked for.
    QCOMPARE(failureOf(b.transfer.importParameters(true, nullptr)), QString());
    QCOMPARE(b.dialogs->opened, 1);
    QCOMPARE(b.state.transferKeys, before);
    QCOMPARE(shown.size(), 0);
    QCOMPARE(failureOf(b.transfer.saveToFile(nullptr)), QString());
    QCOMPARE(shown.size(), 0);
}

void TransferActionsTest::writingSendsTheLaterValueOnce() {
    Bench b;
    // The second 200001 comes after 200002, so the repeat is found even when the two rows are not
    // neighbours.
    QCOMPARE(
        b.load(true, "twice.iparam", "20000110,5,True\r\n20000210,6,True\r\n20000110,9,True\r\n"),
        QString());
    QCOMPARE(failureOf(b.transfer.write()), QString());
    QCOMPARE(b.state.controller()->values().value("200001"), qint64(9));
    QCOMPARE(b.state.controller()->values().value("200002"), qint64(6));
    // Three and not two: a repeated key is processed once for each place it has in the list.
    QCOMPARE(b.state.status, QStringLiteral("3 parameters processed"));
    const QStringList writes = b.state.controller()->logLines().filter("Write 200001");
    QCOMPARE(writes.size(), 2); // the list names it twice; both carry the later value
    for (const QString& line : writes)
        QVERIFY2(line.contains("= 9"), qPrintable(line));
}

void TransferActionsTest::aMappingFileEmptiesTheValuesUntilRead() {
    Bench b;
    QCOMPARE(b.load(true, "list.iparam", "20000110,5,True\r\n"), QString());
    QVERIFY(b.transfer.canWrite());
    QCOMPARE(b.load(false, "map.oparam", "20000110\r\n60630020\r\n7FFF0010\r\n"), QString());
    // The read-only 606300 is kept here, though a parameter list would skip it, because a mapping
    // only says what to read. The unknown 7FFF00 is still dropped.
    QCOMPARE(b.state.transferKeys, (QStringList{"200001", "606300"}));
    QVERIFY(b.state.transferValues.isEmpty());
    // The drive is connected and the keys are set, so the missing values alone are what forbids
    // writing.
    QVERIFY(!b.transfer.canWrite());
    QCOMPARE(failureOf(b.transfer.read()), QString());
    QCOMPARE(b.state.transferValues.size(), 2);
    QCOMPARE(b.state.status, QStringLiteral("2 parameters processed"));
    QVERIFY(b.transfer.canWrite()); // 200001 was read and is writable
}

void TransferActionsTest::savedListHoldsReadThenKnownValues() {
    Bench b;
    b.state.transferKeys = {"200001", "200A00", "607A00"};
    // Only 200001 has a transfer value. The row for 607A00 must therefore be filled from what the
    // controller already knows, which is noted before the save.
    b.state.transferValues = {{"200001", 321}};
    const QString path = b.folder.filePath("out.iparam");
    b.dialogs->saveAnswers.append(path);
    const qint64 known = b.state.controller()->values().value("607A00", 0);
    QCOMPARE(failureOf(b.transfer.saveToFile(nullptr)), QString());
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    QVERIFY(bytes.startsWith("20000110,321,True\r\n"));
    QVERIFY2(bytes.contains(QByteArray("607A0020,") + QByteArray::number(known) + ",True\r\n"),
             bytes.constData());
    QCOMPARE(b.dialogs->suggestedNames, QStringList{"parameters.iparam"});
}

void TransferActionsTest::savingReportsTheSuggestedName() {
    // Saving a file needs no drive, so this bench stays unconnected.
    Bench b(false);
    const QString path = b.folder.filePath("another name.txt");
    b.dialogs->saveAnswers.append(path);
    QCOMPARE(failureOf(saveFile(b.state, nullptr, "Molvane.prj", QString::fromUtf8("한글\r\n"))),
             QString());
    // The status gives the suggested name, not the chosen one: the file went to "another
    // name.txt".
    QCOMPARE(b.state.status, QStringLiteral("Saved: Molvane.prj"));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QString::fromUtf8("한글\r\n").toUtf8()); // no byte-order mark

    // A place that cannot be written fails and leaves nothing behind.
    b.dialogs->saveAnswers.append(b.folder.filePath("no such folder/file.prj"));
    QVERIFY(failureOf(saveFile(b.state, nullptr, "Molvane.prj", "x")).startsWith("Cannot write"));
}

void TransferActionsTest::buttonsFollowTheConnection() {
    Bench b(false);
    // With a value in place, the refusal to write below can only come from the missing connection.
    b.state.transferValues = {{b.state.transferKeys.first(), 1}};
    QVERIFY(!b.transfer.canRead());
    QVERIFY(!b.transfer.canWrite());
    QVERIFY(!b.transfer.canSaveInEeprom());
    b.state.controller()->connectSimulator();
    QVERIFY(b.transfer.canRead());
    QVERIFY(b.transfer.canSaveInEeprom());
}

QTEST_MAIN(TransferActionsTest)
#include "tst_transfer_actions.moc"
