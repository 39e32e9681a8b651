// Every writer of the program against the ways a save goes wrong: a full
// disk, a read-only folder, a folder, a device, a pipe or a socket where the
// file should be, the product data missing, and the program killed in the
// middle. Whatever happens, the old file stays whole, no temporary is left
// behind, and the failure is said in so many words.

#include "app/dialogs/project_flows.h"
#include "app/dialogs/save_file.h"
#include "app/frame/main_window.h"
#include "app/screens/transfer/transfer_files.h"
#include "core/file_io.h"
#include "support/await.h"
#include "support/cli_process.h"
#include "support/scratch_mounts.h"
#include "support/scripted_file_dialogs.h"
#include "support/test_text.h"
#include "workbench/bench_settings.h"
#include "workbench/monitor_session.h"
#include "workbench/project_state.h"
#include "workbench/transfer_session.h"
#include "workbench/workbench_state.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <QApplication>

#include <QToolButton>

#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

enum class Fault { noSpace, readOnlyFolder, folderAsTarget, pipe, deviceNode, socket };

using Temporary = fileio::FileReplacement::Temporary;

// A writer saves to the path it is given and gives the failure's text, or an
// empty text when it says it saved.
using Writer = std::function<QString(const QString& path)>;

const QByteArray kOldBytes = "the old file, which must survive\r\n";

// The workbench's own writers, run as the window runs them.
struct Workbench {
    std::shared_ptr<ScriptedFileDialogs> dialogs = std::make_shared<ScriptedFileDialogs>();
    WorkbenchState state{QStringLiteral(MOLVANE_SOURCE_DIR)};

    Workbench() {
        await(state.load());
        state.setLanguage(true);
        state.fileDialogs = dialogs;
        state.controller()->connectSimulator();
    }
};

QString saveProjectTo(const QString& path) {
    Workbench w;
    w.dialogs->saveAnswers.append(path);
    return failureOf(saveProject(w.state, nullptr));
}

QString saveParameterListTo(const QString& path) {
    Workbench w;
    await(w.state.transfer().read());
    w.dialogs->saveAnswers.append(path);
    return failureOf(saveTransferList(w.state, nullptr));
}

QString saveWaveTo(const QString& path) {
    Workbench w;
    w.state.controller()->tick(0.25);
    w.state.controller()->tick(0.25);
    w.dialogs->saveAnswers.append(path);
    return failureOf(saveFile(w.state, nullptr, QStringLiteral("capture.wave"),
                              scope::waveText(w.state, scope::shownWave(w.state))));
}

QString cliFailure(const CliRun& run) {
    if (run.exitCode == 0)
        return QString();
    if (run.exitCode != 1)
        return QStringLiteral("exit code %1").arg(run.exitCode);
    return lastLine(run.err);
}

QString exportTo(const QString& path) {
    QTemporaryDir lists;
    const QString list = lists.filePath(QStringLiteral("list.oparam"));
    if (!writeBytes(list, "60410010\r\n60610008\r\n"))
        return QStringLiteral("cannot write the list");
    return cliFailure(runCli({"--simulator", "export", list, path}));
}

QString recordTo(const QString& path) {
    return cliFailure(runCli({"--simulator", "watch", "--count", "3", "--record", path}));
}

QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot |
                                  QDir::System);
}

// Puts a node that is not a regular file at `path`; empty, or what failed.
QString makeNode(Fault fault, const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    switch (fault) {
    case Fault::pipe:
        if (::mkfifo(name.constData(), 0600) != 0)
            return QStringLiteral("mkfifo failed");
        return QString();
    case Fault::deviceNode:
        // The null device's numbers, in a private folder: a save must not
        // swap it for a file, as it did to /dev/null.
        if (::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            return QStringLiteral("mknod failed");
        return QString();
    case Fault::socket: {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
            return QStringLiteral("no socket");
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return bound ? QString() : QStringLiteral("bind failed");
    }
    default:
        return QStringLiteral("not a node");
    }
}

// The identity of what is at `path`: kind, inode and device numbers.
QString nodeOf(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("nothing");
    return QStringLiteral("%1 %2 %3")
        .arg(status.st_mode, 0, 8)
        .arg(quint64(status.st_ino))
        .arg(quint64(status.st_rdev));
}

// The shipped data files in a folder of their own, one of them damaged.
bool copyDataWithDamage(const QString& folder, const QString& damaged, const QByteArray& bytes) {
    for (const char* file :
         {"assets/ui/ui.json", "assets/data/catalog.json", "assets/data/homing.json"}) {
        const QString to = QDir(folder).filePath(QLatin1String(file));
        if (!QDir().mkpath(QFileInfo(to).absolutePath()))
            return false;
        const QByteArray content = QLatin1String(file) == damaged
                                       ? bytes
                                       : readBytes(QStringLiteral(MOLVANE_SOURCE_DIR "/") + file);
        if (!writeBytes(to, content))
            return false;
    }
    return true;
}

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Writer)
Q_DECLARE_METATYPE(Temporary)

class SavingFaultsTest : public QObject {
    Q_OBJECT

    QString m_skipReason;

private slots:
    void initTestCase() { m_skipReason = scratchmounts::unavailableReason(); }

    void aFailedSaveKeepsTheOldFileAndSaysWhy_data();
    void aFailedSaveKeepsTheOldFileAndSaysWhy();
    void nothingIsSavedWhileTheProductDataIsMissing_data();
    void nothingIsSavedWhileTheProductDataIsMissing();
    void aSaveKilledAtAnyMomentLeavesAWholeFile_data();
    void aSaveKilledAtAnyMomentLeavesAWholeFile();
    void theProgramsStartClearsTheFoldersItSavesTo();
};

void SavingFaultsTest::aFailedSaveKeepsTheOldFileAndSaysWhy_data() {
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("reason"); // what follows "Cannot write PATH: "

    const QList<std::pair<const char*, Writer>> writers{
        {"project", saveProjectTo},
        {"parameter list", saveParameterListTo},
        {"wave", saveWaveTo},
        {"molvane-cli export", exportTo},
        {"molvane-cli watch --record", recordTo},
    };
    const QList<std::tuple<const char*, Fault, QString>> faults{
        {"no space left", Fault::noSpace, QStringLiteral("No space left on device")},
        {"read-only folder", Fault::readOnlyFolder, QStringLiteral("it is read-only")},
        {"a folder as the target", Fault::folderAsTarget, QStringLiteral("it is a folder")},
        {"a pipe as the target", Fault::pipe, QStringLiteral("not a regular file")},
        {"a device node as the target", Fault::deviceNode, QStringLiteral("not a regular file")},
        {"a socket as the target", Fault::socket, QStringLiteral("not a regular file")},
    };
    for (const auto& [writerName, writer] : writers) {
        for (const auto& [faultName, fault, reason] : faults)
            QTest::addRow("%s, %s", writerName, faultName) << writer << fault << reason;
    }
}

void SavingFaultsTest::aFailedSaveKeepsTheOldFileAndSaysWhy() {
    if (!m_skipReason.isEmpty())
        QSKIP(qPrintable(m_skipReason));
    QFETCH(Writer, writer);
    QFETCH(Fault, fault);
    QFETCH(QString, reason);

    QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("place"));
    QVERIFY(QDir().mkpath(folder));
    const QString target = QDir(folder).filePath(QStringLiteral("saved.file"));
    QString prepared;
    switch (fault) {
    case Fault::noSpace:
        prepared = scratchmounts::mountSmallDisk(folder, 64 * 1024);
        if (prepared.isEmpty() && !writeBytes(target, kOldBytes))
            prepared = QStringLiteral("cannot write the old file");
        if (prepared.isEmpty())
            prepared = scratchmounts::fillDisk(folder);
        break;
    case Fault::readOnlyFolder:
        if (!writeBytes(target, kOldBytes))
            prepared = QStringLiteral("cannot write the old file");
        if (prepared.isEmpty())
            prepared = scratchmounts::makeReadOnly(folder);
        break;
    case Fault::folderAsTarget:
        if (!QDir().mkpath(target))
            prepared = QStringLiteral("cannot make the folder");
        break;
    case Fault::pipe:
    case Fault::deviceNode:
    case Fault::socket:
        prepared = makeNode(fault, target);
        break;
    }
    QVERIFY2(prepared.isEmpty(), qPrintable(prepared));
    const QStringList before = entriesOf(folder);
    const QString node = nodeOf(target);

    const QString failure = writer(target);
    QCOMPARE(failure, QStringLiteral("Cannot write %1: %2").arg(target, reason));
    if (fault == Fault::folderAsTarget)
        QVERIFY(QFileInfo(target).isDir());
    else if (fault == Fault::pipe || fault == Fault::deviceNode || fault == Fault::socket)
        QCOMPARE(nodeOf(target), node);
    else
        QCOMPARE(readBytes(target), kOldBytes);
    // Nothing half-written beside it either.
    QCOMPARE(entriesOf(folder), before);

    if (fault == Fault::noSpace || fault == Fault::readOnlyFolder)
        QCOMPARE(::umount2(QFile::encodeName(folder).constData(), MNT_DETACH), 0);
}

void SavingFaultsTest::nothingIsSavedWhileTheProductDataIsMissing_data() {
    QTest::addColumn<QString>("damaged");
    QTest::addColumn<QString>("writer");
    for (const char* damaged : {"assets/data/catalog.json", "assets/ui/ui.json"}) {
        for (const char* writer : {"project", "parameter list", "wave"})
            QTest::addRow("%s, %s", damaged, writer) << damaged << writer;
    }
}

// With the catalog or the forms unread, Save Project wrote "product:servo"
// over a 3,500-byte project and said "Saved".
void SavingFaultsTest::nothingIsSavedWhileTheProductDataIsMissing() {
    QFETCH(QString, damaged);
    QFETCH(QString, writer);
    QTemporaryDir data;
    QVERIFY(copyDataWithDamage(data.path(), damaged, "{\"products\": [1, 2"));
    QTemporaryDir place;
    const QString target = place.filePath(QStringLiteral("Molvane.prj"));
    const QByteArray project = "product:servo\r\n[C:Mine]\r\n" + QByteArray(3500, 'x');
    QVERIFY(writeBytes(target, project));

    auto dialogs = std::make_shared<ScriptedFileDialogs>();
    WorkbenchState state(data.path());
    state.setLanguage(true);
    state.fileDialogs = dialogs;
    MainWindow window(state);
    window.show();
    await(state.load());
    QVERIFY(state.loading);
    QVERIFY2(state.loadFailure.startsWith(QStringLiteral("Load failed: ")),
             qPrintable(state.loadFailure));
    // The window offers no save, and says why.
    auto* button = window.findChild<QToolButton*>(QStringLiteral("saveProjectButton"));
    QVERIFY(button);
    QTRY_COMPARE(button->toolTip(), state.loadFailure);
    QVERIFY(!button->isEnabled());

    dialogs->saveAnswers.append(target);
    QString failure;
    if (writer == "project") {
        failure = failureOf(saveProject(state, nullptr));
    } else if (writer == "parameter list") {
        failure = failureOf(saveTransferList(state, nullptr));
    } else {
        failure = failureOf(saveFile(state, nullptr, QStringLiteral("capture.wave"),
                                     QStringLiteral("800,0\r\n"), FileKind::wave));
    }
    QCOMPARE(failure, QStringLiteral("Bad state: Saving is unavailable: ") + state.loadFailure);
    QCOMPARE(readBytes(target), project);
    QCOMPARE(entriesOf(place.path()), QStringList{"Molvane.prj"});
    // Not even asked where.
    QCOMPARE(dialogs->saveAnswers.size(), 1);
}

void SavingFaultsTest::aSaveKilledAtAnyMomentLeavesAWholeFile_data() {
    QTest::addColumn<Temporary>("temporary");
    QTest::newRow("unnamed temporary") << Temporary::unnamedWherePossible;
    // As on a FAT stick, a network share: the temporary has a name from the
    // start (43 of 52 kills left a visible NAME.XXXXXX for good).
    QTest::newRow("named temporary") << Temporary::named;
}

void SavingFaultsTest::aSaveKilledAtAnyMomentLeavesAWholeFile() {
    QFETCH(Temporary, temporary);
    // The saver is this very program, started again to save in a loop.
    QTemporaryDir scratch;
    const QString target = scratch.filePath(QStringLiteral("saved.file"));
    const QByteArray first(300 * 1024, 'a');
    const QByteArray second(500 * 1024, 'b');
    QVERIFY(writeBytes(target, first));
    QRandomGenerator random(20261215);
    int strays = 0;
    const QString mode = temporary == Temporary::named ? QStringLiteral("named") : QString();
    for (int kill = 0; kill < 200; ++kill) {
        QProcess saver;
        saver.start(QCoreApplication::applicationFilePath(), {"--save-loop", target, mode});
        QVERIFY(saver.waitForStarted());
        // Long enough for the program to start and save a few times.
        QVERIFY(saver.waitForReadyRead(10000));
        QTest::qSleep(int(random.bounded(1, 8)));
        saver.kill();
        QVERIFY(saver.waitForFinished());
        const QByteArray now = readBytes(target);
        QVERIFY2(now == first || now == second,
                 qPrintable(QStringLiteral("kill %1 left %2 bytes").arg(kill).arg(now.size())));
        // Killed in the instant between naming the new file and swapping it
        // in, one hidden temporary of ours may stay until the next save.
        QStringList others = entriesOf(scratch.path());
        QVERIFY(others.removeOne("saved.file"));
        static const QRegularExpression stray(R"(^\.saved\.file\.molvane-[A-Za-z0-9]{6}$)");
        QVERIFY2(others.isEmpty() || (others.size() == 1 && stray.match(others.first()).hasMatch()),
                 qPrintable(others.join(", ")));
        strays += int(others.size());
    }
    qInfo("%d of 200 kills came between naming and swapping", strays);
    // The next save clears what was left.
    if (strays == 0)
        QVERIFY(writeBytes(scratch.filePath(QStringLiteral(".saved.file.molvane-Left01")), "x"));
    fileio::replaceFile(target, first, temporary);
    QCOMPARE(entriesOf(scratch.path()), QStringList{"saved.file"});
    QCOMPARE(readBytes(target), first);
}

// A crash leaves a temporary beside a file that may never be saved again:
// the program's start clears the folders it saves to.
void SavingFaultsTest::theProgramsStartClearsTheFoldersItSavesTo() {
    QTemporaryDir home;
    const QString projects = home.filePath(QStringLiteral("projects"));
    const QString waves = home.filePath(QStringLiteral("waves"));
    QVERIFY(QDir().mkpath(projects) && QDir().mkpath(waves));
    QVERIFY(writeBytes(QDir(projects).filePath(".a.prj.molvane-x1Y2z3"), "left"));
    QVERIFY(writeBytes(QDir(waves).filePath(".b.wave.molvane-Q9w8E7"), "left"));
    // The user's own files, whatever they look like, stay.
    QVERIFY(writeBytes(QDir(projects).filePath("a.prj"), "mine"));
    QVERIFY(writeBytes(QDir(projects).filePath("a.prj.x1Y2z3"), "mine"));
    {
        BenchSettings bench(home.filePath(QStringLiteral("Molvane.ini")));
        bench.setFolder(FileKind::project, projects);
        bench.setFolder(FileKind::wave, waves);
    }
    WorkbenchState state{QStringLiteral(MOLVANE_SOURCE_DIR)};
    state.useBenchSettings(
        std::make_shared<BenchSettings>(home.filePath(QStringLiteral("Molvane.ini"))));
    QCOMPARE(entriesOf(projects), (QStringList{"a.prj", "a.prj.x1Y2z3"}));
    QCOMPARE(entriesOf(waves), QStringList());
}

// Run with "--save-loop PATH [named]": saves two contents in turn for ever,
// saying "." after each save, until it is killed; with "named", through a
// named temporary.
int main(int argc, char** argv) {
    if (argc == 4 && qstrcmp(argv[1], "--save-loop") == 0) {
        QCoreApplication app(argc, argv);
        const QString path = QString::fromLocal8Bit(argv[2]);
        const Temporary temporary =
            qstrcmp(argv[3], "named") == 0 ? Temporary::named : Temporary::unnamedWherePossible;
        const QByteArray first(300 * 1024, 'a');
        const QByteArray second(500 * 1024, 'b');
        for (bool even = true;; even = !even) {
            fileio::replaceFile(path, even ? second : first, temporary);
            std::fputs(".", stdout);
            std::fflush(stdout);
        }
    }
    QApplication app(argc, argv);
    SavingFaultsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_saving_faults.moc"
