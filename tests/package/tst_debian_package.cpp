// Builds the Debian package with CPack, unpacks it into a folder of its own
// and runs the programs from there, as they run once installed.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    int exitCode = -1; // -1: it crashed, did not start or did not finish
    QString out;
    QString err;
};

// Runs a program to its end and collects both output streams, blocking the test meanwhile.
// Failures of any kind come back in the result instead of failing the test here, so callers have
// to check exitCode. An empty folder keeps the test's own working directory.
Run run(const QString& program, const QStringList& arguments, const QString& folder = {},
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
        int timeoutMs = 60000) {
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits for the killed process to be gone, so that the reads below also get what it wrote
        // before the time-out.
        process.waitForFinished();
    }
    Run result{-1, QString::fromUtf8(process.readAllStandardOutput()),
               QString::fromUtf8(process.readAllStandardError())};
    // Both conditions are needed: a program that never started still reports NormalExit and shows
    // up in error() alone. A time-out also leaves an error set, so the -1 stays.
    if (process.exitStatus() == QProcess::NormalExit && process.error() == QProcess::UnknownError)
        result.exitCode = process.exitCode();
    return result;
}

// What an installed program sees: no library path pointing into the build.
QProcessEnvironment installedEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Otherwise the loader could find the library through the caller's search path, and a package
    // with a wrong run path would still pass.
    environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

} // namespace

// The package is built and unpacked once, in initTestCase, and the tests then share that tree. The
// one test that changes it, cliLooksNowhereElseForItsData, must put it back for the test after it.
class DebianPackageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void holdsItsFiles_data();
    void holdsItsFiles();
    void holdsTheIconInEveryThemeSize_data();
    void holdsTheIconInEveryThemeSize();
    void dependsOnTheLibrariesItLinks();
    void programsUseTheUnpackedLibrary_data();
    void programsUseTheUnpackedLibrary();
    void cliReadsWithTheUnpackedData();
    void cliLooksNowhereElseForItsData();
    void windowProgramStartsWithTheUnpackedData();

private:
    QString inRoot(const QString& path) const {
        return m_work.filePath(QStringLiteral("root/") + path);
    }

    QTemporaryDir m_work;
    QString m_package;
};

void DebianPackageTest::initTestCase() {
    // A skip in initTestCase skips the whole class, so no test runs without the unpacked tree.
    if (QStandardPaths::findExecutable(QStringLiteral("dpkg-deb")).isEmpty())
        QSKIP("no dpkg-deb: not a Debian system");
    QVERIFY(m_work.isValid());
    // The package goes to the test's folder, so a `make package` in the build
    // folder and this test never share files.
    const Run built =
        run(QStringLiteral(MOLVANE_CPACK),
            {QStringLiteral("--config"), QStringLiteral("CPackConfig.cmake"), QStringLiteral("-B"),
             m_work.filePath(QStringLiteral("out"))},
            QStringLiteral(MOLVANE_BUILD_DIR), QProcessEnvironment::systemEnvironment(), 500000);
    QVERIFY2(built.exitCode == 0, qPrintable(built.out + built.err));
    const QStringList packages = QDir(m_work.filePath(QStringLiteral("out")))
                                     .entryList({QStringLiteral("molvane_*.deb")}, QDir::Files);
    // Must come before first(), which needs a non-empty list. The output folder is new, so a
    // single match is the package just built.
    QCOMPARE(packages.size(), 1);
    m_package = m_work.filePath(QStringLiteral("out/") + packages.first());

    // `-x` extracts the files without installing them, so it needs no root rights and runs no
    // maintainer scripts.
    const Run unpacked = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_package,
                                                          m_work.filePath(QStringLiteral("root"))});
    QVERIFY2(unpacked.exitCode == 0, qPrintable(unpacked.err));
}

void DebianPackageTest::holdsItsFiles_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");

    QTest::newRow("window program") << QStringLiteral("usr/bin/molvane") << true;
    QTest::newRow("command-line program") << QStringLiteral("usr/bin/molvane-cli") << true;
    // The library folder is a string literal set by the build, because its name differs between
    // systems. The library must not carry execute permission.
    QTest::newRow("library") << QStringLiteral("usr/" MOLVANE_INSTALL_LIBDIR "/libmolvane_app.so")
                             << false;
    QTest::newRow("ui") << QStringLiteral("usr/share/molvane/assets/ui/ui.json") << false;
    QTest::newRow("catalog") << QStringLiteral("usr/share/molvane/assets/data/catalog.json")
                             << false;
    QTest::newRow("homing") << QStringLiteral("usr/share/molvane/assets/data/homing.json") << false;
    QTest::newRow("branding") << QStringLiteral(
                                     "usr/share/molvane/assets/branding/molvane_icon.png")
                              << false;
    QTest::newRow("desktop entry")
        << QStringLiteral("usr/share/applications/molvane.desktop") << false;
}

void DebianPackageTest::holdsItsFiles() {
    QFETCH(QString, path);
    QFETCH(bool, executable);

    const QFileInfo file(inRoot(path));
    QVERIFY2(file.isFile(), qPrintable(path));
    QCOMPARE(file.isExecutable(), executable);
}

void DebianPackageTest::holdsTheIconInEveryThemeSize_data() {
    QTest::addColumn<int>("size");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QTest::newRow(qPrintable(QString::number(size))) << size;
}

void DebianPackageTest::holdsTheIconInEveryThemeSize() {
    QFETCH(int, size);
    // Both %1 are replaced, so 16 gives 16x16. A missing or unreadable file gives a null image of
    // size 0x0, which fails the comparison below.
    const QImage icon(
        inRoot(QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/molvane.png").arg(size)));
    QCOMPARE(icon.size(), QSize(size, size));
}

// The linked libraries, and the platform plug-ins the window cannot open
// without (Qt loads them; no linked library names them).
void DebianPackageTest::dependsOnTheLibrariesItLinks() {
    const Run fields = run(QStringLiteral("dpkg-deb"),
                           {QStringLiteral("-f"), m_package, QStringLiteral("Depends")});
    QCOMPARE(fields.exitCode, 0);
    // A substring match, so version bounds and longer package names pass too: libqt6core6t64
    // satisfies libqt6core6.
    for (const char* library :
         {"libc6", "libqt6core6", "libqt6widgets6", "libserialport0", "qt6-qpa-plugins"})
        QVERIFY2(fields.out.contains(QLatin1String(library)), qPrintable(fields.out));
}

void DebianPackageTest::programsUseTheUnpackedLibrary_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("molvane") << QStringLiteral("usr/bin/molvane");
    QTest::newRow("molvane-cli") << QStringLiteral("usr/bin/molvane-cli");
}

void DebianPackageTest::programsUseTheUnpackedLibrary() {
    QFETCH(QString, program);
    const Run linked = run(QStringLiteral("ldd"), {inRoot(program)}, {}, installedEnvironment());
    QCOMPARE(linked.exitCode, 0);
    // value(0) gives an empty string when no line names the library, so the check below fails with
    // the whole ldd output instead of reading past the list.
    const QString line =
        linked.out.split(QLatin1Char('\n')).filter(QStringLiteral("libmolvane_app")).value(0);
    // ldd prints the path as the loader built it. A library found relative to the program
    // therefore reads like usr/bin/../lib/..., which is why the prefix is the program's folder and
    // not the library's.
    QVERIFY2(line.contains(QStringLiteral("=> ") + inRoot(QStringLiteral("usr/bin/"))),
             qPrintable(linked.out));
    QVERIFY2(!line.contains(QStringLiteral(MOLVANE_BUILD_DIR)), qPrintable(line));
}

void DebianPackageTest::cliReadsWithTheUnpackedData() {
    // Started from somewhere else, as a script would.
    const Run read =
        run(inRoot(QStringLiteral("usr/bin/molvane-cli")),
            {QStringLiteral("--simulator"), QStringLiteral("read"), QStringLiteral("606100")},
            QDir::tempPath(), installedEnvironment());
    QVERIFY2(read.exitCode == 0, qPrintable(read.err));
    QVERIFY2(read.out.startsWith(QStringLiteral("606100 = ")), qPrintable(read.out));
}

void DebianPackageTest::cliLooksNowhereElseForItsData() {
    // Without the unpacked catalog the program fails, naming a file in the
    // unpacked tree: it does not fall back to the build or the source tree.
    const QString catalog = inRoot(QStringLiteral("usr/share/molvane/assets/data/catalog.json"));
    QVERIFY(QFile::rename(catalog, catalog + QStringLiteral(".away")));
    // Renames the file back even when a check below fails and returns early;
    // windowProgramStartsWithTheUnpackedData needs the catalog afterwards.
    const auto restore =
        qScopeGuard([&] { QFile::rename(catalog + QStringLiteral(".away"), catalog); });

    const Run read =
        run(inRoot(QStringLiteral("usr/bin/molvane-cli")),
            {QStringLiteral("--simulator"), QStringLiteral("read"), QStringLiteral("606100")},
            QDir::tempPath(), installedEnvironment());
    // Greater than 0, not just different from 0: run() gives -1 for a crash or a time-out, and
    // neither counts as a reported error.
    QVERIFY(read.exitCode > 0);
    // The path is checked in two parts, so the way the program writes the middle of it, such as
    // through usr/bin/.., does not matter.
    QVERIFY2(read.err.contains(QStringLiteral("Cannot read ") + inRoot(QStringLiteral("usr/"))),
             qPrintable(read.err));
    QVERIFY2(read.err.contains(QStringLiteral("/assets/data/catalog.json")), qPrintable(read.err));
}

void DebianPackageTest::windowProgramStartsWithTheUnpackedData() {
    QProcessEnvironment environment = installedEnvironment();
    environment.insert(QStringLiteral("MOLVANE_START_CHECK"), QStringLiteral("1"));
    // The program has to end by itself with the variable set: if it is still open after 60 s,
    // run() kills it and returns -1.
    const Run started =
        run(inRoot(QStringLiteral("usr/bin/molvane")), {}, QDir::tempPath(), environment);
    QVERIFY2(started.exitCode == 0, qPrintable(started.err));
    QVERIFY2(started.err.contains(QStringLiteral("Loaded data from ") +
                                  inRoot(QStringLiteral("usr/share/molvane"))),
             qPrintable(started.err));
}

QTEST_GUILESS_MAIN(DebianPackageTest)
#include "tst_debian_package.moc"
