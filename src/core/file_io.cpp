#include "core/file_io.h"

#include "core/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <utility>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fileio {

namespace {

[[noreturn]] void cannotRead(const QString& path, const QString& reason) {
    throw FileError(QStringLiteral("Cannot read %1: %2").arg(path, reason));
}

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Names only this program gives: ".NAME.molvane-" and six letters or digits.
const QString& temporaryMark() {
    static const QString mark = QStringLiteral(".molvane-");
    return mark;
}

// The hidden name a temporary gets beside the file it replaces.
QString temporaryName(const QString& name) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix += QLatin1Char(letters[QRandomGenerator::global()->bounded(62)]);
    return QLatin1Char('.') + name + temporaryMark() + suffix;
}

// Removes what a killed save left in `folder`: of `name` alone, or of any
// file when `name` is empty. Only names this program makes are touched.
int removeStrayTemporaries(const QString& folder, const QString& name) {
    const QRegularExpression ours(
        QStringLiteral("^\\.%1\\.molvane-[A-Za-z0-9]{6}$")
            .arg(name.isEmpty() ? QStringLiteral(".+") : QRegularExpression::escape(name)));
    const QDir dir(folder);
    int removed = 0;
    for (const QString& entry :
         dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        if (ours.match(entry).hasMatch() && QFile::remove(dir.filePath(entry)))
            ++removed;
    }
    return removed;
}

// The limit of a read as the user sees it: in MiB where it is a whole
// number of them, else in bytes, so that a limit of 99,999,999 bytes is not
// rounded to a figure the file may well be below.
QString sizeText(qint64 limit) {
    constexpr qint64 mebibyte = 1024 * 1024;
    if (limit % mebibyte == 0)
        return QStringLiteral("%1 MiB").arg(limit / mebibyte);
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(limit) +
           QStringLiteral(" bytes");
}

// The file a save of `path` must replace: a link is followed to the file it
// names, so that the link stays and whoever reads through it sees the save.
// Empty for a chain of links that never ends.
QString replacedFile(const QString& path) {
    QString target = QFileInfo(path).absoluteFilePath();
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(target);
        if (!info.isSymLink())
            return target;
        target = info.symLinkTarget();
    }
    return {};
}

} // namespace

QByteArray readFile(const QString& path, qint64 limit) {
    const QFileInfo info(path);
    if (info.exists() && info.isDir())
        cannotRead(path, QStringLiteral("it is a folder"));
    if (info.exists() && !info.isFile())
        cannotRead(path, QStringLiteral("not a regular file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        cannotRead(path, file.errorString());
    // Judged on the open file, so that one swapped in after the check above
    // is judged too.
    if (file.size() > limit)
        cannotRead(path, QStringLiteral("larger than ") + sizeText(limit));
    QByteArray bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError)
        cannotRead(path, file.errorString());
    if (bytes.size() > limit)
        cannotRead(path, QStringLiteral("larger than ") + sizeText(limit));
    return bytes;
}

FileReplacement::FileReplacement(QString path, Temporary temporary) : m_path(std::move(path)) {
    // Taken as the folder the program runs in, an empty path would be
    // judged by whatever that folder holds; it is a mistake to say so.
    if (m_path.isEmpty())
        throw FileError(QStringLiteral("Cannot write: the path is empty"));
    m_target = replacedFile(m_path);
    if (m_target.isEmpty())
        fail(QStringLiteral("too many levels of symbolic links"));
    const QFileInfo info(m_target);
    if (info.isDir())
        fail(QStringLiteral("it is a folder"));
    requireRegularTarget();
    // Qt would name the path a second time ("Existing file PATH is not
    // writable"); the reason alone reads better after ours.
    if (info.exists() && !info.isWritable())
        fail(QStringLiteral("it is read-only"));
#ifdef Q_OS_WIN
    Q_UNUSED(temporary);
    m_file = std::make_unique<QSaveFile>(m_target);
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail(m_file->errorString());
#else
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    m_folder = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        failWithSystemError();
#ifdef Q_OS_LINUX
    if (temporary == Temporary::unnamedWherePossible) {
        m_handle = ::openat(m_folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (m_handle >= 0) {
            // The replacement keeps the permissions of the file it replaces.
            struct stat old {};
            if (::stat(QFile::encodeName(m_target).constData(), &old) == 0)
                ::fchmod(m_handle, old.st_mode & 07777);
            return;
        }
        // A file system without unnamed files: a named temporary at commit.
        const int error = errno;
        if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) {
            discard();
            errno = error;
            failWithSystemError();
        }
    }
#else
    Q_UNUSED(temporary);
#endif
    // Nothing is made before the bytes are all there; until then the folder
    // must at least take a new file.
    if (::faccessat(m_folder, ".", W_OK, AT_EACCESS) != 0) {
        const int error = errno;
        discard();
        errno = error;
        failWithSystemError();
    }
    m_named = true;
#endif
}

FileReplacement::~FileReplacement() {
    // Without a commit the temporary goes and the old file stays.
    discard();
}

void FileReplacement::discard() {
    m_open = false;
    m_pending.clear();
#ifndef Q_OS_WIN
    if (m_handle >= 0)
        ::close(std::exchange(m_handle, -1));
    if (m_folder >= 0)
        ::close(std::exchange(m_folder, -1));
#endif
    if (m_file && m_file->isOpen())
        m_file->cancelWriting();
    m_file.reset();
}

void FileReplacement::fail(const QString& reason) const {
    throw FileError(QStringLiteral("Cannot write %1: %2").arg(m_path, reason));
}

void FileReplacement::failWithSystemError() const {
    fail(systemReason(errno));
}

#ifndef Q_OS_WIN
void FileReplacement::prepareSwap() {
    // What was checked at the start may have been swapped since.
    try {
        requireRegularTarget();
    } catch (...) {
        discard();
        throw;
    }
    const QFileInfo info(m_target);
    removeStrayTemporaries(info.absolutePath(), info.fileName());
}
#endif

void FileReplacement::requireRegularTarget() const {
    // A device, a pipe or a socket is not a file to save over: renaming a
    // file in its place would take it away from whatever uses it.
    const QFileInfo info(m_target);
    if (info.exists() && !info.isDir() && !info.isFile())
        fail(QStringLiteral("not a regular file"));
}

void FileReplacement::write(const QByteArray& bytes) {
    if (m_named) {
        if (!m_open)
            fail(QStringLiteral("the file is already closed"));
        m_pending += bytes;
        return;
    }
#ifdef Q_OS_LINUX
    if (m_handle >= 0) {
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t n =
                ::write(m_handle, bytes.constData() + written, size_t(bytes.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int error = n < 0 ? errno : ENOSPC;
                discard();
                fail(systemReason(error));
            }
            written += n;
        }
        return;
    }
#endif
    if (!m_file || !m_file->isOpen())
        fail(QStringLiteral("the file is already closed"));
    if (m_file->write(bytes) != bytes.size()) {
        const QString reason = m_file->errorString();
        discard();
        fail(reason);
    }
}

void FileReplacement::commit() {
#ifndef Q_OS_WIN
    if (m_named) {
        commitNamed();
        return;
    }
#endif
#ifdef Q_OS_LINUX
    if (m_handle >= 0) {
        // On the disk before it takes the old file's place: a delayed
        // allocation that finds the disk full says so here at the latest.
        if (::fsync(m_handle) != 0) {
            const int error = errno;
            discard();
            fail(systemReason(error));
        }
        prepareSwap();
        const QFileInfo info(m_target);
        // A file cannot be linked over another, so it gets a hidden name
        // for the instant before the rename swaps it in.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_handle);
        const QByteArray target = QFile::encodeName(info.fileName());
        QByteArray named;
        for (int attempt = 0;; ++attempt) {
            named = QFile::encodeName(temporaryName(info.fileName()));
            if (::linkat(AT_FDCWD, self.constData(), m_folder, named.constData(),
                         AT_SYMLINK_FOLLOW) == 0)
                break;
            if (errno != EEXIST || attempt == 10) {
                const int error = errno;
                discard();
                fail(systemReason(error));
            }
        }
        if (::renameat(m_folder, named.constData(), m_folder, target.constData()) != 0) {
            const int error = errno;
            ::unlinkat(m_folder, named.constData(), 0);
            discard();
            fail(systemReason(error));
        }
        // The new name itself on the disk too.
        ::fsync(m_folder);
        discard();
        return;
    }
#endif
    if (!m_file || !m_file->isOpen())
        fail(QStringLiteral("the file is already closed"));
    bool synced = m_file->flush();
#ifdef Q_OS_WIN
    synced = synced && ::_commit(m_file->handle()) == 0;
#else
    synced = synced && ::fsync(m_file->handle()) == 0;
#endif
    if (!synced) {
        const QString reason =
            m_file->error() != QFileDevice::NoError ? m_file->errorString() : systemReason(errno);
        discard();
        fail(reason);
    }
    if (!m_file->commit()) {
        const QString reason = m_file->errorString();
        m_file.reset();
        fail(reason);
    }
    m_file.reset();
}

#ifndef Q_OS_WIN
void FileReplacement::commitNamed() {
    if (!m_open)
        fail(QStringLiteral("the file is already closed"));
    const QFileInfo info(m_target);
    const QByteArray target = QFile::encodeName(info.fileName());
    // Gives up with the reason, leaving neither the temporary nor any change.
    auto giveUp = [this](int error, const QByteArray& named, int handle) {
        if (handle >= 0)
            ::close(handle);
        if (!named.isEmpty())
            ::unlinkat(m_folder, named.constData(), 0);
        discard();
        fail(systemReason(error));
    };
    prepareSwap();

    struct stat old {};
    const bool replacing = ::fstatat(m_folder, target.constData(), &old, 0) == 0;
    QByteArray named;
    int handle = -1;
    for (int attempt = 0;; ++attempt) {
        named = QFile::encodeName(temporaryName(info.fileName()));
        handle = ::openat(m_folder, named.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          replacing ? (old.st_mode & 07777) : 0666);
        if (handle >= 0)
            break;
        if (errno != EEXIST || attempt == 10)
            giveUp(errno, QByteArray(), -1);
    }
    // The replacement keeps the permissions of the file it replaces, which
    // the mask of new files may have cut.
    if (replacing)
        ::fchmod(handle, old.st_mode & 07777);
    qsizetype written = 0;
    while (written < m_pending.size()) {
        const ssize_t n =
            ::write(handle, m_pending.constData() + written, size_t(m_pending.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            giveUp(n < 0 ? errno : ENOSPC, named, handle);
        written += n;
    }
    if (::fsync(handle) != 0)
        giveUp(errno, named, handle);
    if (::close(std::exchange(handle, -1)) != 0)
        giveUp(errno, named, -1);
    if (::renameat(m_folder, named.constData(), m_folder, target.constData()) != 0)
        giveUp(errno, named, -1);
    ::fsync(m_folder);
    discard();
}
#endif

void replaceFile(const QString& path, const QByteArray& bytes,
                 FileReplacement::Temporary temporary) {
    FileReplacement file(path, temporary);
    file.write(bytes);
    file.commit();
}

int removeLeftTemporaries(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return 0;
    return removeStrayTemporaries(folder, QString());
}

} // namespace fileio
