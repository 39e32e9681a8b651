/*
 * Drives the transfer screen as a user would, clicking its buttons in a real window and reading
 * its labels, tabs and progress bar. TransferFrame joins the window and its state with scripted
 * file dialogs, and the drive behind it is either the simulator or a DriveEmulator on a fake
 * serial line. The screen follows the state through the event loop, so tests either wait with the
 * QTRY macros or call refreshNow() before they look. The last test needs the emulator because it
 * must hold a reply back to catch a read half done.
 */
#include "support/await.h"
#include "support/drive_emulator.h"
#include "support/fake_serial_line.h"
#include "support/scripted_file_dialogs.h"
#include "support/workbench_frame.h"
#include "ui/legacy_controls.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct TransferFrame : WorkbenchFrame, FileDesk {

    explicit TransferFrame(bool english = true) : WorkbenchFrame(english) {
        // The scripted dialogs go in before the screen opens, so no button can bring up a real
        // file dialog, which would block the test.
        state.fileDialogs = dialogs;
        show("ExPara_form");
    }
    LegacyButton* button(const QString& name) const { return find<LegacyButton>(name); }
};

} // namespace

class TransferScreenTest : public QObject {
    Q_OBJECT

private slots:
    void offlineOnlyTheFileButtonsWork();
    void aListRoundTripsThroughTheDrive();
    void aMappingFileEmptiesTheWriteSet();
    void textsFollowTheLanguage();
    void aRunningReadShowsHowFarItIsAndCancels_data();
    void aRunningReadShowsHowFarItIsAndCancels();
};

void TransferScreenTest::offlineOnlyTheFileButtonsWork() {
    TransferFrame f;
    // With a value present, the write button below can only be disabled for want of a connection.
    // The state was changed directly, hence the explicit refresh.
    f.state.transferValues.insert(f.state.transferKeys.last(), 1);
    f.window.refreshNow();
    QVERIFY(f.button("writeOpenButton")->isEnabled());
    QVERIFY(!f.button("writeRunButton")->isEnabled());
    // Despite the similar names, writeSaveButton is the one labelled "Save in EEPROM" and needs
    // the drive, while readSaveButton writes a file and works offline.
    QVERIFY(!f.button("writeSaveButton")->isEnabled());
    QVERIFY(f.button("readOpenButton")->isEnabled());
    QVERIFY(!f.button("readRunButton")->isEnabled());
    QVERIFY(f.button("readSaveButton")->isEnabled());
    QCOMPARE(f.find<QLabel>("writeCount")->text(), QStringLiteral("30 objects"));

    f.state.controller()->connectSimulator();
    // Only the first check has to wait for the screen to catch up with the connection; the two
    // after it look at the same refreshed screen.
    QTRY_VERIFY(f.button("writeRunButton")->isEnabled());
    QVERIFY(f.button("writeSaveButton")->isEnabled());
    QVERIFY(f.button("readRunButton")->isEnabled());
}

void TransferScreenTest::aListRoundTripsThroughTheDrive() {
    TransferFrame f;
    DriveController* controller = f.state.controller();
    controller->connectSimulator();
    // The rows cover a plain, a hexadecimal and a negative value; 0x1F is 31.
    const QByteArray list = "20000110,321,True\r\n20000210,0x1F,True\r\n607A0020,-5000,True\r\n";
    f.dialogs->openAnswers.append(f.file("in.iparam", list));
    QTest::mouseClick(f.button("writeOpenButton"), Qt::LeftButton);
    QTRY_COMPARE(f.state.status, QStringLiteral("3 objects loaded"));
    QTRY_COMPARE(f.find<QLabel>("writeCount")->text(), QStringLiteral("3 objects"));

    // A click on a disabled button does nothing, so the test waits for the button before pressing
    // it.
    QTRY_VERIFY(f.button("writeRunButton")->isEnabled());
    QTest::mouseClick(f.button("writeRunButton"), Qt::LeftButton);
    QTRY_COMPARE(f.state.status, QStringLiteral("3 parameters processed"));
    QCOMPARE(controller->values().value("200001"), qint64(321));
    QCOMPARE(controller->values().value("200002"), qint64(31));
    QCOMPARE(controller->values().value("607A00"), qint64(-5000));

    // Read back what the drive holds, then save it: the same rows come out,
    // with the hex value in decimal.
    f.state.transferValues.clear();
    // The values were just emptied, so the three that appear next must come from the drive and not
    // from the imported list.
    f.find<QTabWidget>("transferTabs")->setCurrentIndex(1);
    QTest::mouseClick(f.button("readRunButton"), Qt::LeftButton);
    // Waits for the values and not for the status: the write left "3 parameters processed" there
    // already, so a wait for that text could end before the read had done anything.
    QTRY_COMPARE(f.state.transferValues.size(), 3);
    const QString out = f.folder.filePath("out.iparam");
    f.dialogs->saveAnswers.append(out);
    QTest::mouseClick(f.button("readSaveButton"), Qt::LeftButton);
    QTRY_COMPARE(f.state.status, QStringLiteral("Saved: parameters.iparam"));
    QFile saved(out);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(),
             QByteArray("20000110,321,True\r\n20000210,31,True\r\n607A0020,-5000,True\r\n"));
}

void TransferScreenTest::aMappingFileEmptiesTheWriteSet() {
    TransferFrame f;
    f.state.controller()->connectSimulator();
    f.dialogs->openAnswers.append(f.file("in.iparam", "20000110,5,True\r\n"));
    QTest::mouseClick(f.button("writeOpenButton"), Qt::LeftButton);
    // Shows that writing was possible before the mapping file arrives, so the disabled button
    // further down is that file's doing.
    QTRY_VERIFY(f.button("writeRunButton")->isEnabled());

    f.dialogs->openAnswers.append(f.file("map.oparam", "20000110\r\n60630020\r\n"));
    QTest::mouseClick(f.button("readOpenButton"), Qt::LeftButton);
    QTRY_COMPARE(f.state.status, QStringLiteral("2 objects loaded"));
    QTRY_VERIFY(!f.button("writeRunButton")->isEnabled());
    QCOMPARE(f.find<QLabel>("readCount")->text(), QStringLiteral("2 objects"));
}

void TransferScreenTest::textsFollowTheLanguage() {
    // Starts in Korean and switches while the screen is open. The tabs pointer is kept across the
    // switch, so the screen must relabel its widgets in place and not rebuild them.
    TransferFrame f(false);
    auto* tabs = f.find<QTabWidget>("transferTabs");
    QCOMPARE(tabs->tabText(0), QString::fromUtf8("드라이브에 쓰기"));
    QCOMPARE(f.button("readOpenButton")->text(), QString::fromUtf8("읽기 목록 열기"));
    QCOMPARE(f.find<QLabel>("writeCount")->text(), QString::fromUtf8("30 개 객체"));
    f.state.setLanguage(true);
    QTRY_COMPARE(tabs->tabText(1), QStringLiteral("Read Setting"));
    QCOMPARE(f.button("writeSaveButton")->text(), QStringLiteral("Save in EEPROM"));
}

void TransferScreenTest::aRunningReadShowsHowFarItIsAndCancels_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("cancelled");
    QTest::newRow("en 1440") << true << QSize(1440, 900)
                             << "Cancelled: 1 of 3 parameters processed";
    QTest::newRow("ko 1024") << false << QSize(1024, 600)
                             << QString::fromUtf8("취소됨: 3개 중 1개 파라미터 처리");
}

void TransferScreenTest::aRunningReadShowsHowFarItIsAndCancels() {
    QFETCH(bool, english);
    QFETCH(QSize, size);
    QFETCH(QString, cancelled);
    DriveEmulator drive(1); // outlives the window, whose controller talks to it
    // Index and subindex together make the key: 0x2000 and 1 become 200001, which is how the
    // transfer keys below name these three objects.
    drive.setObject(0x2000, 1, 16, 111);
    drive.setObject(0x2000, 2, 16, 222);
    drive.setObject(0x2000, 3, 16, 333);
    TransferFrame f(english);
    f.window.resize(size);
    // The factory has to be set before connectSerial(), so that the connection opens the fake
    // line. Each call hands over a new line, but all of them talk to the one drive captured by
    // reference.
    f.state.controller()->setLinkFactory(
        [&drive] { return std::unique_ptr<SerialLink>(new FakeSerialLine(&drive)); },
        std::chrono::milliseconds(2000));
    await(f.state.controller()->connectSerial("COM3", 115200, 1));
    f.state.transferKeys = {"200001", "200002", "200003"};
    f.window.refreshNow();
    f.find<QTabWidget>("transferTabs")->setCurrentIndex(1);

    // Set only after connecting, so that the connection itself gets its answers. The first reply
    // is now held back and the read stands at 0 of 3 while the screen is checked.
    drive.setFault("late answer");
    QTest::mouseClick(f.button("readRunButton"), Qt::LeftButton);
    auto* progress = f.find<QProgressBar>("readProgress");
    QTRY_VERIFY(progress->isVisible());
    QCOMPARE(progress->text(), "0 / 3");
    QVERIFY(f.button("readCancelButton")->isVisible());
    // Nothing that would change the list while the Read works through it.
    QVERIFY(!f.button("readOpenButton")->isEnabled());
    QVERIFY(!f.button("readSaveButton")->isEnabled());
    QVERIFY(!f.button("readRunButton")->isEnabled());
    QVERIFY(!f.button("writeOpenButton")->isEnabled());
    // The data tag is part of the picture's name, so the English and the Korean run do not
    // overwrite each other.
    f.shot(QStringLiteral("transfer-reading-") + QString::fromLatin1(QTest::currentDataTag()));

    // The order decides the count. Cancelling comes while the first reply is still out; releasing
    // it then lets that one object finish, which gives 1 of 3. With the reply released first, the
    // read could go on to further objects.
    QTest::mouseClick(f.button("readCancelButton"), Qt::LeftButton);
    drive.setFault("none");
    drive.flushLate();
    QTRY_COMPARE(f.state.status, cancelled);
    QTRY_VERIFY(!progress->isVisible());
    QVERIFY(f.button("readOpenButton")->isEnabled());
    // A cancelled read keeps what it already got: 111 for the first object and nothing for the
    // other two.
    QCOMPARE(f.state.transferValues, (QMap<QString, qint64>{{"200001", 111}}));
    // Waits for the disconnect to finish while the emulator, the window and the controller all
    // still exist.
    await(f.state.controller()->disconnect());
}

QTEST_MAIN(TransferScreenTest)
#include "tst_transfer_screen.moc"
