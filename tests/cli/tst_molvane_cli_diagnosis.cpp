// Runs the built molvane-cli program for what a drive or test engineer asks
// of it beyond reading and writing: the object and alarm dictionaries, values
// in units and hexadecimal, CSV and JSON output, watched objects and their
// recording, and comparing a drive with a parameter list.
#include "files/wave_file.h"
#include "support/cli_process.h"
#include "workbench/version.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

namespace {

// A catalog whose objects show the unit paths: formulas with and without
// references, one that refers to an object nobody can read, and a small
// alarm dictionary. The simulator fills 641003 with 131072 and 651003 with 100.
QByteArray unitCatalog() {
    // The key used on the command line is index and sub-index joined, so "6410" and "03" become
    // 641003. An object built without a formula gets an empty one.
    auto object = [](const char* index, const char* sub, const char* name, const char* nameKo,
                     const char* type, const char* access, const char* formula = "") {
        return QJsonObject{{"index", index},        {"subIndex", sub}, {"name", name},
                           {"nameKo", nameKo},      {"type", type},    {"access", access},
                           {"unitFormula", formula}};
    };
    // In a formula, N is the number to convert and a bracketed reference is the key plus the width
    // in hexadecimal bits: [64100320] is 641003 with 0x20 = 32 bits. 200100 refers to the
    // write-only 200200, so its value can be read but not shown in mm.
    const QJsonArray objects{object("6041", "00", "Statusword", "상태 워드", "Unsigned16", "RO"),
                             object("6410", "03", "Encoder increments", "엔코더 분해능",
                                    "Unsigned32", "RW", "[DEC kinc] N/1024\n[kinc DEC] N*1024"),
                             object("6510", "03", "Rated current", "정격 전류", "Unsigned32", "RW",
                                    "[DEC A] N*[64100320]/1310720\n[A DEC] N*1310720/[64100320]"),
                             object("2001", "00", "Gear output", "기어 출력", "Integer32", "RW",
                                    "[DEC mm] N/[20020020]"),
                             object("2002", "00", "Gear ratio", "기어비", "Unsigned32", "WO"),
                             object("603F", "00", "Error code", "에러 코드", "Unsigned16", "RO")};
    // The first row is the heading. After number and code, each text comes as a pair, Korean first
    // and English second, and the listings pick one of the two by language.
    const QJsonArray errors{
        QJsonArray{"N", "Code", "알람 이름", "Alarm Name", "원인", "Cause", "조치", "Remedy",
                   "해제", "Resettable"},
        QJsonArray{1, "0x2310", "과전류", "Overcurrent", "전류가 너무 큽니다", "Current too high",
                   "게인을 낮추십시오", "Lower the gain, then reset", "가능", "Yes"},
        QJsonArray{2, "0x7500", "통신 오류", "Communication error", "케이블 단선", "Cable broken",
                   "케이블 점검", "Check the cable", "불가", "No"}};
    // The product name "servo" comes back as the prefix of the error messages expected below, so
    // renaming it breaks those rows.
    const QJsonObject product{
        {"objects", objects},
        {"errors", errors},
        {"operationModes", QJsonObject{{"en", QJsonObject{{"3", "Profile velocity"}}}}}};
    return QJsonDocument(QJsonObject{{"products", QJsonObject{{"servo", product}}}}).toJson();
}

// The pattern is anchored because an error such as "Bad state: Read 200200 before converting
// units" also contains the word. Reads are logged only under --verbose; without that option this
// list is empty whatever the program did.
QStringList readsIn(const QString& err) {
    return logTexts(err).filter(QRegularExpression(QStringLiteral("^Read ")));
}

} // namespace

// Qt Test pairs each slot with the slot of the same name ending in _data and runs it once per row.
// Nearly every row starts the program anew, so no drive state passes from one row to the next.
class MolvaneCliDiagnosisTest : public QObject {
    Q_OBJECT

private slots:
    void init();

    void objectsFiltersLikeTheParameterScreen_data();
    void objectsFiltersLikeTheParameterScreen();
    void alarmsSearchesBothLanguages_data();
    void alarmsSearchesBothLanguages();
    void alarmWithoutAFault();

    void readShowsUnitsHexAndRecords_data();
    void readShowsUnitsHexAndRecords();
    void watchAddsTheChosenObjectsAsColumns_data();
    void watchAddsTheChosenObjectsAsColumns();
    void watchRecordsAWaveFile();
    void aStoppedWatchKeepsItsRecording();
    void badInputFailsBeforeTheFirstRead_data();
    void badInputFailsBeforeTheFirstRead();

    void verifyPrintsTheDifferences_data();
    void verifyPrintsTheDifferences();
    void verifyReadsBackWhatWasWritten_data();
    void verifyReadsBackWhatWasWritten();

    void versionIsTheWindowsVersion();

private:
    // Replaced by init() before every row, so files written by one row are gone in the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Only builds the name; the file need not exist. Valid only once init() has run.
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // The arguments that run a command on the catalog above.
    QStringList onUnitCatalog(const QStringList& command) {
        // The catalog is written at its first use in a row and reused after that. A failure ends
        // the run with qFatal because QVERIFY returns without a value and so cannot be used in a
        // function that returns a list.
        if (!QFile::exists(path("units.json")) && !writeBytes(path("units.json"), unitCatalog()))
            qFatal("cannot write the catalog");
        // The catalog option goes in front of the command and its words.
        return QStringList{"--catalog", path("units.json")} + command;
    }
    // Runs the row's arguments on that catalog: a listing needs no drive and
    // asks for none.
    void listsOffline() {
        // QFETCH takes the current row of whichever test called this. A failed check returns only
        // from this helper, so a caller that adds steps after it must first ask
        // QTest::currentTestFailed().
        QFETCH(QStringList, arguments);
        QFETCH(QString, out);
        const CliRun run = runCli(onUnitCatalog(arguments));
        // Compared before the exit code, so that a failing run shows what the program said.
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, out);
    }
};

// Qt Test calls this before every data row, not once per test function. Assigning the new folder
// destroys the previous QTemporaryDir, which deletes its folder from disk.
void MolvaneCliDiagnosisTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void MolvaneCliDiagnosisTest::objectsFiltersLikeTheParameterScreen_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("out");

    // The line break between the two parts of a formula is printed as "; ", so that an object
    // stays on one line.
    QTest::newRow("English name, any case")
        << QStringList{"objects", "RATED"}
        << "651003  RW  Unsigned32  0 … 4294967295  Rated current  [DEC A] "
           "N*[64100320]/1310720; [A DEC] N*1310720/[64100320]\n";
    // The columns line up; an object without a formula ends with its name.
    QTest::newRow("several words are one text")
        << QStringList{"objects", "gear", "r"}
        << "200200  WO  Unsigned32  0 … 4294967295  Gear ratio\n";
    // Padding follows the widest cell of the rows that are listed: 200200 stands here with wide
    // gaps, while in the row above, where it is alone, it has two spaces between columns.
    QTest::newRow("aligned columns")
        << QStringList{"objects", "gear"}
        << "200100  RW  Integer32   -2147483648 … 2147483647  Gear output  [DEC mm] N/[20020020]\n"
           "200200  WO  Unsigned32  0 … 4294967295            Gear ratio\n";
    // Key and names are searched, the formula is not: 200100 refers to 2002.
    QTest::newRow("key, not formula")
        << QStringList{"objects", "2002"} << "200200  WO  Unsigned32  0 … 4294967295  Gear ratio\n";
    // The search covers the names of both languages, but the name is printed in the chosen one.
    QTest::newRow("Korean name while English")
        << QStringList{"objects", "상태"} << "604100  RO  Unsigned16  0 … 65535  Statusword\n";
    QTest::newRow("Korean names") << QStringList{"--lang", "ko", "objects", "6041"}
                                  << "604100  RO  Unsigned16  0 … 65535  상태 워드\n";
    // Finding nothing is not an error: the output is empty and the exit code is still 0.
    QTest::newRow("nothing found") << QStringList{"objects", "torque"} << "";
    // A formula of several lines stays one quoted cell.
    QTest::newRow("CSV") << QStringList{"objects", "--format", "csv", "rated"}
                         << "key,name,type,access,minimum,maximum,unitFormula\n"
                            "651003,Rated current,Unsigned32,RW,0,4294967295,\"[DEC A] "
                            "N*[64100320]/1310720\n[A DEC] N*1310720/[64100320]\"\n";
    // Limits are JSON numbers, and a missing formula is an empty string. The row also covers
    // options written with an equals sign.
    QTest::newRow("JSON")
        << QStringList{"--lang=ko", "objects", "--format=json", "상태"}
        << "{\"key\":\"604100\",\"name\":\"상태 워드\",\"type\":\"Unsigned16\","
           "\"access\":\"RO\",\"minimum\":0,\"maximum\":65535,\"unitFormula\":\"\"}"
           "\n";
}

void MolvaneCliDiagnosisTest::objectsFiltersLikeTheParameterScreen() {
    listsOffline();
}

void MolvaneCliDiagnosisTest::alarmsSearchesBothLanguages_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("out");

    // The last column, in brackets, is the Resettable text of the alarm.
    QTest::newRow("everything") << QStringList{"alarms"}
                                << "0x2310  Overcurrent          [Yes]\n"
                                   "0x7500  Communication error  [No]\n";
    // The word appears in the cause and the remedy but not in the name, and its case does not
    // matter.
    QTest::newRow("cause") << QStringList{"alarms", "CABLE"}
                           << "0x7500  Communication error  [No]\n";
    QTest::newRow("Korean word while English")
        << QStringList{"alarms", "과전류"} << "0x2310  Overcurrent  [Yes]\n";
    // The code is searched as text too, so even the "0X" prefix matches in either case.
    QTest::newRow("Korean texts") << QStringList{"--lang", "ko", "alarms", "0X2310"}
                                  << "0x2310  과전류  [가능]\n";
    // Hangul takes two columns of a terminal: the padding counts them so.
    QTest::newRow("Korean columns line up") << QStringList{"--lang", "ko", "alarms"}
                                            << "0x2310  과전류     [가능]\n"
                                               "0x7500  통신 오류  [불가]\n";
    // The heading row names the columns; it is never an alarm.
    QTest::newRow("heading row") << QStringList{"alarms", "Alarm", "Name"} << "";
    // "gain" occurs only in the remedy. That cell is the only one quoted, because it contains a
    // comma.
    QTest::newRow("CSV") << QStringList{"alarms", "--format", "csv", "gain"}
                         << "code,name,cause,remedy,resettable\n"
                            "0x2310,Overcurrent,Current too high,\"Lower the gain, then "
                            "reset\",Yes\n";
    // Part of a code is enough to find it, and the code stays a string in JSON.
    QTest::newRow("JSON") << QStringList{"--lang", "ko", "alarms", "--format", "json", "7500"}
                          << "{\"code\":\"0x7500\",\"name\":\"통신 오류\",\"cause\":\"케이블 "
                             "단선\",\"remedy\":\"케이블 점검\",\"resettable\":\"불가\"}\n";
}

void MolvaneCliDiagnosisTest::alarmsSearchesBothLanguages() {
    listsOffline();
}

// The simulator starts with error code 0, which is a normal answer: exit code 0 and nothing on the
// error output.
void MolvaneCliDiagnosisTest::alarmWithoutAFault() {
    CliRun run = runCli({"--simulator", "alarm"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, QStringLiteral("Code: 0x0000\nNo alarm\n"));
    run = runCli({"--simulator", "--lang", "ko", "alarm"});
    QCOMPARE(run.out, QStringLiteral("알람 코드: 0x0000\n알람 없음\n"));
}

// Worked values: 641003 is 131072 / 1024 = 128 kinc, and 651003 is 100 * 131072 / 1310720 = 10 A.
// 604100 has no formula, so under --units it keeps its raw 64 and gets no unit.
void MolvaneCliDiagnosisTest::readShowsUnitsHexAndRecords_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("out");

    // 651003 refers to 641003, which the simulator holds at 131072.
    QTest::newRow("units") << QStringList{"read", "--units", "641003", "651003", "604100"}
                           << "641003 = 128 kinc\n651003 = 10 A\n604100 = 64\n";
    // Digits follow the type: eight for Unsigned32, so 131072 is 0x00020000, and four for
    // Unsigned16, so 64 is 0x0040. The option stands between the keys and still applies to the one
    // before it.
    QTest::newRow("hex, as wide as the object") << QStringList{"read", "641003", "--hex", "604100"}
                                                << "641003 = 0x00020000\n604100 = 0x0040\n";
    // Without --units a formula's references do not matter.
    QTest::newRow("raw value of an object whose formula cannot be used")
        << QStringList{"read", "200100"} << "200100 = 0\n";
    // With --units the unit column is there for every row, and is left empty for an object without
    // a formula.
    QTest::newRow("CSV with units")
        << QStringList{"read", "--format", "csv", "--units", "651003", "604100"}
        << "key,value,unit\n651003,10,A\n604100,64,\n";
    QTest::newRow("CSV") << QStringList{"read", "--format", "csv", "604100"}
                         << "key,value\n604100,64\n";
    // An object without a unit gets null, so each line has the same members.
    QTest::newRow("JSON with units")
        << QStringList{"read", "--format=json", "--units", "651003", "604100"}
        << "{\"key\":\"651003\",\"value\":10,\"unit\":\"A\"}\n"
           "{\"key\":\"604100\",\"value\":64,\"unit\":null}\n";
    // JSON has no hexadecimal numbers, so the value becomes a string. Without --units the unit
    // member is left out altogether.
    QTest::newRow("JSON, hex") << QStringList{"read", "--format=json", "--hex", "604100"}
                               << "{\"key\":\"604100\",\"value\":\"0x0040\"}\n";
}

void MolvaneCliDiagnosisTest::readShowsUnitsHexAndRecords() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, out);

    const CliRun run = runCli(onUnitCatalog(QStringList{"--simulator"} + arguments));
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, out);
}

// Seven fixed columns come first: time, enabled, mode, position, velocity, current and fault. The
// chosen objects follow in the order of the arguments, not of the catalog.
void MolvaneCliDiagnosisTest::watchAddsTheChosenObjectsAsColumns_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("out");

    // The catalog has no position, velocity or current object: those columns
    // stay raw whatever is asked.
    QTest::newRow("text") << QStringList{"651003", "641003"}
                          << "0.050 0 3 0 0 0 0 100 131072\n0.100 0 3 0 0 0 0 100 131072\n";
    // Plain text gets a heading line only with --units, since the numbers alone would not tell
    // their unit. 604100 has no formula and so no bracket.
    QTest::newRow("units name their columns")
        << QStringList{"--units", "651003", "604100"}
        << "# time enabled mode position velocity current fault 651003[A] 604100\n"
           "0.050 0 3 0 0 0 0 10 64\n0.100 0 3 0 0 0 0 10 64\n";
    // Hexadecimal applies to the fault code and the chosen objects; time, state and measured
    // values stay decimal.
    QTest::newRow("hex") << QStringList{"--hex", "641003"}
                         << "0.050 0 3 0 0 0 0x0000 0x00020000\n"
                            "0.100 0 3 0 0 0 0x0000 0x00020000\n";
    // CSV has a heading row, and times are written as plain numbers: 0.05 and 0.1 instead of the
    // padded 0.050 and 0.100 of the text form.
    QTest::newRow("CSV") << QStringList{"--format", "csv", "--units", "651003"}
                         << "time,enabled,mode,position,velocity,current,fault,651003[A]\n"
                            "0.05,0,3,0,0,0,0,10\n0.1,0,3,0,0,0,0,10\n";
    QTest::newRow("JSON, one object per sample")
        << QStringList{"--format", "json", "641003"}
        << "{\"time\":0.05,\"enabled\":0,\"mode\":3,\"position\":0,\"velocity\":0,\"current\":0,"
           "\"fault\":0,\"641003\":131072}\n"
           "{\"time\":0.1,\"enabled\":0,\"mode\":3,\"position\":0,\"velocity\":0,\"current\":0,"
           "\"fault\":0,\"641003\":131072}\n";
}

void MolvaneCliDiagnosisTest::watchAddsTheChosenObjectsAsColumns() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, out);

    // The count makes the watch end by itself; without it the program runs until it is
    // interrupted.
    const CliRun run =
        runCli(onUnitCatalog(QStringList{"--simulator", "watch", "--count", "2"} + arguments));
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, out);
}

void MolvaneCliDiagnosisTest::watchRecordsAWaveFile() {
    // A file of that name already exists, and the recording has to replace its contents
    // completely.
    QVERIFY(writeBytes(path("old.wave"), "an earlier recording\r\n"));
    const CliRun run = runCli(
        {"--simulator", "watch", "--count", "3", "--record", path("old.wave"), "604100", "60ff00"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.count(QLatin1Char('\n')), 3);
    // The message goes to the error output, so that standard output holds nothing but samples.
    QCOMPARE(run.err, "watch: 3 samples saved to " + path("old.wave") + "\n");

    // The chosen objects first, the monitor's own channels hidden after them.
    const ZarnWave wave = ZarnWave::parse(QString::fromUtf8(readBytes(path("old.wave"))));
    // 800 for 50 ms means 16 units per millisecond.
    QCOMPARE(wave.samplePeriod, qint64(800)); // the simulator's 50 ms
    QCOMPARE(wave.sampleCount, qint64(3));
    // 60FF00 is both chosen and one of the monitor's own channels, yet it is listed once, among
    // the chosen ones. The key typed as 60ff00 is stored in upper case.
    QCOMPARE(wave.channelKeys, (QStringList{"604100", "60FF00", "606C00", "606300"}));
    // The channel names are the key plus the width in hexadecimal bits: 10 is 16 bits for 604100,
    // 20 is 32 bits for the others.
    QCOMPARE(
        wave.channels,
        (QList<WaveChannel>{
            {true, "60410010"}, {true, "60FF0020"}, {false, "606C0020"}, {false, "60630020"}}));
    // The values of a sample stand in channel order: 64 for 604100, then zeros from a drive at
    // rest.
    QCOMPARE(wave.samples, (QList<QList<double>>(3, QList<double>{64, 0, 0, 0})));
    // No temporary file may be left beside the recording.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"old.wave"});
}

void MolvaneCliDiagnosisTest::aStoppedWatchKeepsItsRecording() {
    // Ctrl-C is how a recording without --count ends: what was shown is saved.
    QProcess process;
    // Started directly instead of through runCli, because the signal has to reach the program
    // while it is still running.
    process.start(QStringLiteral(MOLVANE_CLI_PROGRAM),
                  {"--simulator", "watch", "--record", path("run.wave")});
    // Waiting for the first output makes sure that a sample was shown before the signal is sent;
    // an earlier signal could end the program with nothing to save.
    QVERIFY(process.waitForReadyRead(10000));
    QCOMPARE(::kill(pid_t(process.processId()), SIGINT), 0);
    QVERIFY(process.waitForFinished(10000));
    // QProcess reports a program killed by a signal as CrashExit, so this proves that it caught
    // SIGINT and ended on its own.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // How many samples fit in before the signal depends on timing, so the expected number is
    // counted from the lines shown, one per sample.
    const qsizetype shown = process.readAllStandardOutput().count('\n');
    QVERIFY(shown >= 1);
    QCOMPARE(
        QString::fromUtf8(process.readAllStandardError()),
        QStringLiteral("watch: %1 saved to %2\n")
            .arg(shown == 1 ? QStringLiteral("1 sample") : QStringLiteral("%1 samples").arg(shown),
                 path("run.wave")));
    const ZarnWave wave = ZarnWave::parse(QString::fromUtf8(readBytes(path("run.wave"))));
    QCOMPARE(wave.samples.size(), shown);
    // Without chosen objects the monitor's channels are the recording, all shown.
    QCOMPARE(wave.channelKeys, (QStringList{"606C00", "606300", "607800", "60FF00"}));
    for (const WaveChannel& channel : wave.channels)
        QVERIFY(channel.visible);
}

void MolvaneCliDiagnosisTest::badInputFailsBeforeTheFirstRead_data() {
    QTest::addColumn<bool>("unitCatalog");
    QTest::addColumn<QStringList>("arguments"); // %1 stands for the test's folder
    QTest::addColumn<QString>("error");         // the start of the last line

    // Shared by two rows because read and watch have to refuse the same object with the same
    // words.
    const QString unreadable = QStringLiteral(
        "Bad state: Read 200200 before converting units (mm of 200100: servo: 200200 is not "
        "readable)");
    // 604100 is readable and comes first, yet it must not be read: every key is checked before the
    // first one is asked for.
    QTest::newRow("read, formula needs an unreadable object")
        << true << QStringList{"read", "--units", "604100", "200100"} << unreadable;
    QTest::newRow("watch, formula needs an unreadable object")
        << true << QStringList{"watch", "--units", "--count", "1", "200100"} << unreadable;
    QTest::newRow("watch, unknown object")
        << false << QStringList{"watch", "--count", "1", "604100", "123456"}
        << "Bad state: servo: unsupported object 123456";
    // The key is typed in lower case and reported in upper case.
    QTest::newRow("watch, write-only object")
        << false << QStringList{"watch", "--count", "1", "2fff00"}
        << "Bad state: servo: 2FFF00 is not readable";
    // The expected text stops before the reason, which depends on the system.
    QTest::newRow("wave file that cannot be written")
        << false << QStringList{"watch", "--count", "1", "--record", "%1/missing/out.wave"}
        << "Cannot write %1/missing/out.wave: ";
}

void MolvaneCliDiagnosisTest::badInputFailsBeforeTheFirstRead() {
    QFETCH(bool, unitCatalog);
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);

    // The folder can be filled in only here: Qt Test builds the table before init() creates the
    // folder of the row.
    for (QString& word : arguments)
        word.replace(QLatin1String("%1"), m_dir->path());
    // Without --verbose no reads would be logged, and the check for reads at the end would pass
    // even if the drive had been read.
    arguments.prepend("--verbose");
    arguments.prepend("--simulator");
    const CliRun run = runCli(unitCatalog ? onUnitCatalog(arguments) : arguments);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    QVERIFY2(
        lastLine(run.err).startsWith(QString(error).replace(QLatin1String("%1"), m_dir->path())),
        qPrintable(run.err));
    QCOMPARE(readsIn(run.err), QStringList());
    // The failing recording must not create the missing folder either.
    QVERIFY(!QFile::exists(path("missing")));
}

void MolvaneCliDiagnosisTest::verifyPrintsTheDifferences_data() {
    // Each row of a list is key with width, value and enabled flag. In the first case 607A00 is
    // switched off, so two of three rows count, and 0x3 equals the drive's 3.
    QTest::addColumn<QByteArray>("contents");
    // 1 stands for any result other than a full match: a difference, an object not read, a bad
    // value or nothing to compare.
    QTest::addColumn<int>("exitCode");
    // The value from the file is printed as it was written, only trimmed: " 0x10 " appears as
    // 0x10, not as 16.
    QTest::addColumn<QString>("out");
    // The summary counts objects, not rows. Five rows that name 60FF00 twice make four objects:
    // one matches, one differs and two are not read, so 1 + 2 = 3 of 4 do not match.
    QTest::addColumn<QStringList>("said"); // %1 stands for the file's path

    // The simulated drive starts with 604100 = 64, 606000 = 3, 60FF00 = 0.
    QTest::newRow("everything matches")
        << QByteArray("60410010,64,True\r\n60600008,0x3,True\r\n607A0020,999,False\r\n") << 0 << ""
        << QStringList{"verify: 2 of 2 objects match, 0 differ, 0 not read"};
    // A key listed twice is compared with its later value, as import writes it.
    QTest::newRow("differences and unreadable objects")
        << QByteArray("60410010,64,True\r\n60FF0020,1500,True\r\n12340008,1,True\r\n"
                      "2FFF0010,5,True\r\n60ff0020, 0x10 ,True\r\n")
        << 1
        << "60FF00: file 0x10, drive 0\n"
           "123400: file 1, not read: servo: unsupported object 123400\n"
           "2FFF00: file 5, not read: servo: 2FFF00 is not readable\n"
        << QStringList{"verify: 1 of 4 objects match, 1 differ, 2 not read",
                       "Bad state: 3 of 4 listed objects do not match the drive"};
    // The list is parsed to its end before the comparison starts, so even the valid first row is
    // not compared.
    QTest::newRow("value not an integer")
        << QByteArray("60410010,64,True\r\n60FF0020,1.5,True\r\n") << 1 << ""
        << QStringList{"verify: nothing compared",
                       "FormatException: %1: Invalid .iparam value: 60FF0020,1.5"};
    // An empty comparison fails; otherwise a list with all rows switched off would look like a
    // drive that matches.
    QTest::newRow("no enabled row")
        << QByteArray("60410010,64,False\r\n") << 1 << ""
        << QStringList{"verify: 0 of 0 objects match, 0 differ, 0 not read",
                       "Bad state: %1 has no enabled row; nothing was compared"};
}

void MolvaneCliDiagnosisTest::verifyPrintsTheDifferences() {
    QFETCH(QByteArray, contents);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QStringList, said);

    QVERIFY(writeBytes(path("list.iparam"), contents));
    const CliRun run = runCli({"--simulator", "--verbose", "verify", path("list.iparam")});
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, out);
    for (QString& line : said)
        line.replace(QLatin1String("%1"), path("list.iparam"));
    // The messages must match in number and order. The lines logged by --verbose are not part of
    // this list.
    QCOMPARE(plainLines(run.err), said);
    // Comparing never writes.
    QCOMPARE(logTexts(run.err).filter(QStringLiteral("Write ")), QStringList());
}

// Both rows make the same three assignments, 60FF00 = 100, 607A00 = -5 and 60FF00 = 7, once as
// arguments and once from a file, so one set of checks serves both.
void MolvaneCliDiagnosisTest::verifyReadsBackWhatWasWritten_data() {
    QTest::addColumn<QStringList>("command"); // %1 stands for the list's path

    QTest::newRow("write") << QStringList{"write",  "--verify", "60ff00", "100",
                                          "607A00", "-5",       "60FF00", "7"};
    QTest::newRow("import") << QStringList{"import", "%1", "--verify"};
}

void MolvaneCliDiagnosisTest::verifyReadsBackWhatWasWritten() {
    QFETCH(QStringList, command);

    // Only the import row uses this file; the write row takes its values from its arguments.
    QVERIFY(writeBytes(path("list.iparam"),
                       "60FF0020,100,True\r\n607A0020,-5,True\r\n60FF0020,7,True\r\n"));
    for (QString& word : command)
        word.replace(QLatin1String("%1"), path("list.iparam"));
    const CliRun run = runCli(QStringList{"--simulator", "--verbose"} + command);
    QCOMPARE(run.exitCode, 0);
    // Verifying prints differences only, so a drive that took every value leaves the output empty.
    QCOMPARE(run.out, QString());
    // Each object once, after every write, with its last value.
    const QStringList traffic = logTexts(run.err).filter(QRegularExpression("^(Read|Write) "));
    // The order is that of the first mention: 60FF00 comes first although its last value, 7, was
    // written after 607A00.
    QCOMPARE(traffic.mid(traffic.size() - 2),
             (QStringList{"Read 60FF00 = 7 (simulation)", "Read 607A00 = -5 (simulation)"}));
    // Together with the check above, two reads in all prove that none took place before or between
    // the writes.
    QCOMPARE(readsIn(run.err).size(), 2);
}

// The expected number comes from workbench/version.h, so a new version needs no change here.
void MolvaneCliDiagnosisTest::versionIsTheWindowsVersion() {
    const CliRun run = runCli({"--version"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, "molvane-cli " + molvaneVersion() + "\n");
}

// The guiless main sets up a QCoreApplication, which QProcess can work with and which needs no
// display. The class is declared in this .cpp, so its moc output has to be included below, under
// the name of this source.
QTEST_GUILESS_MAIN(MolvaneCliDiagnosisTest)
#include "tst_molvane_cli_diagnosis.moc"
