// Runs the built molvane-cli program against an emulated drive, or an
// emulated bootloader, on a pseudo-terminal mounted over /dev/ttyS0 (see
// support/pty_port.h). The program is a child of this test: it inherits the
// private mount namespace and the preloaded ioctl shim, so it opens the pty
// with the real serial library, exactly as it would open a drive's port.

#include "files/wave_file.h"
#include "firmware/firmware_updater.h"
#include "support/bootloader_emulator.h"
#include "support/bootloader_line.h"
#include "support/cli_process.h"
#include "support/pty_port.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <signal.h>

namespace {

// The drive's ID in these tests; the program's default is another one.
constexpr int kNodeId = 5;

// The program on the pty, talking to drive kNodeId.
QStringList onDrive(const QStringList& command) {
    // The connection options go before the command word and its arguments. onDrive({"read",
    // "604100"}) gives --port, the pty's path, --id, 5, read, 604100. Tests that need no drive ID,
    // such as the flash and scan ones, build their arguments themselves.
    return QStringList{"--port", PtyPort::devicePath, "--id", QString::number(kNodeId)} + command;
}

} // namespace

// Qt Test runs each private slot as a test, except initTestCase() and the init()/cleanup() pair,
// which surrounds each test and, for a test with a _data slot, each of its rows. Every row
// therefore meets a fresh pty, drive and directory. A test sets up the emulated drive through
// withDrive(), runs the program, then compares its exit code and output with what the drive now
// holds. The flash tests swap the drive for a bootloader on the same pty first.
class MolvaneCliSerialTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readSignExtendsAndWriteReachesTheDrive();
    void linkFailuresExitWithOne_data();
    void linkFailuresExitWithOne();
    void aRefusedObjectIsNamedAndTheOthersStillRead();
    void aPortWhereNothingAnswersSaysWhatToCheck();
    void stoppingAWaitingReadEndsTheProgram_data();
    void stoppingAWaitingReadEndsTheProgram();
    void watchPrintsOneLinePerPollCycle();
    void watchGivesUpOnASilentDrive();
    void aDriveFallingSilentLeavesTheRecording();
    void aKilledRecordingKeepsAllButTheLastSecond();
    void commandWritesToTheDrive();
    void disableSaysDoneOnlyWhenTheDriveIsOff_data();
    void disableSaysDoneOnlyWhenTheDriveIsOff();
    void exportAndImportTalkToTheDrive();
    void exportKeepsTheOldFileWhenAReadFails();
    void importSaysHowManyWritesReachedTheDrive();
    void unitsReadTheFormulasObjectsFromTheDrive();
    void alarmShowsTheDictionaryEntryOfTheDrivesCode();
    void verifyCatchesADriveThatKeepsAnotherValue_data();
    void verifyCatchesADriveThatKeepsAnotherValue();

    void scanListsTheDriveThatAnswered_data();
    void scanListsTheDriveThatAnswered();
    void scanFailsWhenNobodyAnswers();
    void scanRefusesWhatItCannotSearch_data();
    void scanRefusesWhatItCannotSearch();
    void stoppingAScanEndsItAtOnce();

    void flashSendsTheImageToTheBootloader();
    void flashFailuresExitWithOne_data();
    void flashFailuresExitWithOne();
    void stoppingAFlashCancelsTheTransfer_data();
    void stoppingAFlashCancelsTheTransfer();

private:
    // Runs f on the emulated drive and hands back its result. The plain auto return type drops
    // references, so a list returned by f arrives as a copy that can be used after the call. It
    // needs m_peer, which becomeBootloader() resets, so a flash test must not call this after
    // that.
    template <typename F> auto withDrive(F f) { return m_peer->withDrive(f); }
    // The result is the raw unsigned value. A negative number must be compared in the object's own
    // width: -1000 in a 32-bit object is quint32(-1000), but -300 in a 16-bit one is
    // quint32(quint16(-300)), which is 65236.
    quint32 driveValue(int index, int subIndex) {
        return withDrive([=](DriveEmulator& d) { return d.value(index, subIndex); });
    }

    // The pty's far end as a bootloader instead of a drive.
    void becomeBootloader(BootloaderEmulator& emulator);

    std::unique_ptr<QTemporaryDir> m_dir;
    // The peer and the bootloader line are both built on this pty's master side, so it must
    // outlive them. Members are destroyed in reverse order of declaration, which keeps that rule
    // even without cleanup(); keep m_pty above the two.
    std::unique_ptr<PtyPort> m_pty;
    std::unique_ptr<PtyDrivePeer> m_peer;
    // Null except in the flash tests. At most one of m_peer and m_bootloader exists at a time,
    // because both would talk on the same master side.
    std::unique_ptr<BootloaderLine> m_bootloader;
    QString path(const QString& name) const { return m_dir->filePath(name); }
};

void MolvaneCliSerialTest::initTestCase() {
    // A QSKIP in initTestCase() skips all the tests of the class, so a machine that cannot provide
    // the pty reports a skip with the reason instead of a row of failures.
    if (const QString reason = PtyPort::unavailableReason(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
}

void MolvaneCliSerialTest::init() {
    // cleanup() leaves the directory alone; the previous one is removed when this assignment
    // replaces it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_pty = std::make_unique<PtyPort>();
    // The peer takes the master side of the pty just made, so the pty has to come first.
    m_peer = std::make_unique<PtyDrivePeer>(m_pty->master(), kNodeId);
    // A drive in operation, in profile position mode, with a fault showing.
    withDrive([](DriveEmulator& d) {
        // The arguments are index, subindex, width in bits and value. The width decides how the
        // program's output looks for a negative value, as with 0x6071 below: 0xFFFE in 16 bits
        // reads as -2, not as 65534.
        d.setObject(0x6041, 0, 16, 0x0027);
        d.setObject(0x6061, 0, 8, 1);
        d.setObject(0x606C, 0, 32, 120);
        d.setObject(0x6063, 0, 32, -5000);
        d.setObject(0x6078, 0, 16, -7);
        // 0x2310 is 8976 in decimal, which is how watch prints it; alarm and read --hex show it in
        // hexadecimal.
        d.setObject(0x603F, 0, 16, 0x2310);
        d.setObject(0x6060, 0, 8, 1);
        d.setObject(0x6071, 0, 16, 0xFFFE);
        d.setObject(0x607A, 0, 32, 0);
        d.setObject(0x60FF, 0, 32, 0);
        // This object and 0x6040 start at 0 so that a later test can tell whether the program
        // wrote to them: the save command must change the first, and watch must leave the second
        // as it is.
        d.setObject(0x1010, 1, 32, 0);
        d.setObject(0x6040, 0, 16, 0);
    });
}

void MolvaneCliSerialTest::cleanup() {
    // Qt Test calls cleanup() after a failed check too, when the test has returned before its own
    // stop(). The users of the pty go first and the pty last, since they work on its master side.
    // In a flash test m_peer is already null and its reset does nothing.
    if (m_bootloader)
        m_bootloader->stop();
    m_bootloader.reset();
    m_peer.reset();
    m_pty.reset();
}

void MolvaneCliSerialTest::readSignExtendsAndWriteReachesTheDrive() {
    // A key is four hexadecimal digits of index and two of subindex: 604100 is 0x6041, subindex 0.
    // The expected 39 is the 0x0027 from init().
    CliRun run = runCli(onDrive({"read", "604100", "607100", "606300"}));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, QStringLiteral("604100 = 39\n607100 = -2\n606300 = -5000\n"));

    // The first value is negative decimal, the second hexadecimal: 0x7D0 is 2000. One command line
    // carries both key and value pairs, and both must reach the drive.
    run = runCli(onDrive({"write", "607A00", "-1000", "60FF00", "0x7D0"}));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    QCOMPARE(driveValue(0x607A, 0), quint32(-1000));
    QCOMPARE(driveValue(0x60FF, 0), quint32(2000));
}

void MolvaneCliSerialTest::linkFailuresExitWithOne_data() {
    // The column holds the text that setFault() takes. The string literals in the rows are stored
    // as QString, so they fit QString columns without a conversion.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error");

    // Answers the connection's first question, then nothing: the read fails
    // with what to check.
    QTest::newRow("drive falls silent")
        << "silent after 1"
        << QStringLiteral("No response from the drive on %1 (115200 baud, ID %2): it has stopped "
                          "answering. Check the cable and the drive's power; the connection "
                          "recovers by itself when the drive answers again.")
               .arg(PtyPort::devicePath)
               .arg(kNodeId);
}

void MolvaneCliSerialTest::linkFailuresExitWithOne() {
    QFETCH(QString, fault);
    QFETCH(QString, error);

    // The fault has to be set before the program starts, since it counts from the connection's
    // first question.
    withDrive([&fault](DriveEmulator& d) { d.setFault(fault); });
    const CliRun run = runCli(onDrive({"--verbose", "read", "604100", "606300"}));
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    // With --verbose the log shares the error output, so only the last line can be compared as a
    // whole; the log's lines are searched for below.
    QCOMPARE(lastLine(run.err), error);
    // The drive log says which read failed; the second key was never asked for.
    QVERIFY2(run.err.contains(QStringLiteral("Read 604100: ") + error), qPrintable(run.err));
    QVERIFY(!run.err.contains(QLatin1String("606300")));
    QVERIFY(run.err.contains(QLatin1String(" Disconnected\n")));
}

void MolvaneCliSerialTest::aRefusedObjectIsNamedAndTheOthersStillRead() {
    // Reading a dropped object makes the drive answer with an abort, which is an answer and not a
    // silence. The link stays up, so the program goes on to the next key. 0x6063 gets a value
    // other than the one from init() to show that the second read really took place.
    withDrive([](DriveEmulator& d) {
        d.dropObject(0x6061, 0);
        d.setObject(0x6063, 0, 32, 4321);
    });
    const CliRun run = runCli(onDrive({"--verbose", "read", "606100", "606300"}));
    // One refused object is enough for exit code 1, even though the other value was printed.
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QStringLiteral("606300 = 4321\n"));
    const QString refused = QStringLiteral("Bad state: Device SDO abort: 0x06020000");
    // The two searches find different lines. The program's message has the colon right after the
    // key, while the log line has "refused" between them, so neither text contains the other.
    QVERIFY2(run.err.contains(QStringLiteral("606100: ") + refused), qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("Read 606100 refused: ") + refused),
             qPrintable(run.err));
    QCOMPARE(lastLine(run.err), QStringLiteral("Bad state: 1 of 2 objects refused by the drive"));
}

void MolvaneCliSerialTest::aPortWhereNothingAnswersSaysWhatToCheck() {
    // "silent" means that not even the connection's first question is answered. The program then
    // reports that it never reached a drive, a different message from the one for "silent after
    // 1", where a working connection was lost.
    withDrive([](DriveEmulator& d) { d.setFault(QStringLiteral("silent")); });
    // A baud rate is given so that the message can be checked for the rate in use; without the
    // option it says 115200, as in linkFailuresExitWithOne_data().
    const CliRun run = runCli(onDrive({"--baud", "57600", "read", "606300"}));
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    QCOMPARE(lastLine(run.err),
             QStringLiteral("No answer from the drive on %1 at 57600 baud, ID %2. Check that the "
                            "port, the baud rate and the drive ID match the drive, and that the "
                            "cable is connected and the drive is powered.")
                 .arg(QLatin1String(PtyPort::devicePath))
                 .arg(kNodeId));
    // It only asked; nothing was written.
    withDrive([](DriveEmulator& d) {
        for (const UartResponse& request : d.requests())
            QCOMPARE(request.command(), ZarnUartCodec::readCommand);
    });
}

void MolvaneCliSerialTest::stoppingAWaitingReadEndsTheProgram_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exitCode");

    // A read has no clean way to stop: the program ends at once, as 128 + the signal.
    QTest::newRow("Ctrl-C") << int(SIGINT) << 130;
    // SIGTERM is 15, so the code is 128 + 15 = 143; SIGINT above is 2, which makes 130.
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
}

void MolvaneCliSerialTest::stoppingAWaitingReadEndsTheProgram() {
    QFETCH(int, signal);
    QFETCH(int, exitCode);

    // The drive answers the connection's first read, then nothing more.
    withDrive([](DriveEmulator& d) { d.setFault(QStringLiteral("silent after 1")); });
    // The signal must arrive while the program runs, so it is started directly: runCli() returns a
    // finished run with its exit code and output.
    QProcess process;
    // waitForReadyRead() watches the current read channel. That is standard output by default,
    // which stays empty in this test, so the wait would run out although the log has started.
    process.setReadChannel(QProcess::StandardError);
    process.start(QStringLiteral(MOLVANE_CLI_PROGRAM), onDrive({"--verbose", "read", "604100"}));
    // The log's first line says the port is open: the read is on its way.
    QVERIFY(process.waitForReadyRead(10000));
    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    QVERIFY(process.waitForFinished(10000));
    // QProcess reports a process killed by a signal as CrashExit. NormalExit shows that the
    // program handled the signal and exited with the code itself.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
}

void MolvaneCliSerialTest::watchPrintsOneLinePerPollCycle() {
    // The values come from init(): 0x6041 shows the drive enabled, 0x6061 gives mode 1, 0x6063 the
    // position -5000, 0x606C the velocity 120, 0x6078 the current -7, and 0x603F the fault 8976.
    const CliRun run = runCli(onDrive({"watch", "--count", "2"}));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    // time enabled mode position velocity current fault, 0.25 s per cycle.
    QCOMPARE(run.out, QStringLiteral("0.250 1 1 -5000 120 -7 8976\n"
                                     "0.500 1 1 -5000 120 -7 8976\n"));
    // The drive reports itself enabled, but not by this script: watching it
    // leaves it running.
    QCOMPARE(driveValue(0x6040, 0), 0u);
}

void MolvaneCliSerialTest::watchGivesUpOnASilentDrive() {
    // A drive that stops answering must not leave a script waiting for ever,
    // even with a count it can never reach.
    withDrive([](DriveEmulator& d) { d.setFault(QStringLiteral("silent after 1")); });
    // Five cycles would take 1.25 s with a drive that answers. Here the first question is the only
    // one answered, so no cycle completes and no line is printed before the 6 s limit ends the
    // run.
    const CliRun run = runCli(onDrive({"watch", "--count", "5"}));
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    QCOMPARE(lastLine(run.err),
             QStringLiteral("TimeoutException: No new sample from the drive for 6 s"));
}

void MolvaneCliSerialTest::aDriveFallingSilentLeavesTheRecording() {
    // When the drive goes away is when the samples before it matter most.
    QProcess process;
    // 603F00 names one more object to record beside the values that watch samples anyway.
    process.start(QStringLiteral(MOLVANE_CLI_PROGRAM),
                  onDrive({"watch", "--record", path("lost.wave"), "603F00"}));
    QByteArray out;
    // The condition is evaluated again and again while events are processed. That works because
    // each read takes only the new bytes and appends them, so the number of lines can only grow.
    // Two lines prove that sampling is under way before the drive goes silent.
    QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).count('\n') >= 2, 10000);
    withDrive([](DriveEmulator& d) { d.setFault(QStringLiteral("silent")); });
    // The program waits 6 s for a new sample before it gives up, so the limit here must be well
    // above that.
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 1);
    // Lines printed since the last poll are still in the buffer. Without them the exact comparison
    // with the number of saved samples would fail.
    out += process.readAllStandardOutput();
    const QStringList said = QString::fromUtf8(process.readAllStandardError())
                                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(said.size(), 2);
    QCOMPARE(said.at(1), QStringLiteral("TimeoutException: No new sample from the drive for 6 s"));

    const ZarnWave wave = ZarnWave::parse(QString::fromUtf8(readBytes(path("lost.wave"))));
    // The recording must match the printed lines one for one; a sample that was shown but not
    // saved would make the count too small.
    QCOMPARE(wave.samples.size(), out.count('\n'));
    QCOMPARE(said.at(0), QStringLiteral("watch: %1 samples saved to %2")
                             .arg(wave.samples.size())
                             .arg(path("lost.wave")));
    QCOMPARE(wave.samplePeriod, qint64(4000)); // the 250 ms poll
    // The requested object comes first, followed by velocity, position and current; the printed
    // lines have position before velocity. The parentheses keep the commas inside the braces from
    // splitting the macro's arguments.
    QCOMPARE(wave.samples.first(), (QList<double>{0x2310, 120, -5000, -7}));
}

void MolvaneCliSerialTest::aKilledRecordingKeepsAllButTheLastSecond() {
    // Nothing of the program runs after kill -9: what is on disk is all
    // there is, and it must be a whole wave file.
    QProcess process;
    // No --count is given, so only the kill below ends this recording.
    process.start(QStringLiteral(MOLVANE_CLI_PROGRAM),
                  onDrive({"watch", "--record", path("killed.wave"), "603F00"}));
    QByteArray out;
    // Three seconds of samples at four a second.
    QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).count('\n') >= 12, 20000);
    // SIGKILL cannot be caught, so the program gets no chance to finish or close the file.
    QCOMPARE(::kill(pid_t(process.processId()), SIGKILL), 0);
    QVERIFY(process.waitForFinished(10000));
    // What the program had printed before it died is still in the pipe. It has to be counted, or
    // the upper bound below could be too low.
    out += process.readAllStandardOutput();
    // Parsing checks the form of the file as well: it must hold a complete wave at whatever moment
    // the kill came.
    const ZarnWave wave = ZarnWave::parse(QString::fromUtf8(readBytes(path("killed.wave"))));
    const qsizetype printed = out.count('\n');
    // What was saved up to the last whole second: after three seconds at
    // least the first second's samples, and nothing that was not printed.
    QVERIFY2(wave.samples.size() >= 4 && wave.samples.size() <= printed,
             qPrintable(QStringLiteral("%1 saved of %2").arg(wave.samples.size()).arg(printed)));
    QCOMPARE(wave.samples.first(), (QList<double>{0x2310, 120, -5000, -7}));
}

void MolvaneCliSerialTest::commandWritesToTheDrive() {
    const CliRun run = runCli(onDrive({"command", "save"}));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    // init() left this object at 0, so the value can only come from the program's write.
    QCOMPARE(driveValue(0x1010, 1), quint32(0x65766173));
}

void MolvaneCliSerialTest::disableSaysDoneOnlyWhenTheDriveIsOff_data() {
    QTest::addColumn<QString>("drive");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error"); // part of the last line of the error output
    // An empty error text marks a row where the command must succeed; the test then checks the
    // drive itself instead of the message.
    QTest::newRow("in operation") << "in operation" << 0 << QString();
    // The shutdown word leaves a drive holding in quick stop powered.
    QTest::newRow("holding in quick stop") << "holding in quick stop" << 0 << QString();
    QTest::newRow("keeps every controlword")
        << "keeps every controlword" << 1
        << "The drive did not confirm the stop and may still be enabled (it reports statusword "
           "0x0427, Operation enabled)";
}

void MolvaneCliSerialTest::disableSaysDoneOnlyWhenTheDriveIsOff() {
    QFETCH(QString, drive);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    withDrive([&drive](DriveEmulator& d) {
        // With the power states modelled, the statusword follows from the controlwords the drive
        // takes, instead of staying at the fixed value from init(). The controlword 0x000F below
        // puts the drive in operation before the program connects.
        d.modelPowerStates();
        d.setObject(0x605A, 0, 16, 6);
        d.setObject(0x6085, 0, 32, 1000000);
        d.setObject(0x6060, 0, 8, 3);
        d.takeControlword(0x000F);
        // The "in operation" row matches neither branch and leaves the drive as it is. The other
        // two change it only after it has been enabled, so each starts from the same state.
        if (drive == QLatin1String("holding in quick stop"))
            d.quickStopInput();
        else if (drive == QLatin1String("keeps every controlword"))
            d.ignoreWrites(0x6040, 0);
    });
    const CliRun run = runCli(onDrive({"command", "disable"}));
    QCOMPARE(run.exitCode, exitCode);
    if (error.isEmpty()) {
        QCOMPARE(run.err, QString());
        // Exit code 0 and an empty error output are not enough: the model must also have come to
        // rest with its power off.
        QVERIFY(withDrive([](DriveEmulator& d) { return d.atRestAndOff(); }));
    } else {
        QVERIFY2(lastLine(run.err).contains(error), qPrintable(run.err));
    }
}

void MolvaneCliSerialTest::exportAndImportTalkToTheDrive() {
    // Each line is index, subindex and width in hexadecimal bits: 607A0020 is 0x607A, subindex 0,
    // 0x20 = 32 bits, and 60710010 has 0x10 = 16 bits. The width is what lets the export below
    // save 0xFFFE as -2.
    QVERIFY(writeBytes(path("list.oparam"), "60410010\r\n60710010\r\n607A0020\r\n"));
    CliRun run = runCli(onDrive({"export", path("list.oparam"), path("saved.iparam")}));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err,
             "export: 3 of 3 objects read, 0 skipped, saved " + path("saved.iparam") + "\n");
    QCOMPARE(readBytes(path("saved.iparam")),
             QByteArray("60410010,39,False\r\n60710010,-2,True\r\n607A0020,0,True\r\n"));

    // The file mixes decimal and hexadecimal values. -300 must fit the 16-bit object and arrives
    // as 65236, while 0x10000 needs more than 16 bits and so shows that all 32 were written.
    QVERIFY(writeBytes(path("new.iparam"), "60710010,-300,True\r\n607A0020,0x10000,True\r\n"));
    run = runCli(onDrive({"import", path("new.iparam")}));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QStringLiteral("import: 2 of 2 objects written, 0 skipped, 0 disabled\n"));
    QCOMPARE(driveValue(0x6071, 0), quint32(quint16(-300)));
    QCOMPARE(driveValue(0x607A, 0), quint32(0x10000));
}

void MolvaneCliSerialTest::exportKeepsTheOldFileWhenAReadFails() {
    // The drive lacks the last object: it answers that read with an abort.
    QVERIFY(writeBytes(path("list.oparam"), "60410010\r\n60710010\r\n20000110\r\n"));
    QVERIFY(writeBytes(path("saved.iparam"), "the previous backup\r\n"));
    const CliRun run = runCli(onDrive({"export", path("list.oparam"), path("saved.iparam")}));
    QCOMPARE(run.exitCode, 1);
    // The summary comes before the error. Skipping empty parts drops the piece after the last line
    // break, so the list holds just the two lines.
    QCOMPARE(run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             (QStringList{"export: 2 of 3 objects read, 0 skipped, " + path("saved.iparam") +
                              " not written",
                          "Bad state: Device SDO abort: 0x06020000"}));
    QCOMPARE(readBytes(path("saved.iparam")), QByteArray("the previous backup\r\n"));
    // The directory must hold only the two files made above, so a failed export leaves no partial
    // or temporary file behind. entryList() sorts by name, which makes the order predictable.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files),
             (QStringList{"list.oparam", "saved.iparam"}));
}

void MolvaneCliSerialTest::importSaysHowManyWritesReachedTheDrive() {
    // The drive lacks the second object: that write is refused, named, and
    // the others still reach the drive; the run still fails.
    QVERIFY(writeBytes(path("new.iparam"), "60710010,-300,True\r\n20000110,5,True\r\n"
                                           "607A0020,7,True\r\n"));
    const CliRun run = runCli(onDrive({"import", path("new.iparam")}));
    QCOMPARE(run.exitCode, 1);
    // The file's 20000110 is named 200001 here, because the message leaves out the width digits.
    QCOMPARE(run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             (QStringList{"Write refused 200001: Bad state: Device SDO abort: 0x06020000",
                          "import: 2 of 3 objects written, 1 refused, 0 skipped, 0 disabled",
                          "Bad state: 1 write refused by the drive"}));
    // One of these two objects stands before the refused one in the file and the other after it;
    // both must have been written.
    QCOMPARE(driveValue(0x6071, 0), quint32(quint16(-300)));
    QCOMPARE(driveValue(0x607A, 0), quint32(7));
}

void MolvaneCliSerialTest::unitsReadTheFormulasObjectsFromTheDrive() {
    // Velocity in rpm is N * 1875 * 609401 / (1024 * 641003 * 609402), position
    // in revolutions N / 641003: without reading those three first there is
    // nothing to convert with.
    withDrive([](DriveEmulator& d) {
        // The names in the formula are keys, so 641003 is this value, 1250. For the velocity of
        // 120 from init() that gives 120 * 1875 * 4096 / (1024 * 1250 * 3) = 240 rpm, and for the
        // position -5000 / 1250 = -4 revolutions.
        d.setObject(0x6410, 3, 32, 1250);
        d.setObject(0x6094, 1, 32, 4096);
        d.setObject(0x6094, 2, 32, 3);
    });
    CliRun run = runCli(onDrive({"read", "--units", "606C00", "606300"}));
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("606C00 = 240 rpm\n606300 = -4 rev\n"));

    // Negative values in hexadecimal are the drive's own bits.
    run = runCli(onDrive({"read", "--hex", "607100", "606300", "603F00"}));
    QCOMPARE(run.exitCode, 0);
    // The number of digits follows the object's width: -2 in 16 bits is 0xFFFE, and -5000 in 32
    // bits is 0xFFFFEC78.
    QCOMPARE(run.out, QStringLiteral("607100 = 0xFFFE\n606300 = 0xFFFFEC78\n603F00 = 0x2310\n"));
}

void MolvaneCliSerialTest::alarmShowsTheDictionaryEntryOfTheDrivesCode() {
    CliRun run = runCli(onDrive({"alarm"}));
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out,
             QStringLiteral(
                 "Code: 0x2310\n"
                 "Error Name: Overcurrent\n"
                 "Error Cause: Output current went above the drive's peak limit: very short "
                 "acceleration under heavy load, gains so high that the axis oscillates, or a "
                 "damaged motor cable.\n"
                 "Solution: Check the motor cable for damage, lengthen the acceleration, and lower "
                 "the velocity loop gain (0x2000/02) if the axis oscillates.\n"
                 "Resettable?: Yes\n"));

    run = runCli(QStringList{"--lang", "ko"} + onDrive({"alarm"}));
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One line per field, as in English. Only the short ones are compared below; the cause and the
    // solution are covered by the count alone.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.at(0), QStringLiteral("알람 코드: 0x2310"));
    QCOMPARE(lines.at(1), QStringLiteral("알람 내용: 과전류"));
    QCOMPARE(lines.at(4), QStringLiteral("해제 가능: 가능"));

    // A code the dictionary lacks is still shown.
    withDrive([](DriveEmulator& d) { d.setObject(0x603F, 0, 16, 0xBEEF); });
    run = runCli(onDrive({"alarm"}));
    QCOMPARE(run.exitCode, 0);
    // The run succeeds although the code is unknown, since reading the drive worked.
    QCOMPARE(run.out, QStringLiteral("Code: 0xBEEF\nNot in the alarm dictionary\n"));
}

void MolvaneCliSerialTest::verifyCatchesADriveThatKeepsAnotherValue_data() {
    QTest::addColumn<QStringList>("command"); // %1 stands for the list's path
    QTest::addColumn<bool>("refuse");         // the drive refuses writes to 0x6081
    QTest::addColumn<QStringList>("said");

    // 1000 is 3 * 256 + 232, so a drive that keeps only the low byte reads back 232.
    const QString readBack = QStringLiteral("Read back 607A00 = 232, written 1000");
    const QString failed = QStringLiteral("Bad state: 1 written object read back differently");
    QTest::newRow("write") << QStringList{"write", "--verify", "607A00", "1000", "60FF00", "5"}
                           << false << QStringList{readBack, failed};
    // Qt Test calls the _data slot before init(), when this row's temporary directory does not
    // exist yet. The path is therefore left as %1 here and filled in by the test.
    QTest::newRow("import") << QStringList{"import", "--verify", "%1"} << false
                            << QStringList{readBack,
                                           "import: 2 of 2 objects written, 0 skipped, 0 disabled",
                                           failed};
    // A refused write is named, the rest still go, and all are read back.
    const QString refusal =
        QStringLiteral("Write refused 608100: Bad state: Device SDO abort: 0x06090030");
    // The messages follow the order of the work: writes first, then the read-back, then the
    // summary. The refused object is read back too and still holds 7, but it counts as a refused
    // write and not as a written object that differs, so each of the two totals is 1.
    QTest::newRow("import, one write refused")
        << QStringList{"import", "--verify", "%1"} << true
        << QStringList{refusal, readBack, "Read back 608100 = 7 (write refused)",
                       "import: 2 of 3 objects written, 1 refused, 0 skipped, 0 disabled",
                       "Bad state: 1 write refused by the drive, 1 written object read back "
                       "differently"};
    // The drive keeps 232 here as well, but nothing reads it back, so the refusal is the only
    // error reported.
    QTest::newRow("import without --verify, one write refused")
        << QStringList{"import", "%1"} << true
        << QStringList{refusal, "import: 2 of 3 objects written, 1 refused, 0 skipped, 0 disabled",
                       "Bad state: 1 write refused by the drive"};
}

void MolvaneCliSerialTest::verifyCatchesADriveThatKeepsAnotherValue() {
    QFETCH(QStringList, command);
    QFETCH(bool, refuse);
    QFETCH(QStringList, said);

    // The drive's target position is one byte wide: it acknowledges 1000 and
    // keeps its low byte, 232.
    withDrive([refuse](DriveEmulator& d) {
        // This replaces the 32-bit object from init() with an 8-bit one.
        d.setObject(0x607A, 0, 8, 0);
        d.setObject(0x6081, 0, 32, 7);
        if (refuse)
            d.refuseWrites(0x6081, 0);
    });
    // The file matches the row: the line for 0x6081 is present only when the drive refuses it. The
    // "write" row ignores the file, as its values are on the command line.
    QVERIFY(writeBytes(path("list.iparam"), refuse ? "607A0020,1000,True\r\n60810020,500,True\r\n"
                                                     "60FF0020,5,True\r\n"
                                                   : "607A0020,1000,True\r\n60FF0020,5,True\r\n"));
    for (QString& word : command)
        word.replace(QLatin1String("%1"), path("list.iparam"));
    const CliRun run = runCli(onDrive(command));
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts), said);
    // 0x60FF comes last in each variant, so its value shows that neither the refusal nor the
    // narrow object stopped the later writes.
    QCOMPARE(driveValue(0x60FF, 0), quint32(5));
}

void MolvaneCliSerialTest::scanListsTheDriveThatAnswered_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("driveBaud");

    const QString port = PtyPort::devicePath;
    QTest::newRow("one rate, a range")
        << QStringList{"scan", "--port", port, "--baud", "57600", "--ids", "1-8"} << 57600;
    // Three IDs at every rate: the drive is found at the one it listens at.
    QTest::newRow("every rate") << QStringList{"scan", "--port", port, "--ids", "4-6"} << 19200;
    // The rows differ in where the options stand as well as in what is searched: --port and --baud
    // are accepted on either side of the command word. All the ranges include the drive's ID, 5.
    QTest::newRow("port and rate before the command, one ID")
        << QStringList{"--port", port, "--baud", "1000000", "scan", "--ids", "5"} << 1000000;
}

void MolvaneCliSerialTest::scanListsTheDriveThatAnswered() {
    QFETCH(QStringList, arguments);
    QFETCH(int, driveBaud);

    // The drive hears only this rate, so in the "every rate" row the program has to reach 19200 by
    // its own search.
    m_peer->listenOnlyAt(driveBaud);
    withDrive([](DriveEmulator& d) {
        d.setObject(0x1000, 0, 32, 0x00020192);
        d.setObject(0x1018, 2, 32, 0x00005005);
        d.setObject(0x1018, 3, 32, 0x00010002);
    });
    const CliRun run = runCli(arguments);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("/dev/ttyS0: ID 5 at %1 baud, device type 0x00020192, product "
                                     "code 0x00005005, revision 0x00010002, device name —, "
                                     "software version —\n")
                          .arg(driveBaud));
    QCOMPARE(run.err, QStringLiteral("scan: 1 drive answered on /dev/ttyS0\n"));
    // It only ever read.
    const QList<UartResponse> requests = withDrive([](DriveEmulator& d) { return d.requests(); });
    // Three questions match the three identity values set above: device type, product code and
    // revision. The count is the same in the rows that search several IDs, so questions meant for
    // other IDs are not in this list.
    QCOMPARE(requests.size(), 3);
    for (const UartResponse& request : requests)
        QCOMPARE(request.command(), 0x40);
}

void MolvaneCliSerialTest::scanFailsWhenNobodyAnswers() {
    withDrive([](DriveEmulator& d) { d.setFault(QStringLiteral("silent")); });
    // The range 3-7 includes the drive's own ID, so it is the silence that makes the search fail
    // and not a wrong range. Both the range and the rate must appear in the message.
    const CliRun run =
        runCli({"scan", "--port", PtyPort::devicePath, "--baud", "115200", "--ids", "3-7"});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             (QStringList{"No drive answered on /dev/ttyS0 (IDs 3-7 at 115200 baud)",
                          "Check the cable, the drive's power, and that it runs at a baud rate "
                          "searched."}));
}

void MolvaneCliSerialTest::scanRefusesWhatItCannotSearch_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error"); // the first line on stderr

    // Exit code 2 stands for a command line that makes no sense, and 1, as in the last row, for a
    // search that was well formed but could not be carried out.
    QTest::newRow("IDs the wrong way round")
        << QStringList{"scan", "--ids", "9-3"} << 2
        << "molvane-cli: --ids needs drive IDs from 0 to 255 as A-B with A not above B, or a "
           "single ID, not \"9-3\"";
    QTest::newRow("an ID above 255") << QStringList{"scan", "--ids", "1-256"} << 2
                                     << "molvane-cli: --ids needs drive IDs from 0 to 255 as A-B "
                                        "with A not above B, or a single ID, not \"1-256\"";
    QTest::newRow("the simulator") << QStringList{"--simulator", "scan"} << 2
                                   << "molvane-cli: scan looks for drives on a serial port; the "
                                      "simulator is none";
    QTest::newRow("a word too many")
        << QStringList{"scan", "5"} << 2 << "molvane-cli: scan: too many arguments";
    QTest::newRow("a port that is not there")
        << QStringList{"scan", "--port", "/dev/ttyNOPE", "--baud", "9600"} << 1
        << "Could not search /dev/ttyNOPE: ";
}

void MolvaneCliSerialTest::scanRefusesWhatItCannotSearch() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, error);

    const CliRun run = runCli(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, QString());
    const QString said = run.err.section(QLatin1Char('\n'), 0, 0);
    // Only the beginning is compared, because the row for the missing port leaves out the reason
    // that follows the colon.
    QVERIFY2(said.startsWith(error), qPrintable(run.err));
    // The usage text belongs to the command line errors alone; a port that cannot be opened does
    // not need it.
    if (exitCode == 2)
        QVERIFY(run.err.contains(QLatin1String("Usage: molvane-cli [--catalog FILE] "
                                               "[--product KIND] scan [--port NAME] [--baud N] "
                                               "[--ids A-B]")));
}

void MolvaneCliSerialTest::stoppingAScanEndsItAtOnce() {
    // A silent line at every rate would keep the search going for minutes.
    withDrive([](DriveEmulator& d) { d.setFault(QStringLiteral("silent")); });
    QProcess process;
    // Without --baud and --ids the search covers its full default range, so it is still running
    // when the signal arrives.
    process.start(QStringLiteral(MOLVANE_CLI_PROGRAM), {"scan", "--port", PtyPort::devicePath});
    // The drive has heard its ID asked: the search is under way.
    QTRY_VERIFY_WITH_TIMEOUT(withDrive([](DriveEmulator& d) { return !d.requests().isEmpty(); }),
                             10000);
    QCOMPARE(::kill(pid_t(process.processId()), SIGINT), 0);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // 128 + 2 for SIGINT, the same rule as for a read that is stopped.
    QCOMPARE(process.exitCode(), 130);
    QCOMPARE(lastLine(QString::fromUtf8(process.readAllStandardError())),
             QStringLiteral("Interrupted"));
}

// The drive peer has to go first, or two readers would take bytes from the same master side. From
// here on m_peer is null, and cleanup() takes care of the line. Faults must be injected before
// this call, because it starts the line.
void MolvaneCliSerialTest::becomeBootloader(BootloaderEmulator& emulator) {
    m_peer.reset();
    m_bootloader = std::make_unique<BootloaderLine>(emulator, m_pty->master());
    m_bootloader->start();
}

// Multiplying by 7 makes neighbouring bytes differ, but alone it would repeat every 256 bytes. The
// added i / 251 breaks that: byte 0 is 0, while byte 256 is (1792 + 1) & 0xFF = 1. A block that
// was lost, repeated or swapped therefore shows up when the images are compared. A size of 0 gives
// an empty image.
QByteArray firmwareBytes(qsizetype size) {
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

void MolvaneCliSerialTest::flashSendsTheImageToTheBootloader() {
    BootloaderEmulator emulator(ZarnFirmwareUpdater::bootloaderEntryCommand);
    emulator.setEcho(true);
    becomeBootloader(emulator);
    const QByteArray bytes = firmwareBytes(2500);
    QVERIFY(writeBytes(path("drive-2.1.bin"), bytes));

    // --verbose without a terminal: one line per step instead of a bar.
    const CliRun run =
        runCli({"--port", PtyPort::devicePath, "--verbose", "flash", path("drive-2.1.bin")});
    // The line is stopped before the emulator is examined, so that nothing is still feeding it;
    // the other flash tests keep this order too.
    m_bootloader->stop();
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err, QStringLiteral("enteringBootloader 0/2500\n"
                                     "sendingHeader 0/2500\n"
                                     "transferring 0/2500\n"
                                     "endingTransfer 2500/2500\n"
                                     "rebooting 2500/2500\n"
                                     "transferredUnverified 2500/2500\n"));
    // The bootloader gets the bare file name, without the temporary directory it was read from.
    QCOMPARE(emulator.fileName(), QStringLiteral("drive-2.1.bin"));
    QVERIFY(emulator.file() == bytes);
    QVERIFY(emulator.restarted());
}

void MolvaneCliSerialTest::flashFailuresExitWithOne_data() {
    // The stage and the fault travel as plain int and are cast back to their enums in the test. -1
    // means that no fault is injected.
    QTest::addColumn<int>("stage");
    QTest::addColumn<int>("fault");
    // Qt Test requires each streamed value to have exactly the column's type, so the rows write
    // qsizetype(100) and not just 100.
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<QString>("error");

    QTest::newRow("silent bootloader")
        << int(BootloaderStage::entry) << int(BootloaderFault::silent) << qsizetype(100)
        << "TimeoutException: No bootloader response during enteringBootloader.";
    QTest::newRow("bootloader aborts a block")
        << int(BootloaderStage::data) << int(BootloaderFault::abort) << qsizetype(3000)
        << "Bad state: Bootloader cancelled the transfer.";
    QTest::newRow("empty image") << -1 << -1 << qsizetype(0)
                                 << "Invalid argument(s): Firmware must contain 1–99,999,999 "
                                    "bytes.";
}

void MolvaneCliSerialTest::flashFailuresExitWithOne() {
    QFETCH(int, stage);
    QFETCH(int, fault);
    QFETCH(qsizetype, size);
    QFETCH(QString, error);

    BootloaderEmulator emulator(ZarnFirmwareUpdater::bootloaderEntryCommand);
    if (stage >= 0)
        emulator.inject(BootloaderStage(stage), BootloaderFault(fault));
    becomeBootloader(emulator);
    QVERIFY(writeBytes(path("fw.bin"), firmwareBytes(size)));
    const CliRun run = runCli({"--port", PtyPort::devicePath, "flash", path("fw.bin")});
    m_bootloader->stop();
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    QCOMPARE(lastLine(run.err), error);
    // A failed transfer must never end with the bootloader being told to restart, whichever stage
    // it failed at.
    QVERIFY(!emulator.restarted());
}

void MolvaneCliSerialTest::stoppingAFlashCancelsTheTransfer_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exitCode");

    // Both cancel the transfer properly; SIGTERM still ends as terminated.
    QTest::newRow("Ctrl-C") << int(SIGINT) << 1;
    // SIGTERM gives 128 + 15 = 143. Ctrl-C gives 1 here and not the 130 of a stopped read, because
    // the cancelled transfer is reported as an ordinary failure.
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
}

void MolvaneCliSerialTest::stoppingAFlashCancelsTheTransfer() {
    QFETCH(int, signal);
    QFETCH(int, exitCode);

    // The second block is never answered, so the transfer waits there.
    BootloaderEmulator emulator(ZarnFirmwareUpdater::bootloaderEntryCommand);
    // The final 1 lets the first block through, and INT_MAX keeps the fault from running out
    // however often the second block is sent again.
    emulator.inject(BootloaderStage::data, BootloaderFault::silent, INT_MAX, 1);
    becomeBootloader(emulator);
    QVERIFY(writeBytes(path("fw.bin"), firmwareBytes(5000)));

    QProcess process;
    process.setReadChannel(QProcess::StandardError);
    process.start(QStringLiteral(MOLVANE_CLI_PROGRAM),
                  {"--port", PtyPort::devicePath, "--verbose", "flash", path("fw.bin")});
    QByteArray err;
    // The log may arrive in pieces, so they are gathered until the step's name is complete. If
    // nothing comes for 10 s the loop ends, and the check below fails with the text received so
    // far.
    while (!err.contains("transferring") && process.waitForReadyRead(10000))
        err += process.readAllStandardError();
    QVERIFY2(err.contains("transferring"), err.constData());
    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    QVERIFY(process.waitForFinished(10000));
    m_bootloader->stop();
    // The closing message is written after the signal, so the rest of the error output has to be
    // collected before its last line is compared.
    err += process.readAllStandardError();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    QCOMPARE(lastLine(QString::fromUtf8(err)),
             QStringLiteral("Firmware transfer cancelled; device state is unverified."));
    QVERIFY(!emulator.restarted());
}

int main(int argc, char** argv) {
    // The shim must be in place before the first test, because the programs started by the tests
    // take it over when they start.
    PtyPort::preloadShim(argv);
    QCoreApplication app(argc, argv);
    MolvaneCliSerialTest test;
    // qExec() returns 0 when no test failed, so the process's exit code tells the caller how the
    // run went; skipped tests do not count as failures.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_molvane_cli_serial.moc"
