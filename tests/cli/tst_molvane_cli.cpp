// Runs the built molvane-cli program as a script would and checks what it
// prints, what it writes and how it exits.
#include "support/cli_process.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sys/stat.h>

namespace {

// A port name no machine has.
const QString kNoSuchPort = QStringLiteral("/dev/molvane-no-such-port");

// Keeps the order of the log, so a test that compares the result with a list checks the sequence
// of writes as well as their values. An empty list means that no write was logged; the callers run
// with --verbose so that writes show up there.
QStringList writesIn(const QString& err) {
    QStringList writes;
    for (const QString& text : logTexts(err)) {
        if (text.startsWith(QLatin1String("Write ")))
            writes.append(text);
    }
    return writes;
}

// A catalog of a few objects, the same for every product named.
QByteArray smallCatalog(const QStringList& products) {
    // The sub-index is fixed at "00", so an object here is reached by its index followed by 00:
    // index 6041 is read as key 604100 on the command line.
    auto object = [](const char* index, const char* name, const char* type, const char* access) {
        return QJsonObject{{"index", index},
                           {"subIndex", "00"},
                           {"name", name},
                           {"type", type},
                           {"access", access}};
    };
    // One read-only and one writable object, plus the single operation mode 3. Mode 3 is also what
    // the simulator reports for 606000, as the read of this catalog's product "mini" shows.
    const QJsonObject product{
        {"objects", QJsonArray{object("6041", "Statusword", "Unsigned16", "RO"),
                               object("6060", "Modes of operation", "Integer8", "RW")}},
        {"operationModes", QJsonObject{{"en", QJsonObject{{"3", "Profile velocity"}}}}}};
    // Since each name gets the same product, a test that uses two names can tell which one was
    // selected only by the name in a message, not by the objects.
    QJsonObject all;
    for (const QString& name : products)
        all.insert(name, product);
    return QJsonDocument(QJsonObject{{"products", all}}).toJson();
}

} // namespace

// Each test starts the real program, mostly through runCli, and judges the exit code, stdout and
// stderr. The statuses expected here are 0 for success, 1 for a failure in the files, the drive or
// the values, 2 for a wrong command line, and 128 plus the signal number when a signal cuts the
// work short.
class MolvaneCliTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // files left by another.
    void init();

    // A slot ending in _data fills the table for the slot of the same name, which then runs once
    // per row. The column names given there must match the names in QFETCH, and so must the column
    // types.
    void usageErrorsExitWithTwo_data();
    void usageErrorsExitWithTwo();
    void helpGoesToStdout_data();
    void helpGoesToStdout();
    void portsNeedsNoDrive();

    void readPrintsOneLinePerKey();
    void checkFailuresExitWithOne_data();
    void checkFailuresExitWithOne();
    void writeChecksEveryPairBeforeWritingInOrder();
    void aCatalogFileSelectsItsProduct();
    void watchPrintsOneLinePerSample();
    void watchWithoutCountRunsUntilStopped_data();
    void watchWithoutCountRunsUntilStopped();
    void commandRunsTheDriveCommand_data();
    void commandRunsTheDriveCommand();

    void exportSavesTheReadableListedObjects();
    void exportLeavesNoFileWhenItFails_data();
    void exportLeavesNoFileWhenItFails();
    void aStopSignalAbortsALongExport_data();
    void aStopSignalAbortsALongExport();
    void importWritesTheEnabledWritableRows();
    void importOfABadFileWritesNothing_data();
    void importOfABadFileWritesNothing();
    void importWithSkippedRowsFailsUnlessAllowed_data();
    void importWithSkippedRowsFailsUnlessAllowed();
    void exportWithSkippedObjectsFailsUnlessAllowed_data();
    void exportWithSkippedObjectsFailsUnlessAllowed();

    void aPortThatCannotBeOpenedIsNamed_data();
    void aPortThatCannotBeOpenedIsNamed();
    void flashJudgesTheFileBeforeReadingIt_data();
    void flashJudgesTheFileBeforeReadingIt();

private:
    // Owns the folder of the current row. Assigning a new one in init() destroys the old object,
    // which removes its folder and the files in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString& name) const { return m_dir->filePath(name); }
};

void MolvaneCliTest::init() {
    // A fresh folder matters beyond tidiness: several tests compare the complete file listing, and
    // mkfifo fails if its name already exists.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// The message column is the start of the first stderr line after the program's name; the usage
// column is a piece of the text that follows it. Rows with a command's own usage check that the
// user is shown the syntax of that command.
void MolvaneCliTest::usageErrorsExitWithTwo_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("usage");

    // Found in the general usage text, which is expected when the fault lies in a global option or
    // in the choice of the command itself.
    const QString program = QStringLiteral("COMMAND ...");
    QTest::newRow("nothing") << QStringList{} << "no command given" << program;
    QTest::newRow("unknown command")
        << QStringList{"--simulator", "frobnicate"} << "unknown command \"frobnicate\"" << program;
    QTest::newRow("unknown option") << QStringList{"--simulatr", "read", "604100"}
                                    << "unknown option \"--simulatr\"" << program;
    QTest::newRow("option without value")
        << QStringList{"--port"} << "--port needs a value" << program;
    // The bad global value is reported although the rest of the line is a valid read on the
    // simulator, where no serial speed is needed.
    QTest::newRow("baud not a number")
        << QStringList{"--baud", "fast", "--simulator", "read", "604100"}
        << "--baud needs a whole number above 0, not \"fast\"" << program;
    // The simulator has no use for a drive ID, but a script that gives a wrong
    // one must learn it before it meets a real drive.
    QTest::newRow("drive ID above 255")
        << QStringList{"--simulator", "--id", "256", "read", "604100"}
        << "--id needs a whole number from 0 to 255, not \"256\"" << program;
    // Written with "=" so that the value is part of the option's own word. The low byte of -1 is
    // 255, a valid ID, so a value cut down to eight bits before the range check would pass
    // unnoticed.
    QTest::newRow("negative drive ID")
        << QStringList{"--simulator", "--id=-1", "read", "604100"}
        << "--id needs a whole number from 0 to 255, not \"-1\"" << program;
    // 99999999999 does not fit in 32 bits, and its lowest byte is 255. The check must therefore
    // refuse the number as typed; a truncated one could look like a valid ID. The message repeats
    // the text exactly as the user gave it.
    QTest::newRow("drive ID beyond any integer")
        << QStringList{"--port", kNoSuchPort, "--id", "99999999999", "read", "604100"}
        << "--id needs a whole number from 0 to 255, not \"99999999999\"" << program;
    // Judged against the catalog, so the kinds listed are the ones it has.
    QTest::newRow("unknown product")
        << QStringList{"--simulator", "--product", "toaster", "read", "604100"}
        << "unknown --product \"toaster\"; the catalog has brushless, servo, wheel"
        << "read [--units | --hex] [--format F] KEY...";
    QTest::newRow("no drive") << QStringList{"read", "604100"}
                              << "read needs a drive: give --port NAME or --simulator"
                              << "read [--units | --hex] [--format F] KEY...";
    // The conflict is a usage error found from the words alone, so the named port need not exist
    // on the machine that runs the test.
    QTest::newRow("port and simulator")
        << QStringList{"--port", "/dev/ttyS0", "--simulator", "read", "604100"}
        << "give either --port or --simulator, not both"
        << "read [--units | --hex] [--format F] KEY...";
    QTest::newRow("read without keys")
        << QStringList{"--simulator", "read"} << "read: missing argument"
        << "read [--units | --hex] [--format F] KEY...";
    // One key without its value leaves an incomplete pair. The whole command is refused with
    // status 2, before anything about the object is looked up in the expected message.
    QTest::newRow("write without value")
        << QStringList{"--simulator", "write", "60FF00"} << "write: give pairs of KEY VALUE"
        << "write [--verify] KEY VALUE";
    // Text that is no integer is a usage error with status 2, while an integer that the object
    // cannot hold gives status 1, as checkFailuresExitWithOne shows for 200 in 606000.
    QTest::newRow("write value not an integer")
        << QStringList{"--simulator", "write", "60FF00", "1.5"}
        << "write: \"1.5\" is not an integer value for 60FF00"
        << "write [--verify] KEY VALUE";
    // Zero is refused rather than read as "no limit"; a watch without end is asked for by leaving
    // --count out.
    QTest::newRow("watch count zero") << QStringList{"--simulator", "watch", "--count", "0"}
                                      << "--count needs a whole number above 0, not \"0\""
                                      << "watch [--count N]";
    QTest::newRow("watch unknown option") << QStringList{"--simulator", "watch", "--every", "5"}
                                          << "watch: unknown argument \"--every\""
                                          << "watch [--count N]";
    // Five keys follow the file name, one more than the four channels allow, so this is the
    // smallest case that must fail.
    QTest::newRow("watch recording more than four channels")
        << QStringList{"--simulator", "watch",  "--record", "a.wave", "604100",
                       "606000",      "606100", "606C00",   "606300"}
        << "watch: --record takes at most four keys, one per channel"
        << "watch [--count N]";
    QTest::newRow("watch record without a file")
        << QStringList{"--simulator", "watch", "--record"} << "--record needs a value"
        << "watch [--count N]";
    QTest::newRow("units and hex")
        << QStringList{"--simulator", "read", "--units", "--hex", "604100"}
        << "read: give either --units or --hex, not both"
        << "read [--units | --hex] [--format F] KEY...";
    // The usage of objects starts without --port and --simulator because that command works from
    // the catalog alone. The expected text includes "Usage:" to pin down that start.
    QTest::newRow("unknown format")
        << QStringList{"objects", "--format", "yaml"}
        << "--format needs text, csv or json, not \"yaml\""
        << "Usage: molvane-cli [--catalog FILE] [--product KIND] [--lang en|ko] objects";
    QTest::newRow("unknown language")
        << QStringList{"--lang", "fr", "alarms"} << "--lang needs en or ko, not \"fr\"" << program;
    QTest::newRow("alarm needs a drive")
        << QStringList{"alarm"} << "alarm needs a drive: give --port NAME or --simulator"
        << "alarm";
    QTest::newRow("alarm with an argument")
        << QStringList{"--simulator", "alarm", "now"} << "alarm: too many arguments"
        << "alarm";
    QTest::newRow("verify without a file")
        << QStringList{"--simulator", "verify"} << "verify: missing argument"
        << "verify FILE.iparam";
    // A flag given with "=yes" is refused instead of having the value dropped, so a script cannot
    // believe that, say, "=no" would turn the flag off.
    QTest::newRow("verify flag with a value")
        << QStringList{"--simulator", "write", "--verify=yes", "60FF00", "1"}
        << "--verify takes no value"
        << "write [--verify] KEY VALUE";
    // The name is judged on the command line, hence status 2. A known command that the chosen
    // product has no object for gives status 1 instead.
    QTest::newRow("unknown drive command") << QStringList{"--simulator", "command", "explode"}
                                           << "command: unknown drive command \"explode\""
                                           << "command NAME";
    QTest::newRow("export without output")
        << QStringList{"--simulator", "export", "list.oparam"} << "export: missing argument"
        << "export [--allow-skip] LIST.oparam OUT.iparam";
    QTest::newRow("import with two files")
        << QStringList{"--simulator", "import", "a.iparam", "b.iparam"}
        << "import: too many arguments"
        << "import [--allow-skip] [--verify] FILE.iparam";
    QTest::newRow("import with an unknown option")
        << QStringList{"--simulator", "import", "--force", "a.iparam"}
        << "import: unknown argument \"--force\""
        << "import [--allow-skip] [--verify] FILE.iparam";
    // The flag must not be counted as one of the two file names: with it there are two words after
    // export, yet the output file is still missing.
    QTest::newRow("export with only --allow-skip and a list")
        << QStringList{"--simulator", "export", "--allow-skip", "list.oparam"}
        << "export: missing argument"
        << "export [--allow-skip] LIST.oparam OUT.iparam";
    // The simulator takes the place of a port for other commands, but flash insists on --port, and
    // says so before it looks at fw.bin, which does not exist here.
    QTest::newRow("flash on the simulator")
        << QStringList{"--simulator", "flash", "fw.bin"} << "flash needs --port"
        << "flash FIRMWARE.bin";
    QTest::newRow("ports with an argument")
        << QStringList{"ports", "all"} << "ports: too many arguments"
        << "molvane-cli ports";
    // After the command every word is the command's: an option there is not global.
    QTest::newRow("global option after the command")
        << QStringList{"read", "--simulator", "604100"} << "read: unknown argument \"--simulator\""
        << "read [--units | --hex] [--format F] KEY...";
}

// Runs one faulty command line and checks that it ends with status 2, prints nothing on stdout and
// explains itself on stderr, the fault first and the usage after it.
void MolvaneCliTest::usageErrorsExitWithTwo() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QFETCH(QString, usage);

    const CliRun run = runCli(arguments);
    QCOMPARE(run.exitCode, 2);
    // A script that pipes the output onward must not receive usage text as if it were data.
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.startsWith(QStringLiteral("molvane-cli: ") + message), qPrintable(run.err));
    // Everything after the first line break. The fault must therefore fit on one line, or the
    // check that the usage starts here would fail.
    const QString usageText = run.err.section(QLatin1Char('\n'), 1);
    QVERIFY2(usageText.startsWith(QLatin1String("Usage: molvane-cli ")), qPrintable(run.err));
    QVERIFY2(usageText.contains(usage), qPrintable(run.err));
}

// The expected text is the complete first line of the help, compared for equality, so a change to
// the syntax shown for one of these commands has to be made here too.
void MolvaneCliTest::helpGoesToStdout_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("firstLine");

    const QString program = QStringLiteral("Usage: molvane-cli ports");
    QTest::newRow("program") << QStringList{"--help"} << program;
    QTest::newRow("program, short") << QStringList{"-h"} << program;
    QTest::newRow("command") << QStringList{"read", "--help"}
                             << "Usage: molvane-cli [--port NAME | --simulator] [options] read "
                                "[--units | --hex] [--format F] KEY...";
    // Help asked for before the command still gives the help of that command and not the general
    // one, so both orders of the words lead to the same place.
    QTest::newRow("before the command") << QStringList{"--help", "watch"}
                                        << "Usage: molvane-cli [--port NAME | --simulator] "
                                           "[options] watch [--count N] [--units | --hex] "
                                           "[--format F] [--record FILE.wave] [KEY...]";
    // Help needs neither a drive nor well-formed arguments.
    QTest::newRow("command with bad arguments")
        << QStringList{"write", "60FF00", "--help"}
        << "Usage: molvane-cli [--port NAME | --simulator] [options] write [--verify] KEY VALUE "
           "[KEY VALUE...]";
    QTest::newRow("objects needs no drive")
        << QStringList{"objects", "--help"}
        << "Usage: molvane-cli [--catalog FILE] [--product KIND] [--lang en|ko] objects "
           "[--format F] [TEXT...]";
    QTest::newRow("flash") << QStringList{"flash", "-h"}
                           << "Usage: molvane-cli --port NAME [--baud N] flash FIRMWARE.bin";
}

// Requested help is a success: status 0, on stdout, with stderr empty. The usage shown after a
// fault goes the other way, to stderr with status 2.
void MolvaneCliTest::helpGoesToStdout() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, firstLine);

    const CliRun run = runCli(arguments);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out.section(QLatin1Char('\n'), 0, 0), firstLine);
    // The help also documents the exit statuses, which scripts depend on; each kind of help in the
    // table must contain that part.
    QVERIFY(run.out.contains(QLatin1String("Exit status: 0 success")));
}

void MolvaneCliTest::portsNeedsNoDrive() {
    // The machine's ports are whatever they are; the listing must simply work
    // without a drive or a catalog.
    const CliRun run = runCli({"--catalog", path("missing.json"), "ports"});
    // The catalog named on the command line does not exist, so a status of 0 shows that ports did
    // not fail over it. The output is left unchecked because it depends on the machine.
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
}

void MolvaneCliTest::readPrintsOneLinePerKey() {
    // The last key is given in lower case on purpose. Without --verbose the log stays off stderr,
    // which is why stderr can be expected to be empty.
    const CliRun run = runCli({"--simulator", "read", "604100", "606000", "60ff00"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    // The simulated drive starts switched off, in profile velocity mode, with
    // nothing written yet; keys come back in their upper-case form.
    QCOMPARE(run.out, QStringLiteral("604100 = 64\n606000 = 3\n60FF00 = 0\n"));
}

// These command lines are well formed but cannot be carried out. Most rows use --verbose so that a
// read or write made before the failure would show up in the log.
void MolvaneCliTest::checkFailuresExitWithOne_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    // The first key is valid and would read without trouble. It must still not be read, since the
    // second one is unknown and all keys are checked beforehand.
    QTest::newRow("unknown key, checked before any read")
        << QStringList{"--simulator", "--verbose", "read", "604100", "123456"}
        << "Bad state: servo: unsupported object 123456";
    QTest::newRow("write-only object read")
        << QStringList{"--simulator", "--verbose", "read", "2FFF00"}
        << "Bad state: servo: 2FFF00 is not readable";
    QTest::newRow("read-only object written")
        << QStringList{"--simulator", "--verbose", "write", "604100", "1"}
        << "Bad state: servo: 604100 is not writable";
    // 606000 is a signed 8-bit object, so 200 lies above its limit of 127. The valid pair in front
    // of it, 60FF00 = 100, must not have been written by then.
    QTest::newRow("last pair out of range")
        << QStringList{"--simulator", "--verbose", "write", "60FF00", "100", "606000", "200"}
        << "RangeError (Modes of operation): Invalid value: Not in inclusive range -128..127: 200";
    // -7 fits the signed 8-bit range, so the range check lets it through; it is refused because
    // the product does not list it as an operation mode.
    QTest::newRow("unsupported mode")
        << QStringList{"--simulator", "--verbose", "write", "606000", "-7"}
        << "Bad state: servo: unsupported operation mode -7";
    // The same command succeeds on servo, where it writes 2FF001. The name is thus valid in
    // itself, and the failure comes from the product's list of objects.
    QTest::newRow("command the product lacks")
        << QStringList{"--simulator", "--verbose", "--product", "wheel", "command", "init-control"}
        << "Bad state: wheel: unsupported object 2FF001";
    QTest::newRow("missing catalog")
        << QStringList{"--simulator", "--catalog", "/nonexistent/catalog.json", "read", "604100"}
        << "Cannot read /nonexistent/catalog.json: No such file or directory";
}

void MolvaneCliTest::checkFailuresExitWithOne() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);

    const CliRun run = runCli(arguments);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    // The error is the last line; nothing reached the drive before it.
    QCOMPARE(lastLine(run.err), error);
    // The filter would find a read or write logged at any point of the run, not just directly
    // before the error. For the rows without --verbose the check on the last line carries the
    // weight.
    const QStringList log = logTexts(run.err);
    QVERIFY2(log.filter(QRegularExpression("^(Read|Write) ")).isEmpty(), qPrintable(run.err));
}

void MolvaneCliTest::writeChecksEveryPairBeforeWritingInOrder() {
    // Three spellings of a number in one call: "-500" after a key is a value and not an option,
    // 0x1F is hexadecimal for 31, and "+3" is logged as 3. The key 60ff00 is logged in upper case.
    const CliRun run = runCli(
        {"--simulator", "--verbose", "write", "60ff00", "-500", "200001", "0x1F", "606000", "+3"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QString());
    // The complete log is compared, so an extra write, a missing one or another order fails. The
    // drive is also released at the end, as "Disconnected" shows.
    QCOMPARE(logTexts(run.err),
             (QStringList{"Simulator connected — no physical device",
                          "Write 60FF00 = -500 (simulation)", "Write 200001 = 31 (simulation)",
                          "Write 606000 = 3 (simulation)", "Disconnected"}));
}

void MolvaneCliTest::aCatalogFileSelectsItsProduct() {
    // Like the workbench, the program starts on "servo": a catalog must have it.
    QVERIFY(writeBytes(path("mini.json"), smallCatalog({"mini"})));
    CliRun run = runCli(
        {"--simulator", "--catalog", path("mini.json"), "--product", "mini", "read", "604100"});
    // Choosing mini does not help, although the file has it: the missing servo already makes the
    // catalog unusable. This is a fault of the file, so the status is 1 and not 2.
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err.trimmed(), QStringLiteral("Invalid argument (product): \"servo\""));

    // The same objects under both names, now with the servo that the program needs to start, so
    // that the switch to mini can take place.
    QVERIFY(writeBytes(path("two.json"), smallCatalog({"servo", "mini"})));
    run = runCli({"--simulator", "--catalog", path("two.json"), "--product", "mini", "read",
                  "604100", "606000"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("604100 = 64\n606000 = 3\n"));
    // Objects of the shipped catalog are not there.
    run = runCli(
        {"--simulator", "--catalog", path("two.json"), "--product", "mini", "read", "60FF00"});
    // 60FF00 is readable with the built-in catalog, as an earlier test shows. The refusal proves
    // that the given file replaces that catalog instead of adding to it.
    QCOMPARE(run.err.trimmed(), QStringLiteral("Bad state: mini: unsupported object 60FF00"));
    // A kind that catalog lacks is named with the kinds it does have.
    run = runCli(
        {"--simulator", "--catalog", path("two.json"), "--product", "wheel", "read", "604100"});
    // An unknown product is a usage error with status 2, even though a file had to be read to find
    // out. The products were inserted as servo, mini and are listed as mini, servo, because
    // QJsonObject keeps its keys sorted.
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(
        run.err.section(QLatin1Char('\n'), 0, 0),
        QStringLiteral("molvane-cli: unknown --product \"wheel\"; the catalog has mini, servo"));
}

void MolvaneCliTest::watchPrintsOneLinePerSample() {
    // With a count the watch ends by itself, so runCli can collect the whole output. The times
    // come out as exact multiples of 0.050, which lets the test compare the text literally.
    const CliRun run = runCli({"--simulator", "watch", "--count", "3"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    // time enabled mode position velocity current fault, one tick apart.
    QCOMPARE(run.out, QStringLiteral("0.050 0 3 0 0 0 0\n"
                                     "0.100 0 3 0 0 0 0\n"
                                     "0.150 0 3 0 0 0 0\n"));

    // The count may also be joined to the option with "=". One line break in the output means
    // exactly one sample.
    const CliRun inline_ = runCli({"--simulator", "watch", "--count=1"});
    QCOMPARE(inline_.exitCode, 0);
    QCOMPARE(inline_.out.count(QLatin1Char('\n')), 1);
}

void MolvaneCliTest::watchWithoutCountRunsUntilStopped_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exitCode");

    // Ctrl-C is how a user ends a watch; SIGTERM (`timeout`, a supervising
    // script) ends it just as cleanly but says that it was terminated.
    QTest::newRow("Ctrl-C") << int(SIGINT) << 0;
    // 143 is 128 + 15, the number of SIGTERM, the value a shell reports for a process ended by
    // that signal. Here the program returns it itself after stopping in order.
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
}

void MolvaneCliTest::watchWithoutCountRunsUntilStopped() {
    QFETCH(int, signal);
    QFETCH(int, exitCode);

    // Started directly and not through runCli, because the signal has to be sent while the program
    // is still running.
    QProcess process;
    process.start(QStringLiteral(MOLVANE_CLI_PROGRAM), {"--simulator", "watch"});
    // Waiting for the first output makes sure that the watch is under way. A signal sent right
    // after the start could arrive before the program is ready to handle it and would then simply
    // kill it.
    QVERIFY(process.waitForReadyRead(10000));
    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    QVERIFY(process.waitForFinished(10000));
    // QProcess reports CrashExit for a process killed by a signal. NormalExit therefore proves
    // that the program handled the signal and chose its exit code itself.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    QCOMPARE(process.readAllStandardError(), QByteArray());
    // Only whole lines: the watch ends between two samples.
    const QByteArray out = process.readAllStandardOutput();
    // Checked before the trim below, which removes the last line break and would hide a sample
    // that was cut off in the middle.
    QVERIFY(out.endsWith('\n'));
    // Six spaces separate the seven fields of a sample. Trimming first avoids an empty piece after
    // the final line break, which would have no spaces and fail.
    for (const QByteArray& line : out.trimmed().split('\n'))
        QCOMPARE(line.count(' '), 6);
}

// The log column holds the lines between connecting and disconnecting: the writes in their order,
// then the message that the command was requested.
void MolvaneCliTest::commandRunsTheDriveCommand_data() {
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("log");

    QTest::newRow("save") << "servo"
                          << "save"
                          << QStringList{"Write 101001 = 1702257011 (simulation)",
                                         "Save parameters requested"};
    // The same command name needs other objects on this product: seven writes, from 2FE501 to
    // 2FE507, where servo gets by with a single one. Its closing message is the same.
    QTest::newRow("save on a wheel")
        << "wheel"
        << "save" << QStringList{"Write 2FE501 = 1 (simulation)", "Write 2FE502 = 1 (simulation)",
                                 "Write 2FE503 = 1 (simulation)", "Write 2FE504 = 1 (simulation)",
                                 "Write 2FE505 = 1 (simulation)", "Write 2FE506 = 1 (simulation)",
                                 "Write 2FE507 = 1 (simulation)", "Save parameters requested"};
    QTest::newRow("save-motor") << "servo"
                                << "save-motor"
                                << QStringList{"Write 2FF003 = 1 (simulation)",
                                               "Save motor parameters requested"};
    QTest::newRow("save-control") << "brushless"
                                  << "save-control"
                                  << QStringList{"Write 2FF001 = 1 (simulation)",
                                                 "Save control parameters requested"};
    // Shares object 2FF001 with save-control and differs only in the value, 10 instead of 1, so a
    // mixed-up value would run the other command without an error from the catalog check.
    QTest::newRow("init-control") << "servo"
                                  << "init-control"
                                  << QStringList{"Write 2FF001 = 10 (simulation)",
                                                 "Initialize control parameters requested"};
    QTest::newRow("reboot") << "servo"
                            << "reboot"
                            << QStringList{"Write 2FFF00 = 28514 (simulation)", "Reboot requested"};
    QTest::newRow("reset-fault") << "servo"
                                 << "reset-fault"
                                 << QStringList{"Write 604000 = 128 (simulation)",
                                                "Reset errors requested"};
    // Three writes whose order is part of the expectation: 604000 comes first, then the two zeros
    // to 60FF00 and 231003.
    QTest::newRow("disable") << "servo"
                             << "disable"
                             << QStringList{"Write 604000 = 134 (simulation)",
                                            "Write 60FF00 = 0 (simulation)",
                                            "Write 231003 = 0 (simulation)", "Disable requested"};
}

// Strips the connect and disconnect lines, which are the same for each command, and compares all
// that remains. A write too many fails the test just as a missing one does.
void MolvaneCliTest::commandRunsTheDriveCommand() {
    QFETCH(QString, product);
    QFETCH(QString, name);
    QFETCH(QStringList, log);

    const CliRun run = runCli({"--simulator", "--verbose", "--product", product, "command", name});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QString());
    QStringList texts = logTexts(run.err);
    QCOMPARE(texts.takeFirst(), QStringLiteral("Simulator connected — no physical device"));
    QCOMPARE(texts.takeLast(), QStringLiteral("Disconnected"));
    QCOMPARE(texts, log);
}

// A line of the list is a six-digit key followed by the width in bits as two hex digits: 60410010
// is key 604100 with 0x10 = 16 bits, and 60ff0020 is 60FF00 with 32. The export reads each listed
// object and saves the identifier, its value and whether an import should write it.
void MolvaneCliTest::exportSavesTheReadableListedObjects() {
    // A byte-order mark, CR LF and LF lines, blank lines, an object the
    // product lacks and a write-only one: the last two are left out.
    QVERIFY(writeBytes(path("list.oparam"), "\xEF\xBB\xBF"
                                            "60410010\r\n"
                                            "  60ff0020  \n"
                                            "\n"
                                            "12340008\n"
                                            "2FFF0010\n"
                                            "60600008\n"
                                            "10100120\n"));
    // The output file exists beforehand, so the comparison further down also shows that a
    // successful export replaces the old contents completely.
    QVERIFY(writeBytes(path("out.iparam"), "old contents\r\n"));
    // Two entries of this list cannot be read, so without --allow-skip the export would end with
    // status 1 and save nothing.
    CliRun run = runCli({"--simulator", "--verbose", "export", "--allow-skip", path("list.oparam"),
                         path("out.iparam")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QString());
    // A read-only object and the store command are kept for the record but
    // switched off: writing the backup back must not try them.
    QCOMPARE(readBytes(path("out.iparam")), QByteArray("60410010,64,False\r\n"
                                                       "60FF0020,0,True\r\n"
                                                       "60600008,3,True\r\n"
                                                       "10100120,0,False\r\n"));
    // The reads follow the order of the list, and the two skipped objects do not appear, so they
    // were left out without being tried on the drive.
    QCOMPARE(logTexts(run.err).filter(QStringLiteral("Read ")),
             (QStringList{"Read 604100 = 64 (simulation)", "Read 60FF00 = 0 (simulation)",
                          "Read 606000 = 3 (simulation)", "Read 101001 = 0 (simulation)"}));
    // The total counts the objects that remain after skipping: six entries less two skipped gives
    // "4 of 4". The skip lines come first and the summary last.
    QCOMPARE(plainLines(run.err),
             (QStringList{"Skipped 123400: servo: unsupported object 123400",
                          "Skipped 2FFF00: servo: 2FFF00 is not readable",
                          "export: 4 of 4 objects read, 2 skipped, saved " + path("out.iparam")}));
    // Nothing but the file itself is left in the folder.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files),
             (QStringList{"list.oparam", "out.iparam"}));

    // The backup goes back with nothing skipped.
    run = runCli({"--simulator", "import", path("out.iparam")});
    // Passes without --allow-skip because the two False rows count as disabled and not as skipped.
    // The other two, 60FF00 and 606000, are written.
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(plainLines(run.err),
             QStringList{"import: 2 of 2 objects written, 0 skipped, 2 disabled"});
}

// Unlike a watch, an export stopped by Ctrl-C has not done its job, so SIGINT gives 128 + 2 = 130
// here and not 0. SIGTERM gives 143 in both cases.
void MolvaneCliTest::aStopSignalAbortsALongExport_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("Ctrl-C") << int(SIGINT) << 130;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
}

void MolvaneCliTest::aStopSignalAbortsALongExport() {
    QFETCH(int, signal);
    QFETCH(int, exitCode);

    // Simulated reads never wait, so a long export must still make room for
    // the signal between two reads, and then save nothing.
    QVERIFY(writeBytes(path("list.oparam"), QByteArray("60410010\r\n").repeated(200000)));
    QProcess process;
    process.start(QStringLiteral(MOLVANE_CLI_PROGRAM),
                  {"--simulator", "--verbose", "export", path("list.oparam"), path("out.iparam")});
    // Each call of readAllStandardError takes away what it returns. The pieces are collected here,
    // so the searched text is found even if it arrives split in two, and the earlier output is
    // still there for the later checks.
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += process.readAllStandardError()).contains("Read 604100"),
                             10000);
    // Sent only after the first read has been logged, so the signal meets the export in the middle
    // of its reads and not during startup.
    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    // Fetches what was written between the last poll and the exit, which includes the summary and
    // the final line checked next.
    err += process.readAllStandardError();
    QCOMPARE(lastLine(QString::fromUtf8(err)), QStringLiteral("Interrupted"));
    // The number of objects read depends on when the signal arrived, so the check starts behind
    // it. The summary still names the output file and says that it was not written.
    QVERIFY(QString::fromUtf8(err).contains(" objects read, 0 skipped, " + path("out.iparam") +
                                            " not written"));
    // Neither the output file nor a partly written helper file may remain beside the list.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"list.oparam"});
}

void MolvaneCliTest::exportLeavesNoFileWhenItFails_data() {
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("error");

    // The second line has seven characters instead of eight. The valid line before it must not be
    // read either, so the whole list is parsed before the drive is used.
    QTest::newRow("bad mapping line")
        << QByteArray("60410010\n6041001\n") << "out.iparam"
        << "FormatException: <file>: Invalid .oparam mapping: 6041001";
    // The width is hexadecimal: 18 means 24 bits, which is the number the message gives.
    QTest::newRow("unsupported width") << QByteArray("60410018\n") << "out.iparam"
                                       << "FormatException: <file>: Unsupported object width: 24";
    QTest::newRow("not UTF-8") << QByteArray("60410010\n\xFF\xFE\n") << "out.iparam"
                               << "FormatException: <file> is not valid UTF-8 text";
    // The list is fine here. The test also expects no reads in this case, so an output that cannot
    // be written has to be noticed before the reading starts, not after a long export.
    QTest::newRow("output folder missing") << QByteArray("60410010\n") << "missing/out.iparam"
                                           << "Cannot write ";
}

void MolvaneCliTest::exportLeavesNoFileWhenItFails() {
    QFETCH(QByteArray, list);
    QFETCH(QString, output);
    QFETCH(QString, error);

    QVERIFY(writeBytes(path("list.oparam"), list));
    const CliRun run =
        runCli({"--simulator", "--verbose", "export", path("list.oparam"), path(output)});
    QCOMPARE(run.exitCode, 1);
    error.replace("<file>", path("list.oparam"));
    QVERIFY2(lastLine(run.err).startsWith(error), qPrintable(run.err));
    // Holds for each row: a failure known in advance must not cost a single read.
    QVERIFY(logTexts(run.err).filter(QStringLiteral("Read ")).isEmpty());
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"list.oparam"});
}

// An import sorts its rows into written, skipped and disabled. Rows for the same key are merged
// into one write, so the summary counts objects and not rows.
void MolvaneCliTest::importWritesTheEnabledWritableRows() {
    // The byte-order mark is a string literal of its own because a hex escape takes in all hex
    // digits that follow. Joined to the next text, \xBF60FF0020 would be read as one oversized
    // escape.
    QVERIFY(writeBytes(path("in.iparam"), "\xEF\xBB\xBF"
                                          "60FF0020, 0x7D0 ,True\r\n" // hex, white space around it
                                          "20000110,-0,True\n"
                                          "607A0020,999,False\r\n"  // disabled
                                          "60410010,1,True\r\n"     // not writable: skipped
                                          "12340008,1,True\r\n"     // not in the catalog: skipped
                                          "60600008,1,true\r\n"     // only "True" enables a row
                                          "60ff0020,-2000,True\r\n" // same key again: later value
                                          "\r\n"));
    // The option stands after the file name here, which import accepts. It is needed because two
    // enabled rows of the file cannot be written.
    const CliRun run =
        runCli({"--simulator", "--verbose", "import", path("in.iparam"), "--allow-skip"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QString());
    // 60FF00 is written once, with the value of its last row, -2000, but in the place of its first
    // row, ahead of 200001. The earlier 0x7D0 = 2000 is never sent. "-0" arrives as a plain 0.
    QCOMPARE(writesIn(run.err),
             (QStringList{"Write 60FF00 = -2000 (simulation)", "Write 200001 = 0 (simulation)"}));
    // The two disabled rows are 607A00 with False and 606000 with the lower-case "true". The blank
    // line at the end of the file is not counted in any group.
    QCOMPARE(plainLines(run.err),
             (QStringList{"Skipped 604100: servo: 604100 is not writable",
                          "Skipped 123400: servo: unsupported object 123400",
                          "import: 2 of 2 objects written, 2 skipped, 2 disabled"}));
}

// In most rows a valid 60FF00 comes before the bad part. It is the bait: if rows were written
// while the file is still being parsed, that write would appear in the log.
void MolvaneCliTest::importOfABadFileWritesNothing_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("error");

    QTest::newRow("row with four fields")
        << QByteArray("60FF0020,1,True\r\n60FF0020,1,000,True\r\n")
        << "FormatException: <file>: Invalid .iparam row: 60FF0020,1,000,True";
    // The identifier lacks its two width digits: 200001 is a complete key, but a row needs eight
    // digits, such as 20000110.
    QTest::newRow("short identifier")
        << QByteArray("60FF0020,1,True\r\n200001,5,True\r\n")
        << "FormatException: <file>: Invalid .iparam row: 200001,5,True";
    // The message for a bad value quotes the identifier and the value and leaves out the third
    // field, while the message for a malformed row quotes the whole row.
    QTest::newRow("value not an integer")
        << QByteArray("60FF0020,1,True\r\n60FF0020,1.5,True\r\n")
        << "FormatException: <file>: Invalid .iparam value: 60FF0020,1.5";
    // A crafted list cleared the screen and changed the colours; a NUL
    // reached the terminal; one long line made a 100 kB message.
    QTest::newRow("terminal escapes in a row")
        << QByteArray("60FF0020,1,True\r\n\x1b[2J\x1b[31m,1,True\r\n")
        << "FormatException: <file>: Invalid .iparam row: \\x1B[2J\\x1B[31m,1,True";
    // The length is given because the constructor would otherwise stop at the NUL. The first row
    // has 17 bytes with its line end, then come the NUL, "bad" and another line end: 17 + 1 + 3 +
    // 2 = 23.
    QTest::newRow("a NUL byte in a row")
        << QByteArray("60FF0020,1,True\r\n\0bad\r\n", 23)
        << "FormatException: <file>: Invalid .iparam row: \\x00bad";
    QTest::newRow("terminal escapes in a value")
        << QByteArray("60FF0020,\x1b]0;owned\x07,True\r\n")
        << "FormatException: <file>: Invalid .iparam value: 60FF0020,\\x1B]0;owned\\x07";
    // The quoted row is cut after 80 characters and ends in an ellipsis, U+2026, so the message
    // stays readable whatever the file contains.
    QTest::newRow("a line of 100,000 characters")
        << QByteArray(100000, '7') + "\r\n"
        << "FormatException: <file>: Invalid .iparam row: " + QString(80, '7') + QChar(0x2026);
    // Both rows parse well, and the fault lies in what object 606000 can hold. Values are thus
    // checked for the whole file before the first write, like the pairs of the write command.
    QTest::newRow("value out of range, last row")
        << QByteArray("60FF0020,1,True\r\n60600008,300,True\r\n")
        << "RangeError (Modes of operation): Invalid value: Not in inclusive range -128..127: 300";
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte, so the file as a
    // whole is refused and no row is quoted.
    QTest::newRow("not UTF-8") << QByteArray("60FF0020,1,True\r\n\xC3\x28,1,True\r\n")
                               << "FormatException: <file> is not valid UTF-8 text";
    // Empty contents tell the test below not to create the file at all. How an existing but empty
    // file is treated is tested with the skipped rows.
    QTest::newRow("missing file") << QByteArray() << "Cannot read ";
}

// Checks for each bad file that nothing was written, that the error and a summary were printed,
// and that the message can be shown in a terminal without harm to the display.
void MolvaneCliTest::importOfABadFileWritesNothing() {
    QFETCH(QByteArray, contents);
    QFETCH(QString, error);

    if (!contents.isEmpty())
        QVERIFY(writeBytes(path("in.iparam"), contents));
    const CliRun run = runCli({"--simulator", "--verbose", "import", path("in.iparam")});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    error.replace("<file>", path("in.iparam"));
    QVERIFY2(lastLine(run.err).startsWith(error), qPrintable(run.err));
    // Nothing a terminal would act on, and nothing long.
    for (const QChar c : run.err)
        QVERIFY2(c == '\n' || c.category() != QChar::Other_Control,
                 qPrintable(QStringLiteral("control character %1").arg(c.unicode())));
    // The bound leaves room for the path of the temporary folder and the 80 quoted characters, but
    // not for a row of 100,000.
    QVERIFY2(lastLine(run.err).size() < 300, qPrintable(QString::number(lastLine(run.err).size())));
    QCOMPARE(writesIn(run.err), QStringList());
    // The summary comes just before the error, and says so too.
    const QStringList said = plainLines(run.err);
    // Guards the index used below: with fewer than two lines, size() - 2 would be negative.
    QVERIFY2(said.size() >= 2, qPrintable(run.err));
    // Both wordings are accepted because the number of objects is known only if the file could be
    // parsed. A count other than 0 fails.
    QVERIFY2(QRegularExpression("^import: (nothing|0 of \\d+ objects?) written")
                 .match(said[said.size() - 2])
                 .hasMatch(),
             qPrintable(run.err));
}

// The rule in this table: an enabled row that cannot be written, or a file without enabled rows,
// fails with status 1 and no write, unless --allow-skip is given. The said column holds the lines
// outside the log, in order.
void MolvaneCliTest::importWithSkippedRowsFailsUnlessAllowed_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("allowSkip");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QStringList>("said"); // <file> stands for the file's path

    // One row of each kind: writable, disabled, read-only and unknown to the catalog. That makes
    // one object to write, two skipped and one disabled.
    const QByteArray mixed("60FF0020,1500,True\r\n"
                           "607A0020,999,False\r\n"
                           "60410010,1,True\r\n"
                           "12340008,1,True\r\n");
    const QStringList mixedSkips{"Skipped 604100: servo: 604100 is not writable",
                                 "Skipped 123400: servo: unsupported object 123400"};
    // `import list && command save` must not save a list that half arrived.
    QTest::newRow("skipped rows write nothing")
        << mixed << false << 1 << QStringList{}
        << mixedSkips + QStringList{"import: 0 of 1 object written, 2 skipped, 1 disabled",
                                    "Bad state: 2 enabled rows skipped; nothing was written (give "
                                    "--allow-skip to write the others)"};
    // The same file with the option: only the good row is written, and the skipped ones are still
    // reported, so that nothing is left out silently.
    QTest::newRow("skipped rows allowed")
        << mixed << true << 0 << QStringList{"Write 60FF00 = 1500 (simulation)"}
        << mixedSkips + QStringList{"import: 1 of 1 object written, 2 skipped, 1 disabled"};
    // No row can be written here. The option decides alone whether this counts as success, since
    // the summary is the same with and without it.
    const QByteArray allSkipped("60410010,1,True\r\n12340008,1,True\r\n");
    QTest::newRow("every row skipped")
        << allSkipped << false << 1 << QStringList{}
        << mixedSkips + QStringList{"import: 0 of 0 objects written, 2 skipped, 0 disabled",
                                    "Bad state: 2 enabled rows skipped; nothing was written (give "
                                    "--allow-skip to write the others)"};
    QTest::newRow("every row skipped, allowed")
        << allSkipped << true << 0 << QStringList{}
        << mixedSkips + QStringList{"import: 0 of 0 objects written, 2 skipped, 0 disabled"};
    // Disabled rows are the list's choice, but a list that writes nothing at
    // all is not what an end-of-line download meant to do.
    const QByteArray allDisabled("60FF0020,1500,False\r\n607A0020,999,False\r\n");
    // Without skipped rows the error has another text, which names the file. It still gives status
    // 1, so a script does not go on as if something had been set.
    QTest::newRow("every row disabled")
        << allDisabled << false << 1 << QStringList{}
        << QStringList{"import: 0 of 0 objects written, 0 skipped, 2 disabled",
                       "Bad state: <file> has no enabled row; nothing was written"};
    QTest::newRow("every row disabled, allowed")
        << allDisabled << true << 0 << QStringList{}
        << QStringList{"import: 0 of 0 objects written, 0 skipped, 2 disabled"};
    QTest::newRow("empty file") << QByteArray() << false << 1 << QStringList{}
                                << QStringList{
                                       "import: 0 of 0 objects written, 0 skipped, 0 disabled",
                                       "Bad state: <file> has no enabled row; nothing was written"};
    // A disabled row next to a written one needs no option. Only the skipped rows, or the lack of
    // any enabled row, call for --allow-skip.
    QTest::newRow("disabled rows are no failure")
        << QByteArray("60FF0020,1500,True\r\n607A0020,999,False\r\n") << false << 0
        << QStringList{"Write 60FF00 = 1500 (simulation)"}
        << QStringList{"import: 1 of 1 object written, 0 skipped, 1 disabled"};
}

void MolvaneCliTest::importWithSkippedRowsFailsUnlessAllowed() {
    QFETCH(QByteArray, contents);
    QFETCH(bool, allowSkip);
    QFETCH(int, exitCode);
    QFETCH(QStringList, writes);
    QFETCH(QStringList, said);

    QVERIFY(writeBytes(path("in.iparam"), contents));
    // --allow-skip is added after the file name; other tests give it before the file names, so
    // both places are covered.
    QStringList arguments{"--simulator", "--verbose", "import", path("in.iparam")};
    if (allowSkip)
        arguments.append("--allow-skip");
    const CliRun run = runCli(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, QString());
    QCOMPARE(writesIn(run.err), writes);
    // The path is filled in here because the folder used by the run is the one init() made for
    // this row, not the one that existed while the table was built.
    for (QString& line : said)
        line.replace(QLatin1String("<file>"), path("in.iparam"));
    // Equality of the whole list, so an additional line on stderr outside the log would fail the
    // test.
    QCOMPARE(plainLines(run.err), said);
}

// The counterpart for export: listed objects that cannot be read, or a list without objects, save
// no file unless skipping is allowed.
void MolvaneCliTest::exportWithSkippedObjectsFailsUnlessAllowed_data() {
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("allowSkip");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("saved"); // empty: no file
    QTest::addColumn<QStringList>("said"); // <out> and <list> stand for the two paths

    // A backup that lacks objects must not pass for a whole one.
    const QByteArray mixed("60410010\n12340008\n2FFF0010\n");
    // The unknown object and the write-only one are both left out, which leaves 604100 as the one
    // object counted in the summaries.
    const QStringList mixedSkips{"Skipped 123400: servo: unsupported object 123400",
                                 "Skipped 2FFF00: servo: 2FFF00 is not readable"};
    QTest::newRow("skipped objects read nothing")
        << mixed << false << 1 << QByteArray()
        << mixedSkips + QStringList{"export: 0 of 1 object read, 2 skipped, <out> not written",
                                    "Bad state: 2 listed objects skipped; nothing was saved (give "
                                    "--allow-skip to save the others)"};
    QTest::newRow("skipped objects allowed")
        << mixed << true << 0 << QByteArray("60410010,64,False\r\n")
        << mixedSkips + QStringList{"export: 1 of 1 object read, 2 skipped, saved <out>"};
    // The file holds a blank line and no entry. It parses without an error, so it must be refused
    // for having nothing to save.
    QTest::newRow("empty list") << QByteArray("\r\n") << false << 1 << QByteArray()
                                << QStringList{
                                       "export: 0 of 0 objects read, 0 skipped, <out> not "
                                       "written",
                                       "Bad state: <list> lists no object; nothing was saved"};
}

void MolvaneCliTest::exportWithSkippedObjectsFailsUnlessAllowed() {
    QFETCH(QByteArray, list);
    QFETCH(bool, allowSkip);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, saved);
    QFETCH(QStringList, said);

    QVERIFY(writeBytes(path("list.oparam"), list));
    QStringList arguments{"--simulator", "--verbose", "export"};
    if (allowSkip)
        arguments.append("--allow-skip");
    const CliRun run = runCli(arguments + QStringList{path("list.oparam"), path("out.iparam")});
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, QString());
    // Skipping is decided from the catalog before the drive is asked, so a refused export must
    // show no read, not even of the objects that could be read.
    if (exitCode != 0)
        QCOMPARE(logTexts(run.err).filter(QStringLiteral("Read ")), QStringList());
    // The empty byte array stands for "no file expected". A file that exists but is empty would
    // therefore fail here.
    QCOMPARE(QFile::exists(path("out.iparam")), !saved.isEmpty());
    if (!saved.isEmpty())
        QCOMPARE(readBytes(path("out.iparam")), saved);
    for (QString& line : said)
        line.replace(QLatin1String("<out>"), path("out.iparam"))
            .replace(QLatin1String("<list>"), path("list.oparam"));
    QCOMPARE(plainLines(run.err), said);
}

void MolvaneCliTest::aPortThatCannotBeOpenedIsNamed_data() {
    QTest::addColumn<QStringList>("command");

    QTest::newRow("drive") << QStringList{"read", "604100"};
    QTest::newRow("bootloader") << QStringList{"flash"}; // the firmware file is added
}

// Covers both ways to the port, the drive connection and the bootloader, and expects the same form
// of message from each.
void MolvaneCliTest::aPortThatCannotBeOpenedIsNamed() {
    QFETCH(QStringList, command);

    if (command == QStringList{"flash"}) {
        // 100 bytes are within the size that flash accepts. The file has to pass that check, or
        // the error would be about the firmware and not about the port.
        QVERIFY(writeBytes(path("fw.bin"), QByteArray(100, '\x5A')));
        command.append(path("fw.bin"));
    }
    const CliRun run = runCli(QStringList{"--port", kNoSuchPort} + command);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    // The system's reason is its own; the port's name is ours to give.
    QVERIFY2(lastLine(run.err).startsWith(QStringLiteral("Could not open %1: ").arg(kNoSuchPort)),
             qPrintable(run.err));
    // The text must go on behind the colon, so that a reason is given. Its wording is not checked,
    // since it depends on the system.
    QVERIFY2(lastLine(run.err).size() >
                 QStringLiteral("Could not open %1: ").arg(kNoSuchPort).size(),
             qPrintable(run.err));
}

void MolvaneCliTest::flashJudgesTheFileBeforeReadingIt_data() {
    QTest::addColumn<QString>("file"); // <dir> stands for the test's folder
    QTest::addColumn<QString>("error");

    // A pipe nobody writes to would hold the program in its first read for
    // ever; a device is not a firmware image either.
    QTest::newRow("pipe") << "<dir>/fw.fifo"
                          << "Cannot read <dir>/fw.fifo: not a regular file";
    QTest::newRow("device") << "/dev/null"
                            << "Cannot read /dev/null: not a regular file";
    // The limit is 99,999,999 bytes, and the file made for this row has 100,000,000.
    QTest::newRow("one byte too large")
        << "<dir>/huge.bin"
        << "Invalid argument(s): Firmware must contain 1–99,999,999 bytes.";
    QTest::newRow("empty") << "<dir>/empty.bin"
                           << "Invalid argument(s): Firmware must contain 1–99,999,999 bytes.";
}

// Creates all the special files for each row, though a row uses just one of them. That works since
// each row starts with an empty folder.
void MolvaneCliTest::flashJudgesTheFileBeforeReadingIt() {
    QFETCH(QString, file);
    QFETCH(QString, error);

    // Mode 0600 lets the test's own user open the pipe, so a refusal cannot come from missing
    // permissions.
    QCOMPARE(::mkfifo(qPrintable(path("fw.fifo")), 0600), 0);
    // Sparse: the size is there without the bytes.
    QFile huge(path("huge.bin"));
    // QFile::resize extends the file to the wanted size. Both steps are verified, because a
    // smaller file would test another case than the one intended.
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(99'999'999 + 1));
    huge.close();
    QVERIFY(writeBytes(path("empty.bin"), QByteArray()));

    // The file is judged before the port is opened, so no port is needed.
    // Placeholders by replace: QString::arg would warn about texts without one.
    const CliRun run =
        runCli({"--port", kNoSuchPort, "flash", file.replace("<dir>", m_dir->path())});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    // The whole text is compared. Had the port been tried first, the message would speak of the
    // port that does not exist, so this also proves the order of the two checks.
    QCOMPARE(run.err.trimmed(), error.replace("<dir>", m_dir->path()));
}

// Creates a QCoreApplication without a GUI, so the tests run on a machine without a display. The
// moc file is included below because the class with Q_OBJECT is declared in this source file and
// not in a header.
QTEST_GUILESS_MAIN(MolvaneCliTest)
#include "tst_molvane_cli.moc"
