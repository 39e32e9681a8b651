// Runs the built molvane program as a user's desktop would start it, on the
// off-screen platform, and checks how it ends.
#include "host/start_check.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Starts the built program as a child process with a prepared environment and judges it by its
// exit code and what it wrote to standard error. The expected codes are 0 for a good start, 2 for
// data that fails to load and 1 when no window can be made; this record adds -1 for a run that
// gave no code of its own. Some tests run the program where it was built, others a copy in a
// temporary folder, which shows where it looks for its data.
struct Run {
    int exitCode = -1; // -1: it crashed or did not finish
    QString err;
};

// Blocks until the program ends, for at most a minute. After a timeout the result is the default
// one, with no error text; after a crash the text is kept for the failure message.
Run runProgram(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // This is also false when the program could not be started at all, so that case ends as -1
    // too.
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Waits for the killed process to be gone, so that the QProcess is not destroyed while its
        // child still runs.
        process.waitForFinished();
        return {};
    }
    // The exit code means something only after a normal exit.
    if (process.exitStatus() != QProcess::NormalExit)
        return {-1, QString::fromUtf8(process.readAllStandardError())};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

QProcessEnvironment startCheck() {
    // The child gets exactly the environment it is given, so the two settings are added to a copy
    // of the current one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QString::fromLatin1(kStartCheckVariable), QStringLiteral("1"));
    return environment;
}

const QString kProgram = QStringLiteral(MOLVANE_HOST_PROGRAM);

} // namespace

class MolvaneProgramTest : public QObject {
    Q_OBJECT

private slots:
    void closesWithZeroOnceStarted_data();
    void closesWithZeroOnceStarted();
    void usesTheDataFolderBesideItself();
    void reportsDataThatFailsToLoad();
    void endsWithOneWhenNoWindowCanBeMade_data();
    void endsWithOneWhenNoWindowCanBeMade();
};

void MolvaneProgramTest::closesWithZeroOnceStarted_data() {
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("no arguments") << QStringList();
    // The program takes no arguments: whatever is given, it starts the same.
    QTest::newRow("ignored arguments")
        << QStringList{QStringLiteral("--simulator"), QStringLiteral("프로젝트.prj"),
                       QStringLiteral("read"), QStringLiteral("606100")};
}

void MolvaneProgramTest::closesWithZeroOnceStarted() {
    QFETCH(QStringList, arguments);

    const Run run = runProgram(kProgram, arguments, startCheck());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // The same rectangle that the window placement test expects at 96 dpi.
    QVERIFY2(run.err.contains(QStringLiteral("Window \"Molvane\" at (10, 10) 1440 x 900")),
             qPrintable(run.err));
    const QString dataFolder = QFileInfo(kProgram).absolutePath();
    QVERIFY2(run.err.contains(QStringLiteral("Loaded data from ") + dataFolder),
             qPrintable(run.err));
}

void MolvaneProgramTest::usesTheDataFolderBesideItself() {
    // A copy of the program with a copy of the data files beside it takes
    // them from there, not from the build tree it came from.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("molvane"));
    // QFile::copy carries the permissions over, so the copy can be executed.
    QVERIFY(QFile::copy(kProgram, program));
    const QString source = QStringLiteral(MOLVANE_SOURCE_DIR "/assets/");
    for (const QString& file : {QStringLiteral("ui/ui.json"), QStringLiteral("data/catalog.json"),
                                QStringLiteral("data/homing.json")}) {
        // QFile::copy creates no folders, so "assets/ui" and "assets/data" have to exist first.
        QVERIFY(QDir(folder.path()).mkpath(QFileInfo(QStringLiteral("assets/") + file).path()));
        QVERIFY(QFile::copy(source + file, folder.filePath(QStringLiteral("assets/") + file)));
    }

    const Run run = runProgram(program, {}, startCheck());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("Loaded data from ") + folder.path()),
             qPrintable(run.err));
}

void MolvaneProgramTest::reportsDataThatFailsToLoad() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("molvane"));
    QVERIFY(QFile::copy(kProgram, program));

    // Only the program was copied, so there is no assets folder beside it.
    const Run run = runProgram(program, {}, startCheck());
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(QStringLiteral("Load failed: ")), qPrintable(run.err));
    // The path named lies in the temporary folder: the program did not fall back to the data of
    // the build tree.
    QVERIFY2(run.err.contains(folder.filePath(QStringLiteral("assets/ui/ui.json"))),
             qPrintable(run.err));
}

void MolvaneProgramTest::endsWithOneWhenNoWindowCanBeMade_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("withoutDisplay");

    QTest::newRow("unknown platform") << QStringLiteral("no-such-platform") << false;
    QTest::newRow("X11 without a display") << QStringLiteral("xcb") << true;
}

void MolvaneProgramTest::endsWithOneWhenNoWindowCanBeMade() {
    QFETCH(QString, platform);
    QFETCH(bool, withoutDisplay);

    QProcessEnvironment environment = startCheck();
    // Replaces the off-screen platform that startCheck() has set.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    // Without this the program could open its window on the desktop the tests are run from.
    if (withoutDisplay) {
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    const Run run = runProgram(kProgram, {}, environment);
    // An abort inside the platform start-up would give -1 and fail here; the program has to end in
    // order.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("molvane: the window cannot be created")),
             qPrintable(run.err));
}

QTEST_GUILESS_MAIN(MolvaneProgramTest)
#include "tst_molvane_program.moc"
