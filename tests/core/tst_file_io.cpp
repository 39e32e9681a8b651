#include "core/errors.h"
#include "core/file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Reading refuses what is not a data file before it reads a byte; replacing
// is whole or nothing.
class FileIoTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void init();
    void onlyRegularFilesWithinTheLimitAreRead_data();
    void onlyRegularFilesWithinTheLimitAreRead();
    void aReplacementAppearsOnlyAtCommit();
    void aLinkIsFollowedToTheFileItNames_data();
    void aLinkIsFollowedToTheFileItNames();
};

void FileIoTest::init() {
    QDir(m_dir.path()).removeRecursively();
    QVERIFY(QDir().mkpath(m_dir.path()));
    QFile small(path("small.txt"));
    QVERIFY(small.open(QIODevice::WriteOnly) && small.write("abc\r\n") == 5);
    small.close();
    // Sparse: the size is there without the bytes.
    QFile large(path("large.txt"));
    QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(fileio::kMaximumTextFileSize + 1));
    large.close();
    QFile limit(path("limit.txt"));
    QVERIFY(limit.open(QIODevice::WriteOnly) && limit.resize(fileio::kMaximumTextFileSize));
    limit.close();
    QVERIFY(QDir().mkpath(path("folder")));
    QCOMPARE(::mkfifo(qPrintable(path("pipe")), 0600), 0);
}

void FileIoTest::onlyRegularFilesWithinTheLimitAreRead_data() {
    QTest::addColumn<QString>("name"); // in the test's folder, or an absolute path
    QTest::addColumn<qint64>("size");  // read; -1 when refused
    QTest::addColumn<QString>("reason");

    QTest::newRow("a small file") << "small.txt" << qint64(5) << QString();
    QTest::newRow("exactly the limit") << "limit.txt" << fileio::kMaximumTextFileSize << QString();
    // A 40 MB file froze the window; a device would be read until memory ran out.
    QTest::newRow("one byte over the limit") << "large.txt" << qint64(-1) << "larger than 16 MiB";
    QTest::newRow("a device") << "/dev/zero" << qint64(-1) << "not a regular file";
    QTest::newRow("a pipe nobody writes to") << "pipe" << qint64(-1) << "not a regular file";
    QTest::newRow("a folder") << "folder" << qint64(-1) << "it is a folder";
    QTest::newRow("missing") << "none.txt" << qint64(-1) << "No such file or directory";
}

void FileIoTest::onlyRegularFilesWithinTheLimitAreRead() {
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(QString, reason);
    const QString file = name.startsWith('/') ? name : path(name);
    try {
        const QByteArray bytes = fileio::readFile(file);
        QCOMPARE(bytes.size(), size);
    } catch (const FileError& error) {
        QCOMPARE(size, qint64(-1));
        QCOMPARE(error.message(), QStringLiteral("Cannot read %1: %2").arg(file, reason));
    }
}

void FileIoTest::aReplacementAppearsOnlyAtCommit() {
    const QString target = path("small.txt");
    {
        fileio::FileReplacement replacement(target);
        replacement.write("new contents");
        // Given up before the commit: the old file stays.
    }
    QFile old(target);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("abc\r\n"));
    old.close();

    fileio::replaceFile(target, "new contents");
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("new contents"));
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList({"large.txt", "limit.txt", "pipe", "small.txt"}));
}

void FileIoTest::aLinkIsFollowedToTheFileItNames_data() {
    QTest::addColumn<QStringList>("links"); // "name>target", made in this order
    QTest::addColumn<QString>("saved");     // the name the save is given
    QTest::addColumn<QString>("reason");    // empty when the save must work

    QTest::newRow("a link to a file")
        << QStringList{"link.txt>small.txt"} << "link.txt" << QString();
    QTest::newRow("a link to a link")
        << QStringList{"inner.txt>small.txt", "outer.txt>inner.txt"} << "outer.txt" << QString();
    QTest::newRow("a link into another folder")
        << QStringList{"folder/link.txt>../small.txt"} << "folder/link.txt" << QString();
    QTest::newRow("links in a circle") << QStringList{"a.txt>b.txt", "b.txt>a.txt"} << "a.txt"
                                       << "too many levels of symbolic links";
}

// A save through a link must reach the file the link names; replacing the
// link itself would leave that file old and the link gone.
void FileIoTest::aLinkIsFollowedToTheFileItNames() {
    QFETCH(QStringList, links);
    QFETCH(QString, saved);
    QFETCH(QString, reason);
    for (const QString& link : links) {
        const QStringList parts = link.split('>');
        QVERIFY(QFile::link(parts[1], path(parts[0])));
    }

    try {
        fileio::replaceFile(path(saved), "new contents");
        QVERIFY2(reason.isEmpty(), "the save should have been refused");
    } catch (const FileError& error) {
        QCOMPARE(error.message(), QStringLiteral("Cannot write %1: %2").arg(path(saved), reason));
        return;
    }
    QFile linked(path("small.txt"));
    QVERIFY(linked.open(QIODevice::ReadOnly));
    QCOMPARE(linked.readAll(), QByteArray("new contents"));
    for (const QString& link : links)
        QVERIFY(QFileInfo(path(link.section('>', 0, 0))).isSymLink());
}

QTEST_GUILESS_MAIN(FileIoTest)
#include "tst_file_io.moc"
