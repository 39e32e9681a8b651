// The firmware screen in the real window: loading a file, the refusals that
// must leave everything as it was, and whole transfers through the real
// serial library over a pseudo-terminal to the emulated bootloader (see
// support/pty_port.h; those skip where a pty cannot be mounted).

#include "app/screens/firmware/firmware_screen.h"

#include "app/dialogs/connection_dialog.h"
#include "app/frame/molvane_app.h"

#include "support/bootloader_emulator.h"
#include "support/bootloader_line.h"
#include "support/drive_emulator.h"
#include "support/fake_serial_line.h"
#include "support/pty_port.h"
#include "support/scripted_file_dialogs.h"
#include "support/test_text.h"
#include "support/workbench_frame.h"
#include "ui/legacy_controls.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

namespace {

// Bytes that depend on their position. i * 7 alone would repeat every 256 bytes and make all
// 1024-byte blocks equal; i / 251 shifts the pattern, so that the blocks of a 2500-byte image
// start with 0, 4 and 8. A block that is swapped or sent twice therefore shows up when the
// received file is compared.
QByteArray imageBytes(qsizetype size) {
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// The workbench window opened on the firmware screen, with file dialogs that answer from a script.
// FileDesk supplies those dialogs and writes the files they name.
struct FirmwareFrame : WorkbenchFrame, FileDesk {

    explicit FirmwareFrame(bool english = true) : WorkbenchFrame(english) {
        // The scripted dialogs are in place before the screen is shown, so no click can open a
        // real one.
        state.fileDialogs = dialogs;
        show(QStringLiteral("FwDl_form"));
    }
    LegacyButton* button(const QString& name) const { return find<LegacyButton>(name); }
    QString text(const QString& name) const { return find<QLabel>(name)->text(); }
    QString log() const { return find<QPlainTextEdit>("firmwareLog")->toPlainText(); }
    // Loads a file through the Load button and waits until it is shown.
    void load(const QString& name, const QByteArray& bytes) {
        // The answer is queued before the click, because the dialog takes it as soon as the button
        // opens it.
        dialogs->openAnswers.append(file(name, bytes));
        QTest::mouseClick(button("firmwareLoadButton"), Qt::LeftButton);
        // For example "drive.bin (2500 bytes)", the exact text of the file label.
        const QString shown =
            name + QStringLiteral(" (") + QString::number(bytes.size()) + QStringLiteral(" bytes)");
        // A failed check would only leave this helper and let the test run on without an image, so
        // the whole run is ended instead. That also makes load() unfit for files that are meant to
        // be refused.
        if (!QTest::qWaitFor([&] { return text("firmwareFile") == shown; }))
            qFatal("the file %s was not loaded: %s", qPrintable(name), qPrintable(state.status));
    }
};

} // namespace

class FirmwareScreenTest : public QObject {
    Q_OBJECT

    QString m_ptySkip;

private slots:
    // Asked once for the whole run. An empty text means that a pseudo-terminal can be used;
    // otherwise it is the reason given when the serial transfer test is skipped.
    void initTestCase() { m_ptySkip = PtyPort::unavailableReason(); }

    void idleScreenInBothLanguages_data();
    void idleScreenInBothLanguages();
    void loadingChecksTheImage_data();
    void loadingChecksTheImage();
    void cancelledDialogChangesNothing();
    void downloadRefusedOnTheSimulator_data();
    void downloadRefusedOnTheSimulator();
    void portThatCannotOpenEndsTheTransfer();
    void cancelCountsFromTheMomentDownloadIsPressed();
    void transferThroughTheSerialLine_data();
    void transferThroughTheSerialLine();
};

// The test reads the texts by position, so a new one belongs at the end of both lists.
void FirmwareScreenTest::idleScreenInBothLanguages_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("texts"); // load, transfer, port, settings, heading
    QTest::newRow("English") << true
                             << QStringList{"Load File", "Download",
                                            QString::fromUtf8("Port: Simulator  ·  115200 bps"),
                                            "COM Setting", "Info"};
    QTest::newRow("Korean") << false
                            << QStringList{
                                   QString::fromUtf8("펌웨어 파일 열기"),
                                   QString::fromUtf8("펌웨어 전송"),
                                   QString::fromUtf8("통신 포트: 시뮬레이터  ·  115200 bps"),
                                   QString::fromUtf8("통신 설정"), QString::fromUtf8("처리 내역")};
}

void FirmwareScreenTest::idleScreenInBothLanguages() {
    QFETCH(bool, english);
    QFETCH(QStringList, texts);
    FirmwareFrame f(english);
    QCOMPARE(f.button("firmwareLoadButton")->text(), texts[0]);
    QCOMPARE(f.button("firmwareTransferButton")->text(), texts[1]);
    QCOMPARE(f.text("firmwarePort"), texts[2]);
    QCOMPARE(f.button("firmwareSettingsButton")->text(), texts[3]);
    QCOMPARE(f.text("firmwareLogHeading"), texts[4]);
    QCOMPARE(f.text("firmwareFile"), QString::fromUtf8("—"));
    // The three spaces separate the percentage from the word for the state, which is still missing
    // here; later it reads, for example, "100%   Transferred · installation unverified".
    QCOMPARE(f.text("firmwareProgressText"), QStringLiteral("0%   "));
    QVERIFY(f.button("firmwareLoadButton")->isEnabled());
    // There is no image yet, so there is nothing to send, while a file and the port can already be
    // chosen.
    QVERIFY(!f.button("firmwareTransferButton")->isEnabled());
    QVERIFY(f.button("firmwareSettingsButton")->isEnabled());

    // A physical port is shown by its name.
    f.state.portName = QStringLiteral("/dev/ttyUSB3");
    // Only the state is changed and no port is opened. The comparison starts at the colon, so it
    // holds for both languages.
    f.state.baudRate = 57600;
    f.window.refreshNow();
    QVERIFY(f.text("firmwarePort").endsWith(QString::fromUtf8(": /dev/ttyUSB3  ·  57600 bps")));
}

// One row for each rule an image can break: its size, the characters of its name, and the room in
// the header. In the last row the name has 118 + 4 = 122 characters. The 10000 bytes matter as
// well, for a size of four digits would make the sum 127 and fit.
void FirmwareScreenTest::loadingChecksTheImage_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << "empty.bin" << QByteArray()
                           << "Invalid argument(s): Firmware must contain 1–99,999,999 bytes.";
    QTest::newRow("non-ASCII name") << QString::fromUtf8("드라이브.bin") << imageBytes(10)
                                    << "Invalid argument(s): Firmware filename must be printable "
                                       "ASCII.";
    // 122 + 1 + 5 digits of the size is one more than the header holds.
    QTest::newRow("name too long")
        << QString(118, QLatin1Char('n')) + QStringLiteral(".bin") << imageBytes(10000)
        << "Invalid argument(s): Firmware filename does not fit the bootloader header.";
}

void FirmwareScreenTest::loadingChecksTheImage() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    FirmwareFrame f;
    const QByteArray good = imageBytes(2500);
    // A good image goes in first, so that a refusal has something it could wrongly replace.
    f.load(QStringLiteral("drive.bin"), good);
    QCOMPARE(f.state.firmware.name, QStringLiteral("drive.bin"));
    QCOMPARE(f.log(), QStringLiteral("drive.bin: 2500 bytes"));
    QVERIFY(f.button("firmwareTransferButton")->isEnabled());

    // A file that fails the checks leaves the one loaded before.
    f.dialogs->openAnswers.append(f.file(name, bytes));
    // Clicked by hand and not through load(), which would wait for the refused name to appear and
    // then end the run.
    QTest::mouseClick(f.button("firmwareLoadButton"), Qt::LeftButton);
    QTRY_COMPARE(f.state.status, message);
    // The labels are drawn again before they are read; otherwise an old text could hide a state
    // that had changed.
    f.window.refreshNow();
    QCOMPARE(f.text("firmwareFile"), QStringLiteral("drive.bin (2500 bytes)"));
    QVERIFY(f.state.firmware.bytes == good);
    QCOMPARE(f.log(), QStringLiteral("drive.bin: 2500 bytes"));
    QVERIFY(f.button("firmwareTransferButton")->isEnabled());
}

void FirmwareScreenTest::cancelledDialogChangesNothing() {
    FirmwareFrame f;
    f.load(QStringLiteral("drive.bin"), imageBytes(3));
    // No value stands for a dialog that is closed without choosing a file.
    f.dialogs->openAnswers.append(std::nullopt);
    QTest::mouseClick(f.button("firmwareLoadButton"), Qt::LeftButton);
    // One dialog came from load() and one from this click. The count is what can be waited for,
    // since cancelling must change nothing else.
    QTRY_COMPARE(f.dialogs->opened, 2);
    f.window.refreshNow();
    QCOMPARE(f.text("firmwareFile"), QStringLiteral("drive.bin (3 bytes)"));
    QCOMPARE(f.log(), QStringLiteral("drive.bin: 3 bytes"));
    // Cancelling is no error and leaves no message.
    QVERIFY(f.state.status.isEmpty());
}

void FirmwareScreenTest::downloadRefusedOnTheSimulator_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("message");
    QTest::newRow("English") << true << "Bad state: Select a physical COM port in COM Setting.";
    QTest::newRow("Korean") << false
                            << QString::fromUtf8(
                                   "Bad state: 통신 설정에서 실제 시리얼 포트를 선택하십시오.");
}

void FirmwareScreenTest::downloadRefusedOnTheSimulator() {
    QFETCH(bool, english);
    QFETCH(QString, message);
    FirmwareFrame f(english);
    // A link is open on purpose: the refusal has to come before the transfer starts to close it.
    f.state.controller()->connectSimulator();
    f.load(QStringLiteral("drive.bin"), imageBytes(100));
    QTest::mouseClick(f.button("firmwareTransferButton"), Qt::LeftButton);
    QTRY_COMPARE(f.state.status, message);
    // The drive link the user has open is not touched.
    QVERIFY(f.state.controller()->connected());
    QVERIFY(!f.state.firmware.busy);
    // No progress and no "Opening" line in the log: the attempt ended before the transfer began.
    QVERIFY(!f.state.firmware.progress);
    QCOMPARE(f.log(), QStringLiteral("drive.bin: 100 bytes"));
}

void FirmwareScreenTest::portThatCannotOpenEndsTheTransfer() {
    FirmwareFrame f;
    DriveController* controller = f.state.controller();
    controller->connectSimulator();
    f.load(QStringLiteral("drive.bin"), imageBytes(100));
    // Any name other than the simulator's gets past the check for a physical port, so that the
    // failure comes from opening it.
    f.state.portName = QStringLiteral("/dev/molvane-no-such-port");
    f.window.refreshNow();
    // The link must be down before the port is opened for the transfer.
    bool openedWhileConnected = false;
    // Looks at every refresh request for the forbidden combination: the log already says "Opening"
    // while the controller is still connected. The end state alone would not tell in which order
    // the two steps happened.
    QObject::connect(&f.state, &WorkbenchState::refreshRequested, &f.window, [&] {
        if (f.state.firmware.log.contains(QStringLiteral("Opening")) && controller->connected())
            openedWhileConnected = true;
    });
    QTest::mouseClick(f.button("firmwareTransferButton"), Qt::LeftButton);
    QTRY_VERIFY(!f.state.status.isEmpty());
    QTRY_VERIFY(!f.state.firmware.busy);
    QVERIFY(!openedWhileConnected);
    // The simulator link was closed for the transfer and is not brought back after the failure.
    QVERIFY(!controller->connected());
    QVERIFY(!f.state.firmware.updater);
    f.window.refreshNow();
    const QStringList lines = f.log().split(QLatin1Char('\n'));
    // The loaded file, the attempt to open the port, and the error, which is the same text as the
    // status message.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[1], QString::fromUtf8("Opening /dev/molvane-no-such-port…"));
    QCOMPARE(lines[2], f.state.status);
    QVERIFY(f.button("firmwareLoadButton")->isEnabled());
    QVERIFY(f.button("firmwareSettingsButton")->isEnabled());
    QCOMPARE(f.button("firmwareTransferButton")->text(), QStringLiteral("Download"));
}

void FirmwareScreenTest::cancelCountsFromTheMomentDownloadIsPressed() {
    // The drive reports itself enabled and holds its answers: the transfer
    // first waits for the link's stop, before any updater exists.
    DriveEmulator drive(1);
    // The controlword (0x6040, 16 bits) and the target velocity (0x60FF, 32 bits) of CiA 402, both
    // starting at zero.
    drive.setObject(0x6040, 0, 16, 0);
    drive.setObject(0x60FF, 0, 32, 0);
    drive.modelPowerStates();
    // 0x000F sets the four lowest controlword bits, the "enable operation" command. The drive is
    // therefore enabled before the controller connects, and closing the link has a stop to
    // perform.
    drive.takeControlword(0x000F);
    // Declared after the drive and so destroyed before it; the link factory below keeps a
    // reference to the drive.
    FirmwareFrame f;
    DriveController* controller = f.state.controller();
    // Links made by the controller talk to the emulated drive, so the "COM3" below opens no port.
    controller->setLinkFactory(
        [&drive] { return std::unique_ptr<SerialLink>(new FakeSerialLine(&drive)); },
        std::chrono::milliseconds(2000));
    await(controller->connectSerial("COM3", 115200, 1));
    f.load(QStringLiteral("drive.bin"), imageBytes(100));
    f.state.portName = QStringLiteral("/dev/molvane-no-such-port");
    f.window.refreshNow();
    // The controller must have seen the enabled drive before its answers are held back. Otherwise
    // there would be no stop to wait for, and the moment this test is about would never come.
    QTRY_VERIFY(controller->enabled());
    // From here on answers are kept back until flushLate(), which leaves the transfer hanging in
    // its first step.
    drive.setFault("late answer");

    LegacyButton* transfer = f.button("firmwareTransferButton");
    QTest::mouseClick(transfer, Qt::LeftButton);
    // The transfer counts as busy as soon as the click returns, although no updater exists yet.
    // This gap is where a cancel could get lost.
    QVERIFY(f.state.firmware.busy);
    QVERIFY(!f.state.firmware.updater);
    // The port belongs to the transfer from now on.
    QCOMPARE(failureOf(connection(f.state, &f.window)),
             "Bad state: The serial port belongs to the firmware transfer until it ends.");
    f.window.refreshNow();
    QCOMPARE(transfer->text(), QStringLiteral("Cancel"));
    // The same button now cancels. The click comes while the stop is still unanswered, so the
    // request has to be remembered until the link is down.
    QTest::mouseClick(transfer, Qt::LeftButton);
    // New answers flow again first, then those held back are released, and the link can finish
    // closing.
    drive.setFault("none");
    drive.flushLate();

    QTRY_VERIFY(!f.state.firmware.busy);
    QVERIFY(!controller->connected());
    // Cancelled before the port was opened: nothing went to a bootloader.
    f.window.refreshNow();
    // The port named above does not exist. Had the cancel been forgotten, the log would hold an
    // "Opening" line and an error about that port.
    QCOMPARE(f.log().split(QLatin1Char('\n')),
             QStringList({"drive.bin: 100 bytes",
                          "Firmware transfer cancelled; device state is unverified."}));
}

void FirmwareScreenTest::transferThroughTheSerialLine_data() {
    QTest::addColumn<int>("stage"); // BootloaderStage of the fault; -1: none
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("after");
    QTest::addColumn<bool>("cancelAtFault");
    QTest::addColumn<QStringList>("lines"); // the log after the "Opening" line
    QTest::addColumn<QString>("progressText");
    const QString cancelled =
        QStringLiteral("Firmware transfer cancelled; device state is unverified.");
    const QString refused =
        QStringLiteral("Bad state: Bootloader rejected the firmware header after retries.");
    // 2500 bytes go out as 1024, 1024 and 452. The six "transferring" lines can be read as a pair
    // for each block: 0 to 1024, 1024 to 2048, 2048 to 2500. That is why 1024 and 2048 stand there
    // twice, and the repeats are part of what is compared.
    QTest::newRow("complete") << -1 << 0 << 0 << false
                              << QStringList{"enteringBootloader 0/2500",
                                             "sendingHeader 0/2500",
                                             "transferring 0/2500",
                                             "transferring 1024/2500",
                                             "transferring 1024/2500",
                                             "transferring 2048/2500",
                                             "transferring 2048/2500",
                                             "transferring 2500/2500",
                                             "endingTransfer 2500/2500",
                                             "rebooting 2500/2500",
                                             "transferredUnverified 2500/2500",
                                             "Transfer complete; installation unverified."}
                              << QString::fromUtf8("100%   Transferred · installation unverified");
    // The header is refused every time, so no "transferring" line appears and the count stays at
    // 0.
    QTest::newRow("header refused")
        << int(BootloaderStage::header) << int(BootloaderFault::refuse) << 0 << false
        << QStringList{"enteringBootloader 0/2500", "sendingHeader 0/2500", "failed 0/2500",
                       refused}
        << QStringLiteral("0%   Transfer failed");
    // The second block goes unanswered; the user cancels while it is awaited.
    QTest::newRow("cancelled in the data phase")
        << int(BootloaderStage::data) << int(BootloaderFault::silent) << 1 << true
        << QStringList{"enteringBootloader 0/2500",
                       "sendingHeader 0/2500",
                       "transferring 0/2500",
                       "transferring 1024/2500",
                       "transferring 1024/2500",
                       "cancelled 1024/2500",
                       cancelled}
        << QStringLiteral("41%   Cancelled");
}

void FirmwareScreenTest::transferThroughTheSerialLine() {
    // The test cannot run without a pseudo-terminal, so it is skipped with the reason found in
    // initTestCase().
    if (!m_ptySkip.isEmpty())
        QSKIP(qPrintable(m_ptySkip));
    QFETCH(int, stage);
    QFETCH(int, fault);
    QFETCH(int, after);
    QFETCH(bool, cancelAtFault);
    QFETCH(QStringList, lines);
    QFETCH(QString, progressText);

    FirmwareFrame f;
    PtyPort pty;
    BootloaderEmulator emulator(ZarnFirmwareUpdater::bootloaderEntryCommand);
    emulator.setEcho(true);
    // Stage -1 injects nothing. Otherwise INT_MAX keeps the fault in force through all retries,
    // and `after` lets that many steps of the stage pass first: with 1, the first data block is
    // answered and the second is not.
    if (stage >= 0)
        emulator.inject(BootloaderStage(stage), BootloaderFault(fault), INT_MAX, after);
    LegacyButton* transfer = f.button("firmwareTransferButton");
    // Atomic because it is changed on the thread of the emulated line.
    std::atomic<bool> cancelAsked{false};
    if (cancelAtFault) {
        // Told on the line's thread; the click runs on the window's.
        emulator.faultApplied = [&](BootloaderStage) {
            // A silent fault can strike again at each retry. exchange() returns the old value, so
            // only the first one posts a click; a later click could meet a button that says
            // "Download" again.
            if (!cancelAsked.exchange(true))
                QMetaObject::invokeMethod(
                    transfer, [transfer] { QTest::mouseClick(transfer, Qt::LeftButton); },
                    Qt::QueuedConnection);
        };
    }
    BootloaderLine line(emulator, pty.master());
    // Started only after the fault and its callback are set, since from here on the emulator is
    // used by another thread.
    line.start();

    DriveController* controller = f.state.controller();
    // An open simulator link gives the transfer something to close before it opens the port.
    controller->connectSimulator();
    const QByteArray bytes = imageBytes(2500);
    f.load(QStringLiteral("drive.bin"), bytes);
    f.state.portName = pty.portName();
    f.window.refreshNow();
    // Kept because a transfer that succeeds must leave the status message as it was.
    const QString statusBefore = f.state.status;

    // What the screen offers while the data goes out.
    struct Busy {
        // The starting values are the opposite of what is expected later, so a field that was
        // never filled in fails its check.
        bool seen = false;
        QString transferText;
        bool loadEnabled = true;
        bool settingsEnabled = true;
        bool transferEnabled = false;
    } busy;
    bool openedWhileConnected = false;
    QObject::connect(&f.state, &WorkbenchState::refreshRequested, &f.window, [&] {
        if (f.state.firmware.log.contains(QStringLiteral("Opening")) && controller->connected())
            openedWhileConnected = true;
        // Taken once, at the first refresh request in the data phase. The flag is set before
        // refreshNow(), so that this block is passed over should the refresh lead back here.
        if (!busy.seen && f.state.firmware.progress &&
            f.state.firmware.progress->state() == FirmwareUpdateState::transferring) {
            busy.seen = true;
            f.window.refreshNow();
            busy.transferText = transfer->text();
            busy.transferEnabled = transfer->isEnabled();
            busy.loadEnabled = f.button("firmwareLoadButton")->isEnabled();
            busy.settingsEnabled = f.button("firmwareSettingsButton")->isEnabled();
            f.shot(QStringLiteral("firmware-during"));
        }
    });

    QTest::mouseClick(transfer, Qt::LeftButton);
    QVERIFY(f.state.firmware.busy);
    // The bytes pass through a real serial stack and retries take time, hence a limit well above
    // the default five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!f.state.firmware.busy, 20000);
    // The line's thread is stopped before the emulator's results are read below, so nothing is
    // still writing to them.
    line.stop();
    f.window.refreshNow();
    f.shot(QStringLiteral("firmware-after-") + QString::fromLatin1(QTest::currentDataTag()));

    // The log is compared line by line and in full; these two lines are common to every row and
    // the row's own lines follow.
    QStringList expected{QStringLiteral("drive.bin: 2500 bytes"),
                         QString::fromUtf8("Opening ") + pty.portName() + QString::fromUtf8("…")};
    expected += lines;
    QCOMPARE(f.log().split(QLatin1Char('\n')), expected);
    QCOMPARE(f.text("firmwareProgressText"), progressText);
    // On success the bar is full. After a failure it stays where the data stopped: 1024 of 2500
    // bytes is a fraction of 0.4096, which the text rounds to 41%, while the bar rounds the same
    // fraction of its own maximum.
    QCOMPARE(f.find<QProgressBar>("firmwareProgress")->value(),
             stage < 0 ? f.find<QProgressBar>("firmwareProgress")->maximum()
                       : int(std::lround(f.state.firmware.progress->fraction() *
                                         f.find<QProgressBar>("firmwareProgress")->maximum())));
    // A failure is shown as a message too; a success changes none.
    QCOMPARE(f.state.status, stage < 0 ? statusBefore : lines.last());

    QVERIFY(!openedWhileConnected);
    QVERIFY(!controller->connected());
    // The updater is gone although the progress is kept, which is how the screen can still show
    // the final state.
    QVERIFY(!f.state.firmware.updater);
    QVERIFY(f.button("firmwareLoadButton")->isEnabled());
    QVERIFY(f.button("firmwareSettingsButton")->isEnabled());
    QCOMPARE(transfer->text(), QStringLiteral("Download"));
    // The image stays loaded, so the transfer can be started again at once.
    QVERIFY(transfer->isEnabled());
    // A refused header ends the transfer before any data goes out, so in that row there is nothing
    // recorded to check.
    if (busy.seen) {
        QCOMPARE(busy.transferText, QStringLiteral("Cancel"));
        QVERIFY(busy.transferEnabled);
        QVERIFY(!busy.loadEnabled);
        QVERIFY(!busy.settingsEnabled);
    }
    // Only a complete transfer leaves a whole file in the emulator. Here the data phase must have
    // been seen, so the checks above cannot be passed over unnoticed.
    if (stage < 0) {
        QVERIFY(busy.seen);
        QVERIFY(emulator.file() == bytes);
        QCOMPARE(emulator.fileName(), QStringLiteral("drive.bin"));
        QVERIFY(emulator.restarted());
    }
}

int main(int argc, char** argv) {
    // This has to come before the QApplication is built, which is why the test has its own main()
    // instead of QTEST_MAIN.
    PtyPort::preloadShim(argv);
    QApplication app(argc, argv);
    // Pictures are taken in the look the program has.
    if (qEnvironmentVariableIsSet("MOLVANE_SHOTS"))
        theme::apply(app);
    FirmwareScreenTest test;
    // qExec() returns the number of failed tests, so the process ends with 0 only when none
    // failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_firmware_screen.moc"
