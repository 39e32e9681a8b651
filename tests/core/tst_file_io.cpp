#include "core/errors.h"
#include "core/file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using Temporary = fileio::FileReplacement::Temporary;
Q_DECLARE_METATYPE(Temporary)

namespace {

QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// A socket bound at `path`, as a program listening there would leave it.
bool makeSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

} // namespace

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
    void aReplacementAppearsOnlyAtCommit_data();
    void aReplacementAppearsOnlyAtCommit();
    void onlyARegularFileIsReplaced_data();
    void onlyARegularFileIsReplaced();
    void leftTemporariesOfOursAloneAreRemoved();
    void anEmptyPathIsCalledEmpty();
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
    QTest::addColumn<qint64>("limit");
    const qint64 text = fileio::kMaximumTextFileSize;

    QTest::newRow("a small file") << "small.txt" << qint64(5) << QString() << text;
    QTest::newRow("exactly the limit")
        << "limit.txt" << fileio::kMaximumTextFileSize << QString() << text;
    // A 40 MB file froze the window; a device would be read until memory ran out.
    QTest::newRow("one byte over the limit")
        << "large.txt" << qint64(-1) << "larger than 16 MiB" << text;
    // A firmware image may have 99,999,999 bytes: "95 MiB" would refuse a
    // file of 99,999,999 bytes in words that say it is below the limit.
    QTest::newRow("over a limit that is no whole number of MiB")
        << "large.txt" << qint64(-1) << "larger than 16,777,215 bytes" << text - 1;
    QTest::newRow("a device") << "/dev/zero" << qint64(-1) << "not a regular file" << text;
    QTest::newRow("a pipe nobody writes to")
        << "pipe" << qint64(-1) << "not a regular file" << text;
    QTest::newRow("a folder") << "folder" << qint64(-1) << "it is a folder" << text;
    QTest::newRow("missing") << "none.txt" << qint64(-1) << "No such file or directory" << text;
}

void FileIoTest::onlyRegularFilesWithinTheLimitAreRead() {
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(QString, reason);
    QFETCH(qint64, limit);
    const QString file = name.startsWith('/') ? name : path(name);
    try {
        const QByteArray bytes = fileio::readFile(file, limit);
        QCOMPARE(bytes.size(), size);
    } catch (const FileError& error) {
        QCOMPARE(size, qint64(-1));
        QCOMPARE(error.message(), QStringLiteral("Cannot read %1: %2").arg(file, reason));
    }
}

void FileIoTest::aReplacementAppearsOnlyAtCommit_data() {
    QTest::addColumn<Temporary>("temporary");
    QTest::newRow("unnamed temporary") << Temporary::unnamedWherePossible;
    // As on a FAT stick or a network share.
    QTest::newRow("named temporary") << Temporary::named;
}

void FileIoTest::aReplacementAppearsOnlyAtCommit() {
    QFETCH(Temporary, temporary);
    const QString target = path("small.txt");
    const QStringList before = entriesOf(m_dir.path());
    {
        fileio::FileReplacement replacement(target, temporary);
        replacement.write("new contents");
        // Nothing to be seen beside the file while the data is gathered: a
        // program killed now leaves nothing behind.
        QCOMPARE(entriesOf(m_dir.path()), before);
        // Given up before the commit: the old file stays.
    }
    QFile old(target);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("abc\r\n"));
    old.close();

    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
    fileio::replaceFile(target, "new contents", temporary);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("new contents"));
    QCOMPARE(entriesOf(m_dir.path()), before);
    // The replacement keeps the permissions of the file it replaced.
    QCOMPARE(QFile::permissions(target),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

void FileIoTest::onlyARegularFileIsReplaced_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Temporary>("temporary");
    for (const char* kind : {"pipe", "socket", "device"}) {
        QTest::addRow("%s, unnamed temporary", kind) << kind << Temporary::unnamedWherePossible;
        QTest::addRow("%s, named temporary", kind) << kind << Temporary::named;
    }
}

// Saving over /dev/null swapped the device for a text file and said "saved".
void FileIoTest::onlyARegularFileIsReplaced() {
    QFETCH(QString, kind);
    QFETCH(Temporary, temporary);
    const QString target = path("target");
    if (kind == "pipe") {
        QCOMPARE(::mkfifo(qPrintable(target), 0600), 0);
    } else if (kind == "socket") {
        QVERIFY(makeSocket(target));
    } else {
        if (::geteuid() != 0)
            QSKIP("making a device node needs root");
        // The null device's numbers, in the test's own folder.
        QCOMPARE(::mknod(qPrintable(target), S_IFCHR | 0666, makedev(1, 3)), 0);
    }
    struct stat before {};
    QCOMPARE(::lstat(qPrintable(target), &before), 0);
    const QStringList entries = entriesOf(m_dir.path());

    try {
        fileio::replaceFile(target, "saved\r\n", temporary);
        QFAIL("the save was not refused");
    } catch (const FileError& error) {
        QCOMPARE(error.message(),
                 QStringLiteral("Cannot write %1: not a regular file").arg(target));
    }
    struct stat after {};
    QCOMPARE(::lstat(qPrintable(target), &after), 0);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_rdev, before.st_rdev);
    QCOMPARE(entriesOf(m_dir.path()), entries);

    // Through a link the same.
    QVERIFY(QFile::link(target, path("link")));
    QVERIFY_THROWS_EXCEPTION(FileError, fileio::replaceFile(path("link"), "x", temporary));
    QCOMPARE(::lstat(qPrintable(target), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
}

void FileIoTest::leftTemporariesOfOursAloneAreRemoved() {
    const QStringList ours{".small.txt.molvane-a1B2c3", ".other.prj.molvane-ZZZZZZ"};
    // Names alike but not ours: another program's temporaries, the user's files.
    const QStringList theirs{"small.txt.a1B2c3", ".small.txt.molvane-1234567",
                             "small.txt.molvane-a1B2c3", ".small.txt.molvane-abc"};
    for (const QString& name : ours + theirs) {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(fileio::removeLeftTemporaries(m_dir.path()), 2);
    for (const QString& name : ours)
        QVERIFY2(!QFileInfo::exists(path(name)), qPrintable(name));
    for (const QString& name : theirs)
        QVERIFY2(QFileInfo::exists(path(name)), qPrintable(name));
    QCOMPARE(fileio::removeLeftTemporaries(path("none")), 0);
    QCOMPARE(fileio::removeLeftTemporaries(QString()), 0);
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

// It was taken for the current folder and refused as a circle of links.
void FileIoTest::anEmptyPathIsCalledEmpty() {
    try {
        fileio::replaceFile(QString(), "new contents");
        QFAIL("the save should have been refused");
    } catch (const FileError& error) {
        QCOMPARE(error.message(), QStringLiteral("Cannot write: the path is empty"));
    }
}

QTEST_GUILESS_MAIN(FileIoTest)
#include "tst_file_io.moc"
