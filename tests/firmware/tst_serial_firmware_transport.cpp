// A firmware transfer through the real libserialport over a pseudo-terminal
// mounted as /dev/ttyS0 (see support/pty_port.h), with the emulated
// bootloader on the pty's far end.

#include "firmware/serial_firmware_transport.h"

#include "support/await.h"
#include "support/bootloader_emulator.h"
#include "support/bootloader_line.h"
#include "support/pty_port.h"

#include <QCoreApplication>
#include <QTest>

using namespace std::chrono_literals;

namespace {

QCoro::Task<void> noPause(std::chrono::milliseconds) {
    co_return;
}

QByteArray imageBytes(qsizetype size) {
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + i / 509) & 0xFF);
    return bytes;
}

} // namespace

class SerialFirmwareTransportTest : public QObject {
    Q_OBJECT

    QString m_skipReason;

private slots:
    void initTestCase() { m_skipReason = PtyPort::unavailableReason(); }

    void transferReachesTheBootloaderIntact() {
        if (!m_skipReason.isEmpty())
            QSKIP(qPrintable(m_skipReason));
        PtyPort pty;
        BootloaderEmulator emulator(ZarnFirmwareUpdater::bootloaderEntryCommand);
        // The console echoes the entry command, as a terminal would.
        emulator.setEcho(true);
        BootloaderLine line(emulator, pty.master());
        line.start();

        SerialFirmwareTransport transport;
        transport.open(pty.portName(), 115200);
        QList<FirmwareProgress> reports;
        ZarnFirmwareUpdater updater([&](const FirmwareProgress& p) { reports.append(p); },
                                    transport);
        updater.setDelay(noPause);
        const QByteArray bytes = imageBytes(5000);
        QCOMPARE(await(updater.flash(FirmwareImage(bytes, "/tmp/fw/drive.bin"))),
                 FirmwareUpdateState::transferredUnverified);
        transport.close();
        line.stop();

        QCOMPARE(emulator.fileName(), QStringLiteral("drive.bin"));
        QVERIFY(emulator.file() == bytes);
        QCOMPARE(emulator.damagedPackets(), 0);
        QVERIFY(emulator.endHeaderReceived());
        QVERIFY(emulator.restarted());
        QCOMPARE(reports.size(), 2 + 2 * 5 + 3);
    }

    // A 1029-byte packet takes longer on the wire at 19200 baud and below
    // than the bootloader's answer time-out; and standard receivers
    // acknowledge the end of the file only after a second.
    void transferWorksAtEveryBaudRateAndWithSlowReceivers_data() {
        QTest::addColumn<int>("baudRate");
        QTest::addColumn<bool>("lateEndOfFile");
        QTest::newRow("9600") << 9600 << false;
        QTest::newRow("19200") << 19200 << false;
        QTest::newRow("19200, end of file acknowledged a second late") << 19200 << true;
        QTest::newRow("115200, end of file acknowledged a second late") << 115200 << true;
    }

    void transferWorksAtEveryBaudRateAndWithSlowReceivers() {
        if (!m_skipReason.isEmpty())
            QSKIP(qPrintable(m_skipReason));
        QFETCH(int, baudRate);
        QFETCH(bool, lateEndOfFile);
        PtyPort pty;
        BootloaderEmulator emulator(ZarnFirmwareUpdater::bootloaderEntryCommand);
        if (lateEndOfFile)
            emulator.inject(BootloaderStage::endOfFile, BootloaderFault::lateAnswer, 1);
        BootloaderLine line(emulator, pty.master(), baudRate);
        line.start();

        SerialFirmwareTransport transport;
        transport.open(pty.portName(), baudRate);
        ZarnFirmwareUpdater updater({}, transport);
        updater.setBaudRate(baudRate);
        updater.setDelay(noPause);
        const QByteArray bytes = imageBytes(2000);
        QCOMPARE(await(updater.flash(FirmwareImage(bytes, "drive.bin"))),
                 FirmwareUpdateState::transferredUnverified);
        transport.close();
        line.stop();

        QVERIFY(emulator.file() == bytes);
        QCOMPARE(emulator.damagedPackets(), 0);
        QVERIFY(emulator.endHeaderReceived());
        QVERIFY(emulator.restarted());
    }

    // A standard receiver answers the end of the file only once the line
    // has been quiet for a second. Sent again every half second, the end of
    // the file kept starting that second anew, and every transfer failed at
    // the very end although the image had arrived byte for byte.
    void aReceiverWaitingForAQuietLineGetsTheEndOfTheTransfer_data() {
        QTest::addColumn<int>("baudRate");
        QTest::newRow("9600") << 9600;
        QTest::newRow("115200") << 115200;
    }

    void aReceiverWaitingForAQuietLineGetsTheEndOfTheTransfer() {
        if (!m_skipReason.isEmpty())
            QSKIP(qPrintable(m_skipReason));
        QFETCH(int, baudRate);
        PtyPort pty;
        BootloaderEmulator emulator(ZarnFirmwareUpdater::bootloaderEntryCommand);
        emulator.inject(BootloaderStage::endOfFile, BootloaderFault::answerOnQuietLine);
        BootloaderLine line(emulator, pty.master(), baudRate);
        line.start();

        SerialFirmwareTransport transport;
        transport.open(pty.portName(), baudRate);
        ZarnFirmwareUpdater updater({}, transport);
        updater.setBaudRate(baudRate);
        updater.setDelay(noPause);
        // The updater's own waits, as a user's transfer has them.
        const QByteArray bytes = imageBytes(1500);
        QString failure;
        try {
            await(updater.flash(FirmwareImage(bytes, "drive.bin")), 30s);
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
        transport.close();
        line.stop();

        QCOMPARE(failure, QString());
        QCOMPARE(updater.state(), FirmwareUpdateState::transferredUnverified);
        QVERIFY(emulator.file() == bytes);
        QVERIFY(emulator.endHeaderReceived());
        QVERIFY(emulator.restarted());
    }

    void lineGoingAwayEndsTheTransfer() {
        if (!m_skipReason.isEmpty())
            QSKIP(qPrintable(m_skipReason));
        PtyPort pty;
        BootloaderEmulator emulator(ZarnFirmwareUpdater::bootloaderEntryCommand);
        emulator.inject(BootloaderStage::data, BootloaderFault::closeLine, 1, 1);
        BootloaderLine line(emulator, pty.master(), 0, [&pty] { pty.hangUp(); });
        line.start();

        SerialFirmwareTransport transport;
        transport.open(pty.portName(), 115200);
        ZarnFirmwareUpdater updater({}, transport);
        updater.setDelay(noPause);
        // Only the end of the line may end the wait for the second block's answer.
        updater.setResponseTimeout(60s);
        // The library reports a pty whose far end is gone as a receive error;
        // a stream that simply ended would do as well. Either way the
        // message names the port and says the drive's state is unknown.
        QString text;
        try {
            await(updater.flash(FirmwareImage(imageBytes(5000), "drive.bin")), 10s);
        } catch (const SerialError& e) {
            text = errorText(e);
        } catch (const std::exception& e) {
            text = QStringLiteral("not a serial error: ") + errorText(e);
        }
        transport.close();
        line.stop();
        QVERIFY(line.closed());
        QVERIFY2(
            text.startsWith(QStringLiteral("Lost the line on %1 during the firmware transfer (")
                                .arg(pty.portName())),
            qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("); device state is unverified.")), qPrintable(text));
        QCOMPARE(updater.state(), FirmwareUpdateState::failed);
    }
};

int main(int argc, char** argv) {
    PtyPort::preloadShim(argv);
    QCoreApplication app(argc, argv);
    SerialFirmwareTransportTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_serial_firmware_transport.moc"
