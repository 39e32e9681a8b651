/*
 * Runs the firmware updater against an emulated bootloader on a fake line and checks what is
 * written, what is reported and how a transfer ends. A test builds a Rig, tells the emulator which
 * answer to spoil, runs flash() and then compares the transport's writes, the progress reports and
 * the updater's state. Pauses in the Rig return at once and its waits are cut to milliseconds, so
 * failure cases finish quickly. The last tests leave the Rig aside and measure the inbox's
 * time-out and the updater's own pauses on the real clock. Faults and hooks have to be set before
 * flash() is called, because the transfer starts with that call.
 */
#include "firmware/firmware_updater.h"

#include "support/await.h"
#include "support/bootloader_emulator.h"
#include "support/fake_firmware_transport.h"

#include <QTest>

using namespace std::chrono_literals;
using State = FirmwareUpdateState;

// Test data tables hold their columns by meta type, and these three enums are column types below.
// The declarations have to come before the first addColumn() that uses them.
Q_DECLARE_METATYPE(BootloaderStage)
Q_DECLARE_METATYPE(BootloaderFault)
Q_DECLARE_METATYPE(FirmwareUpdateState)

namespace {

// The emulator and the expected writes both take the command from the updater, so they change
// together. Several tests also count on its shape: four bytes, the first a "9" and the last a CR.
constexpr const char* entry = ZarnFirmwareUpdater::bootloaderEntryCommand;

// The i / 251 term makes the blocks differ. With i * 7 alone every 1024-byte block would be the
// same, since 7 * 1024 is a multiple of 256, and a repeated or swapped block would go unseen. With
// it, byte 0 is 0 and byte 1024 is 4.
QByteArray imageBytes(qsizetype size) {
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Commands go out one byte per write with a pause between, while packets go out in a single write.
// The expected list therefore has one entry per command byte.
QList<QByteArray> oneBytePerWrite(const QByteArray& command) {
    QList<QByteArray> writes;
    for (char byte : command)
        writes.append(QByteArray(1, byte));
    return writes;
}

// One updater on a fake line with the emulated bootloader behind it. Pauses
// take no time; the time-outs are short enough for the silent cases and long
// against an answer that is already queued.
struct Rig {
    // The delay and progress callbacks hold this, so a Rig has to stay where it was built and must
    // not be copied or moved.
    Rig() {
        updater.setDelay([this](std::chrono::milliseconds duration) { return pause(duration); });
        updater.setResponseTimeout(50ms);
        updater.setReadyTimeout(20ms);
        // Against a silent receiver, 60 ms of waiting per 0x04 within 300 ms leaves room for about
        // five sends. Tests that need the receiver to answer late have to raise these values.
        updater.setEndOfFileRetryTime(300ms);
        updater.setEndOfFileAnswerWait(60ms);
        updater.setClosingRequestWait(50ms);
    }

    // Notes the length, lets the test step in, and finishes without suspending. The number given
    // to duringPause counts from 1, because the pause is appended before the call.
    QCoro::Task<void> pause(std::chrono::milliseconds duration) {
        pauses.append(int(duration.count()));
        if (duringPause)
            duringPause(int(pauses.size()));
        co_return;
    }

    // The user's text of the failure, or an empty text on success.
    QString flash(const QByteArray& bytes, const QString& name = QStringLiteral("drive.bin")) {
        try {
            const State result = await(updater.flash(FirmwareImage(bytes, name)));
            if (result != State::transferredUnverified)
                return QStringLiteral("ended in another state");
        } catch (const std::exception& e) {
            return errorText(e);
        }
        return QString();
    }

    // The order of these members matters. The transport takes the emulator's address and the
    // updater takes the transport, so each must exist before the next. The updater comes last and
    // is destroyed first, while the lists its callbacks write to are still alive.
    BootloaderEmulator emulator{entry};
    FakeFirmwareTransport transport{&emulator};
    QList<FirmwareProgress> reports;
    QList<int> pauses;
    std::function<void(int)> duringPause; // told the number of the pause
    ZarnFirmwareUpdater updater{[this](const FirmwareProgress& p) { reports.append(p); },
                                transport};
};

const QString cancelledText =
    QStringLiteral("Firmware transfer cancelled; device state is unverified.");

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name. Renaming one without the other leaves the test without its rows.
class FirmwareUpdaterTest : public QObject {
    Q_OBJECT

private slots:
    void defaultsFollowTheBootloadersTiming();
    void bootloaderReceivesTheImageByteForByte_data();
    void bootloaderReceivesTheImageByteForByte();
    void transferOf2500BytesFollowsTheProtocolStepByStep();
    void entryCommandIsRepeatedUntilTheBootloaderAnswers_data();
    void entryCommandIsRepeatedUntilTheBootloaderAnswers();
    void refusalsSilenceAndAbortsFollowTheRetryRules_data();
    void refusalsSilenceAndAbortsFollowTheRetryRules();
    void aLateEndOfFileAcknowledgementIsWaitedFor();
    void aReceiverWaitingForAQuietLineIsNotInterrupted();
    void lineFailuresEndTheTransfer_data();
    void lineFailuresEndTheTransfer();
    void cancellingWhileAnAnswerIsAwaitedEndsAtOnce_data();
    void cancellingWhileAnAnswerIsAwaitedEndsAtOnce();
    void cancellingWhilePausingStopsAtTheNextCheck_data();
    void cancellingWhilePausingStopsAtTheNextCheck();
    void onlyOneTransferRunsAtATime();
    void inboxRaisesTheFirstFailureBeforeHeldBytes();
    void inboxWaitsOutTheWholeTimeOut_data();
    void inboxWaitsOutTheWholeTimeOut();
    void realPausesLastTheirWholeTime();
};

// Every other test shortens the waits, so a changed default would go unseen
// there. The pacing and the restart pause have no setter; the step-by-step
// test sees them through the delay.
void FirmwareUpdaterTest::defaultsFollowTheBootloadersTiming() {
    FakeFirmwareTransport transport;
    const ZarnFirmwareUpdater updater({}, transport);
    QCOMPARE(updater.responseTimeout(), 500ms);
    QCOMPARE(updater.readyTimeout(), 100ms);
    // Retries come on top of the first attempt, so 5 means at most six sends. The tables below
    // rely on this: five refusals still succeed and the sixth ends the transfer.
    QCOMPARE(updater.retries(), 5);
    // Standard receivers answer the end of the file after a quiet second,
    // and ask for the next file within the ten seconds standard senders
    // give them; the end of the file is not given up on before that either.
    QCOMPARE(updater.endOfFileAnswerWait(), 3000ms);
    QCOMPARE(updater.endOfFileRetryTime(), 10000ms);
    QCOMPARE(updater.closingRequestWait(), 10000ms);
    QCOMPARE(updater.state(), State::idle);
    QVERIFY(!updater.running());
}

void FirmwareUpdaterTest::bootloaderReceivesTheImageByteForByte_data() {
    QTest::addColumn<int>("size");
    // Sizes of whole packets, in order. A packet is its payload of 128 or 1024 bytes plus five
    // bytes of framing, so 133 or 1029. The small one is used only when at most 128 bytes are
    // left: 1025 bytes leave 1 after the first block and end in a 133, while 1153 leave 129 and
    // need a second 1029.
    QTest::addColumn<QList<int>>("dataPackets");
    QTest::newRow("1 byte") << 1 << QList<int>{133};
    QTest::newRow("128 bytes") << 128 << QList<int>{133};
    QTest::newRow("129 bytes") << 129 << QList<int>{1029};
    QTest::newRow("1024 bytes") << 1024 << QList<int>{1029};
    QTest::newRow("1025 bytes") << 1025 << QList<int>{1029, 133};
    QTest::newRow("1153 bytes") << 1153 << QList<int>{1029, 1029};
    // 258 blocks: block numbers pass 255 and wrap to 0.
    QTest::newRow("block numbers wrap")
        << 257 * 1024 + 1 << QList<int>(257, 1029) + QList<int>{133};
}

void FirmwareUpdaterTest::bootloaderReceivesTheImageByteForByte() {
    QFETCH(int, size);
    QFETCH(QList<int>, dataPackets);
    Rig rig;
    const QByteArray bytes = imageBytes(size);
    // The name is given as a full Windows path with a space in it. Only the part after the last
    // backslash may reach the bootloader, and the space has to survive.
    QCOMPARE(rig.flash(bytes, QStringLiteral("C:\\fw\\drive v2.bin")), QString());
    QCOMPARE(rig.emulator.fileName(), QStringLiteral("drive v2.bin"));
    QCOMPARE(rig.emulator.declaredSize(), qint64(size));
    QVERIFY(rig.emulator.file() == bytes);
    QCOMPARE(rig.emulator.damagedPackets(), 0);
    QVERIFY(rig.emulator.endHeaderReceived());
    QVERIFY(rig.emulator.restarted());

    QList<int> sent;
    const QByteArray header = ZarnFirmwareCodec::header(FirmwareImage(bytes, "drive v2.bin"));
    const QByteArray endHeader = ZarnFirmwareCodec::endHeader();
    for (const QByteArray& write : rig.transport.writes()) {
        // Leaves only the data packets: command bytes and the 0x04 are single-byte writes, and the
        // two headers are recognised by their content.
        if (write.size() > 1 && write != header && write != endHeader)
            sent.append(int(write.size()));
    }
    QCOMPARE(sent, dataPackets);
    QCOMPARE(rig.updater.state(), State::transferredUnverified);
    QVERIFY(!rig.updater.running());
    // The updater has to let go of the line when it ends, or bytes arriving later would still be
    // delivered to it.
    QVERIFY(!rig.transport.listening());
}

// 2500 bytes make three blocks of 1024, 1024 and 452 bytes, the last still in a 1024-byte packet.
// The whole run is 14 writes: four command bytes, the header, three data packets, the 0x04, the
// end header and four bytes for the restart.
void FirmwareUpdaterTest::transferOf2500BytesFollowsTheProtocolStepByStep() {
    Rig rig;
    const QByteArray bytes = imageBytes(2500);
    QCOMPARE(rig.flash(bytes), QString());

    QList<QByteArray> expected = oneBytePerWrite(entry);
    const FirmwareImage image(bytes, "drive.bin");
    expected << ZarnFirmwareCodec::header(image) << ZarnFirmwareCodec::data(bytes.first(1024), 1)
             << ZarnFirmwareCodec::data(bytes.sliced(1024, 1024), 2)
             << ZarnFirmwareCodec::data(bytes.sliced(2048), 3) << QByteArray("\x04")
             << ZarnFirmwareCodec::endHeader() << oneBytePerWrite("123\r");
    QCOMPARE(rig.transport.writes(), expected);
    // The expected packets come from the same codec the updater uses, so a mistake in it would
    // match itself. This checks one against fixed bytes: entry 7 is the third data packet, with 02
    // for the large size, block number 3, and fc, which is 3 with all its bits inverted.
    QCOMPARE(expected.at(7).first(3), QByteArray::fromHex("0203fc"));
    // 20 ms between the command bytes, 500 ms before the restart.
    QCOMPARE(rig.pauses, (QList<int>{20, 20, 20, 500, 20, 20, 20}));

    // Each block is reported twice, before it is sent and after it is accepted, so 1024 and 2048
    // appear two times. The count is of image bytes, not padded ones: the last block moves it from
    // 2048 to 2500, not to 3072.
    const QList<FirmwareProgress> progress{
        {State::enteringBootloader, 0, 2500},
        {State::sendingHeader, 0, 2500},
        {State::transferring, 0, 2500},
        {State::transferring, 1024, 2500},
        {State::transferring, 1024, 2500},
        {State::transferring, 2048, 2500},
        {State::transferring, 2048, 2500},
        {State::transferring, 2500, 2500},
        {State::endingTransfer, 2500, 2500},
        {State::rebooting, 2500, 2500},
        {State::transferredUnverified, 2500, 2500},
    };
    QCOMPARE(rig.reports, progress);
    QCOMPARE(rig.reports.last().fraction(), 1.0);
}

void FirmwareUpdaterTest::entryCommandIsRepeatedUntilTheBootloaderAnswers_data() {
    // The first column is how many commands the bootloader ignores. Two ignored commands need a
    // third, and five need the sixth and last. With six ignored there is no seventh, so the count
    // stays at 6 and the transfer times out.
    QTest::addColumn<int>("unanswered");
    QTest::addColumn<bool>("echo");
    QTest::addColumn<int>("entryCommands");
    QTest::addColumn<QString>("error");
    QTest::newRow("answered at once") << 0 << false << 1 << QString();
    QTest::newRow("answered on the third") << 2 << false << 3 << QString();
    QTest::newRow("answered on the sixth") << 5 << false << 6 << QString();
    QTest::newRow("echo before the answer is passed over") << 2 << true << 3 << QString();
    QTest::newRow("silent line") << 6 << false << 6
                                 << "TimeoutException: No bootloader response during "
                                    "enteringBootloader.";
}

void FirmwareUpdaterTest::entryCommandIsRepeatedUntilTheBootloaderAnswers() {
    QFETCH(int, unanswered);
    QFETCH(bool, echo);
    QFETCH(int, entryCommands);
    QFETCH(QString, error);
    Rig rig;
    rig.emulator.setEcho(echo);
    rig.emulator.inject(BootloaderStage::entry, BootloaderFault::silent, unanswered);
    QCOMPARE(rig.flash(imageBytes(300)), error);
    const bool succeeded = error.isEmpty();
    QCOMPARE(rig.emulator.entryCommands(), entryCommands);
    // Every command ends in CR, and so does the restart after a success.
    QCOMPARE(rig.transport.timesWritten("\r"), entryCommands + (succeeded ? 1 : 0));
    // The header may go out only once the bootloader has answered. On a silent line it would be
    // typed into whatever is listening there.
    QCOMPARE(rig.transport.writes().contains(
                 ZarnFirmwareCodec::header(FirmwareImage(imageBytes(300), "drive.bin"))),
             succeeded);
    QCOMPARE(rig.updater.state(), succeeded ? State::transferredUnverified : State::failed);
}

void FirmwareUpdaterTest::refusalsSilenceAndAbortsFollowTheRetryRules_data() {
    QTest::addColumn<BootloaderStage>("stage");
    QTest::addColumn<BootloaderFault>("fault");
    QTest::addColumn<int>("times");
    QTest::addColumn<int>("sends");
    QTest::addColumn<QString>("error");
    using S = BootloaderStage;
    using F = BootloaderFault;
    const QString headerRejected =
        QStringLiteral("Bad state: Bootloader rejected the firmware header after retries.");
    const QString dataRejected =
        QStringLiteral("Bad state: Bootloader rejected the firmware data block after retries.");
    const QString aborted = QStringLiteral("Bad state: Bootloader cancelled the transfer.");
    const QString silentDuring = QStringLiteral("TimeoutException: No bootloader response during ");

    // `sends` counts the packet the fault hits: the header, the second data
    // block, or the 0x04.
    QTest::newRow("header refused once") << S::header << F::refuse << 1 << 2 << QString();
    QTest::newRow("header refused five times") << S::header << F::refuse << 5 << 6 << QString();
    QTest::newRow("header refused six times") << S::header << F::refuse << 6 << 6 << headerRejected;
    // An acknowledgement alone does not settle the header. A refusal that follows it counts as a
    // refusal of the whole header, which is sent again and uses up one of the six attempts.
    QTest::newRow("header refused after its acknowledgement")
        << S::header << F::refuseAfterAcknowledge << 1 << 2 << QString();
    QTest::newRow("header always refused after its acknowledgement")
        << S::header << F::refuseAfterAcknowledge << 6 << 6 << headerRejected;
    QTest::newRow("header unanswered five times") << S::header << F::silent << 5 << 6 << QString();
    QTest::newRow("header unanswered six times")
        << S::header << F::silent << 6 << 6 << silentDuring + "sendingHeader.";
    // An abort is final. Unlike a refusal or silence it is not retried, so one send is all there
    // is at every stage.
    QTest::newRow("header aborted") << S::header << F::abort << 1 << 1 << aborted;
    // A missing "C" after the acknowledgement is a time-out like any other.
    QTest::newRow("header acknowledged without C once")
        << S::header << F::acknowledgeWithoutReady << 1 << 2 << QString();

    QTest::newRow("data refused twice") << S::data << F::refuse << 2 << 3 << QString();
    QTest::newRow("data refused six times") << S::data << F::refuse << 6 << 6 << dataRejected;
    QTest::newRow("data unanswered twice") << S::data << F::silent << 2 << 3 << QString();
    QTest::newRow("data unanswered six times")
        << S::data << F::silent << 6 << 6 << silentDuring + "transferring.";
    // A "C" in place of the acknowledgement is taken as acceptance. The fault is set for 99
    // answers, yet the second block goes out once and the image still arrives whole.
    QTest::newRow("data answered with C") << S::data << F::answerWithReady << 99 << 1 << QString();
    QTest::newRow("data aborted") << S::data << F::abort << 1 << 1 << aborted;

    // Standard receivers refuse the first end of the file, or say nothing
    // for a while: it is sent again until the retry time is over (-1: as
    // often as that time allows).
    QTest::newRow("end of file refused once") << S::endOfFile << F::refuse << 1 << 2 << QString();
    QTest::newRow("end of file unanswered once")
        << S::endOfFile << F::silent << 1 << 2 << QString();
    QTest::newRow("end of file always refused")
        << S::endOfFile << F::refuse << INT_MAX << -1
        << "Bad state: Bootloader refused the end of the transfer.";
    QTest::newRow("end of file never answered")
        << S::endOfFile << F::silent << INT_MAX << -1 << silentDuring + "endingTransfer.";
    // Here the missing "C" does not cause another send, unlike after the header. The 0x04 has been
    // acknowledged, so only the wait for the closing request is left, and when that runs out the
    // transfer fails.
    QTest::newRow("end of file acknowledged without C")
        << S::endOfFile << F::acknowledgeWithoutReady << 1 << 1 << silentDuring + "endingTransfer.";
    QTest::newRow("end of file aborted") << S::endOfFile << F::abort << 1 << 1 << aborted;
    QTest::newRow("entry aborted") << S::entry << F::abort << 1 << 1 << aborted;
}

void FirmwareUpdaterTest::refusalsSilenceAndAbortsFollowTheRetryRules() {
    QFETCH(BootloaderStage, stage);
    QFETCH(BootloaderFault, fault);
    QFETCH(int, times);
    QFETCH(int, sends);
    QFETCH(QString, error);
    Rig rig;
    const QByteArray bytes = imageBytes(2500);
    const FirmwareImage image(bytes, "drive.bin");
    // The last argument is how many packets of that stage pass unharmed first. With 1, a data
    // fault strikes block 2, the packet that `hit` is built from below.
    rig.emulator.inject(stage, fault, times, stage == BootloaderStage::data ? 1 : 0);

    QCOMPARE(rig.flash(bytes), error);
    QByteArray hit;
    switch (stage) {
    case BootloaderStage::entry:
        hit = "\r";
        break;
    case BootloaderStage::header:
        hit = ZarnFirmwareCodec::header(image);
        break;
    case BootloaderStage::data:
        hit = ZarnFirmwareCodec::data(bytes.sliced(1024, 1024), 2);
        break;
    case BootloaderStage::endOfFile:
        hit = "\x04";
        break;
    }
    // How many sends fit into the retry time depends on the machine's speed, so only a lower bound
    // can be checked: the first 0x04 and at least one more.
    if (sends < 0)
        QVERIFY2(rig.transport.timesWritten(hit) >= 2,
                 qPrintable(QString::number(rig.transport.timesWritten(hit))));
    else
        QCOMPARE(rig.transport.timesWritten(hit), sends);
    if (error.isEmpty()) {
        QVERIFY(rig.emulator.file() == bytes);
        QCOMPARE(rig.updater.state(), State::transferredUnverified);
    } else {
        // Nothing goes out after the packet that failed.
        QCOMPARE(rig.transport.writes().last(), hit);
        QCOMPARE(rig.updater.state(), State::failed);
        QCOMPARE(rig.reports.last().state(), State::failed);
    }
    QVERIFY(!rig.transport.listening());
}

void FirmwareUpdaterTest::aLateEndOfFileAcknowledgementIsWaitedFor() {
    Rig rig;
    // The Rig's 300 ms are raised to leave room for an answer that comes late. The wait per send
    // stays at 60 ms, so the 0x04 is repeated in the meantime.
    rig.updater.setEndOfFileRetryTime(3000ms);
    rig.emulator.inject(BootloaderStage::endOfFile, BootloaderFault::lateAnswer, 1);
    const QByteArray bytes = imageBytes(2500);
    QCOMPARE(rig.flash(bytes), QString());
    QVERIFY(rig.emulator.file() == bytes);
    QVERIFY(rig.emulator.endHeaderReceived());
    // Sent again while the receiver was silent, as a standard sender does.
    QVERIFY(rig.transport.timesWritten("\x04") >= 2);
}

// The end of the file sent again while such a receiver waits starts its
// quiet time anew: sent again too soon, it is never answered.
void FirmwareUpdaterTest::aReceiverWaitingForAQuietLineIsNotInterrupted() {
    Rig rig;
    rig.emulator.setQuietTime(100ms);
    // The wait has to be longer than the receiver's quiet time: 300 ms against 100 ms lets the
    // answer arrive before a second send. With the Rig's 60 ms, each new 0x04 would come before
    // the 100 ms were over and start them again until the retry time ran out.
    rig.updater.setEndOfFileAnswerWait(300ms);
    rig.updater.setEndOfFileRetryTime(1000ms);
    rig.emulator.inject(BootloaderStage::endOfFile, BootloaderFault::answerOnQuietLine);
    const QByteArray bytes = imageBytes(2500);
    QCOMPARE(rig.flash(bytes), QString());
    QVERIFY(rig.emulator.file() == bytes);
    QVERIFY(rig.emulator.endHeaderReceived());
    QCOMPARE(rig.transport.timesWritten("\x04"), 1);
}

void FirmwareUpdaterTest::lineFailuresEndTheTransfer_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("error");
    QTest::newRow("line closed") << "close"
                                 << "Bad state: Serial connection closed.";
    QTest::newRow("receive error") << "receive"
                                   << "Input/output error";
    QTest::newRow("receive error, then the end") << "receive+end"
                                                 << "Input/output error";
    QTest::newRow("write fails") << "write"
                                 << "Bad state: Incomplete serial write";
}

void FirmwareUpdaterTest::lineFailuresEndTheTransfer() {
    QFETCH(QString, failure);
    QFETCH(QString, error);
    Rig rig;
    // Long waits: only the failure may end them.
    rig.updater.setResponseTimeout(60s);
    const QByteArray bytes = imageBytes(2500);
    const QByteArray header = ZarnFirmwareCodec::header(FirmwareImage(bytes, "drive.bin"));
    if (failure == QLatin1String("close")) {
        // One block passes and the line closes at the second, so the transfer is already under way
        // when it is lost.
        rig.emulator.inject(BootloaderStage::data, BootloaderFault::closeLine, 1, 1);
    } else if (failure == QLatin1String("write")) {
        // Writes start to fail only after the header has gone out, so the first data packet is the
        // one that hits the error.
        rig.transport.afterWrite = [&](const QByteArray& written) {
            if (written == header)
                rig.transport.failWrites(
                    std::make_exception_ptr(StateError("Incomplete serial write")));
        };
    } else {
        // The bootloader keeps quiet about the header, so the injected failure is the only thing
        // that can arrive. With "+end" the stream also ends right after it, and the receive error
        // must still be the one reported, not the closed line.
        rig.emulator.inject(BootloaderStage::header, BootloaderFault::silent);
        rig.transport.afterWrite = [&](const QByteArray& written) {
            if (written != header)
                return;
            rig.transport.failIncoming(
                std::make_exception_ptr(SerialError(-4, "Input/output error")));
            if (failure.endsWith(QLatin1String("+end")))
                rig.transport.endIncoming();
        };
    }
    QCOMPARE(rig.flash(bytes), error);
    QCOMPARE(rig.updater.state(), State::failed);
    QVERIFY(!rig.updater.running());
    QVERIFY(!rig.transport.listening());
}

void FirmwareUpdaterTest::cancellingWhileAnAnswerIsAwaitedEndsAtOnce_data() {
    QTest::addColumn<BootloaderStage>("stage");
    QTest::addColumn<State>("waitingIn");
    // Only accepted bytes count. While the second block waits for its answer the figure is still
    // 1024, and at the end of the file it is the full 2500.
    QTest::addColumn<int>("bytesSent");
    QTest::newRow("entry") << BootloaderStage::entry << State::enteringBootloader << 0;
    QTest::newRow("header") << BootloaderStage::header << State::sendingHeader << 0;
    QTest::newRow("second data block") << BootloaderStage::data << State::transferring << 1024;
    QTest::newRow("end of file") << BootloaderStage::endOfFile << State::endingTransfer << 2500;
}

void FirmwareUpdaterTest::cancellingWhileAnAnswerIsAwaitedEndsAtOnce() {
    QFETCH(BootloaderStage, stage);
    QFETCH(State, waitingIn);
    QFETCH(int, bytesSent);
    Rig rig;
    // Only the cancellation can end these waits within the test's patience.
    rig.updater.setResponseTimeout(60s);
    rig.updater.setReadyTimeout(60s);
    rig.updater.setEndOfFileAnswerWait(60s);
    rig.updater.setEndOfFileRetryTime(60s);
    rig.emulator.inject(stage, BootloaderFault::silent, INT_MAX,
                        stage == BootloaderStage::data ? 1 : 0);
    // The bootloader falls silent inside the updater's write; the updater
    // goes from there straight to waiting for the answer, so a call queued
    // now runs while it waits. The context dies with this test, and with it
    // any call still queued.
    QObject context;
    // A value of -1 means not cancelled yet. It keeps a second fault from overwriting the record,
    // and if the queued call never ran, the comparison with the number of writes below fails.
    int writesWhenCancelled = -1;
    State stateWhenCancelled = State::idle;
    rig.emulator.faultApplied = [&](BootloaderStage) {
        QMetaObject::invokeMethod(
            &context,
            [&] {
                if (writesWhenCancelled >= 0)
                    return;
                writesWhenCancelled = int(rig.transport.writes().size());
                stateWhenCancelled = rig.updater.state();
                rig.updater.cancel();
            },
            Qt::QueuedConnection);
    };
    QString text;
    try {
        // The limit of 5 s is far below the 60 s waits, so a cancellation that does not wake the
        // updater shows up as a failure. Only FirmwareUpdateCancelled is caught, which checks the
        // type as well as the text.
        await(rig.updater.flash(FirmwareImage(imageBytes(2500), "drive.bin")), 5s);
    } catch (const FirmwareUpdateCancelled& e) {
        text = errorText(e);
    }
    QCOMPARE(text, cancelledText);
    QCOMPARE(stateWhenCancelled, waitingIn);
    // Nothing may be written once cancel() has been called, not even a closing or restart command.
    QCOMPARE(rig.transport.writes().size(), writesWhenCancelled);
    QCOMPARE(rig.updater.state(), State::cancelled);
    QCOMPARE(rig.reports.last(), FirmwareProgress(State::cancelled, bytesSent, 2500));
    QVERIFY(!rig.transport.listening());
    rig.updater.cancel(); // nothing runs: harmless
    QCOMPARE(rig.updater.state(), State::cancelled);
}

void FirmwareUpdaterTest::cancellingWhilePausingStopsAtTheNextCheck_data() {
    // Pauses are counted over the whole transfer. Numbers 1 to 3 fall between the four entry
    // bytes, 4 is the 500 ms before the restart, and 5 to 7 fall between the restart bytes. This
    // holds because the bootloader answers the first entry command.
    QTest::addColumn<int>("pause");
    QTest::addColumn<QByteArray>("lastWrite");
    QTest::addColumn<State>("cancelledIn");
    QTest::newRow("between entry digits") << 1 << QByteArray("9") << State::enteringBootloader;
    QTest::newRow("restart pause") << 4 << ZarnFirmwareCodec::endHeader() << State::rebooting;
    QTest::newRow("between restart digits") << 5 << QByteArray("1") << State::rebooting;
}

void FirmwareUpdaterTest::cancellingWhilePausingStopsAtTheNextCheck() {
    QFETCH(int, pause);
    QFETCH(QByteArray, lastWrite);
    QFETCH(State, cancelledIn);
    Rig rig;
    State stateWhenCancelled = State::idle;
    rig.duringPause = [&](int number) {
        if (number == pause) {
            stateWhenCancelled = rig.updater.state();
            rig.updater.cancel();
        }
    };
    QCOMPARE(rig.flash(imageBytes(100)), cancelledText);
    QCOMPARE(stateWhenCancelled, cancelledIn);
    QCOMPARE(rig.transport.writes().last(), lastWrite);
    // No further pause is asked for after the one in which cancel() was called. The updater
    // notices the cancellation when that pause returns, before the next byte is written.
    QCOMPARE(rig.pauses.size(), pause);
    QCOMPARE(rig.updater.state(), State::cancelled);
    QVERIFY(!rig.emulator.restarted());
}

void FirmwareUpdaterTest::onlyOneTransferRunsAtATime() {
    Rig rig;
    const QByteArray first = imageBytes(1500);
    // A QCoro task starts running when it is called, not when it is awaited. The transfer is
    // therefore under way here, and the second call meets a busy updater.
    auto running = rig.updater.flash(FirmwareImage(first, "first.bin"));
    QVERIFY(rig.updater.running());
    QString refusal;
    try {
        await(rig.updater.flash(FirmwareImage(first, "second.bin")));
    } catch (const StateError& e) {
        refusal = errorText(e);
    }
    QCOMPARE(refusal, QStringLiteral("Bad state: A firmware transfer is already running."));
    // The refused call must not have disturbed the first transfer, which now runs to its end. The
    // task can only be moved, not copied.
    QCOMPARE(await(std::move(running)), State::transferredUnverified);
    QVERIFY(rig.emulator.file() == first);

    // Once it has ended the same updater may run another.
    rig.reports.clear();
    const QByteArray second = imageBytes(700);
    QCOMPARE(rig.flash(second, "second.bin"), QString());
    QCOMPARE(rig.emulator.fileName(), QStringLiteral("second.bin"));
    QVERIFY(rig.emulator.file() == second);
    QCOMPARE(rig.reports.first(), FirmwareProgress(State::enteringBootloader, 0, 700));
}

void FirmwareUpdaterTest::inboxRaisesTheFirstFailureBeforeHeldBytes() {
    FirmwareInbox inbox;
    // Two bytes come in and one is taken, so 0x43 is still held when the failures arrive. The next
    // read has to raise the failure rather than hand out that byte, and the later failure must not
    // replace the first.
    inbox.add(QByteArray("\x06\x43", 2));
    QCOMPARE(await(inbox.next(10ms, "late")), quint8(0x06));
    inbox.fail(std::make_exception_ptr(SerialError(-4, "first")));
    inbox.fail(std::make_exception_ptr(StateError("second")));
    QString text;
    try {
        await(inbox.next(10ms, "late"));
    } catch (const std::exception& e) {
        text = errorText(e);
    }
    QCOMPARE(text, QStringLiteral("first"));

    // With nothing in the inbox the caller's message comes back as the text of the time-out.
    // `text` still holds "first" from above, so a read that does not throw fails the comparison as
    // well.
    FirmwareInbox empty;
    try {
        await(empty.next(10ms, "No bootloader response during idle."));
    } catch (const TimeoutError& e) {
        text = errorText(e);
    }
    QCOMPARE(text, QStringLiteral("TimeoutException: No bootloader response during idle."));
}

// The time checks below are lower bounds only: a slow machine can make a
// wait longer, never shorter. Above 20 ms a default timer may be rounded to
// fire a little early.
void FirmwareUpdaterTest::inboxWaitsOutTheWholeTimeOut_data() {
    QTest::addColumn<int>("milliseconds");
    for (int ms : {21, 33, 47})
        QTest::addRow("%d ms", ms) << ms;
}

void FirmwareUpdaterTest::inboxWaitsOutTheWholeTimeOut() {
    QFETCH(int, milliseconds);
    const std::chrono::milliseconds timeout(milliseconds);
    // Whether a timer fires early depends on the moment it is started, so a single round could
    // pass by luck.
    for (int round = 0; round < 4; ++round) {
        FirmwareInbox inbox;
        const auto start = std::chrono::steady_clock::now();
        QVERIFY_THROWS_EXCEPTION(TimeoutError, await(inbox.next(timeout, "late")));
        QVERIFY2(std::chrono::steady_clock::now() - start >= timeout,
                 qPrintable(QStringLiteral("round %1").arg(round)));
    }
}

void FirmwareUpdaterTest::realPausesLastTheirWholeTime() {
    using Clock = std::chrono::steady_clock;
    BootloaderEmulator emulator{entry};
    FakeFirmwareTransport transport{&emulator};
    QList<Clock::time_point> written;
    transport.afterWrite = [&](const QByteArray&) { written.append(Clock::now()); };
    // No delay is set, so the updater uses its own real pauses, and its time-outs keep their
    // defaults.
    ZarnFirmwareUpdater updater{{}, transport};
    QCOMPARE(await(updater.flash(FirmwareImage(imageBytes(10), "drive.bin"))),
             State::transferredUnverified);

    // Entry command first, then header, data, 0x04, end header, restart command.
    const QList<QByteArray>& writes = transport.writes();
    // Ten bytes fit one packet, so a run without repeats has 12 writes: 0 to 3 the entry command,
    // 7 the end header and 8 to 11 the restart. The restart is counted from the end, which stays
    // right even if the entry command had to be repeated.
    const qsizetype count = writes.size();
    QCOMPARE(writes.mid(count - 5, 1).constFirst(), ZarnFirmwareCodec::endHeader());
    QVERIFY2(written[count - 4] - written[count - 5] >= 500ms, "restart pause");
    // Each time is taken just after its write, so the gap between two neighbours contains the
    // whole pause. The first byte of each command is left out, as no 20 ms pause comes before it.
    for (qsizetype i : {qsizetype(1), qsizetype(2), qsizetype(3), count - 3, count - 2, count - 1})
        QVERIFY2(written[i] - written[i - 1] >= 20ms,
                 qPrintable(QStringLiteral("pacing before write %1").arg(i)));
}

// Timers and queued calls need an application object and its event loop. This main() provides them
// without a display.
QTEST_GUILESS_MAIN(FirmwareUpdaterTest)
#include "tst_firmware_updater.moc"
