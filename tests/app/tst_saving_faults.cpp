// Every writer of the program against the ways a save goes wrong: a full
// disk, a read-only folder, a folder where the file should be, and the
// program killed in the middle. Whatever happens, the old file stays whole,
// no temporary is left behind, and the failure is said in so many words.

#include "app/project.h"
#include "app/save_file.h"
#include "app/screens/scope_actions.h"
#include "app/screens/transfer_actions.h"
#include "app/workbench_state.h"
#include "core/file_io.h"
#include "support/await.h"
#include "support/cli_process.h"
#include "support/scratch_mounts.h"
#include "support/scripted_file_dialogs.h"
#include "support/test_text.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <QApplication>

#include <cstdio>
#include <functional>
#include <sys/mount.h>

namespace {

enum class Fault { noSpace, readOnlyFolder, folderAsTarget };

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
    TransferActions transfer(w.state);
    await(transfer.read());
    w.dialogs->saveAnswers.append(path);
    return failureOf(transfer.saveToFile(nullptr));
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

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Writer)

class SavingFaultsTest : public QObject {
    Q_OBJECT

    QString m_skipReason;

private slots:
    void initTestCase() { m_skipReason = scratchmounts::unavailableReason(); }

    void aFailedSaveKeepsTheOldFileAndSaysWhy_data();
    void aFailedSaveKeepsTheOldFileAndSaysWhy();
    void aSaveKilledAtAnyMomentLeavesAWholeFile();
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
    }
    QVERIFY2(prepared.isEmpty(), qPrintable(prepared));
    const QStringList before = entriesOf(folder);

    const QString failure = writer(target);
    QCOMPARE(failure, QStringLiteral("Cannot write %1: %2").arg(target, reason));
    if (fault == Fault::folderAsTarget)
        QVERIFY(QFileInfo(target).isDir());
    else
        QCOMPARE(readBytes(target), kOldBytes);
    // Nothing half-written beside it either.
    QCOMPARE(entriesOf(folder), before);

    if (fault == Fault::noSpace || fault == Fault::readOnlyFolder)
        QCOMPARE(::umount2(QFile::encodeName(folder).constData(), MNT_DETACH), 0);
}

void SavingFaultsTest::aSaveKilledAtAnyMomentLeavesAWholeFile() {
    // The saver is this very program, started again to save in a loop.
    QTemporaryDir scratch;
    const QString target = scratch.filePath(QStringLiteral("saved.file"));
    const QByteArray first(300 * 1024, 'a');
    const QByteArray second(500 * 1024, 'b');
    QVERIFY(writeBytes(target, first));
    QRandomGenerator random(20261215);
    int strays = 0;
    for (int kill = 0; kill < 200; ++kill) {
        QProcess saver;
        saver.start(QCoreApplication::applicationFilePath(), {"--save-loop", target});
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
    fileio::replaceFile(target, first);
    QCOMPARE(entriesOf(scratch.path()), QStringList{"saved.file"});
    QCOMPARE(readBytes(target), first);
}

// Run with "--save-loop PATH": saves two contents in turn for ever, saying
// "." after each save, until it is killed.
int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], "--save-loop") == 0) {
        QCoreApplication app(argc, argv);
        const QString path = QString::fromLocal8Bit(argv[2]);
        const QByteArray first(300 * 1024, 'a');
        const QByteArray second(500 * 1024, 'b');
        for (bool even = true;; even = !even) {
            fileio::replaceFile(path, even ? second : first);
            std::fputs(".", stdout);
            std::fflush(stdout);
        }
    }
    QApplication app(argc, argv);
    SavingFaultsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_saving_faults.moc"
