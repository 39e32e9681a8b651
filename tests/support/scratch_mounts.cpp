/*
 * Makes file systems that refuse writes, using Linux mount calls. Each of the functions offered to
 * tests gives an empty string on success, otherwise a reason. unavailableReason() has to come
 * first: the mounting functions do not check that the private namespace was entered, and outside
 * it they would change the mounts of the running system.
 */
#include "support/scratch_mounts.h"

#include <QByteArray>
#include <QDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace scratchmounts {

namespace {

// Reads errno, so it belongs right after the failing call, before another one overwrites it.
QString systemReason(const QString& what) {
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

QString enterNamespace() {
    if (::geteuid() != 0)
        return QStringLiteral("needs root to mount scratch file systems");
    if (::unshare(CLONE_NEWNS) != 0)
        return systemReason(QStringLiteral("unshare(CLONE_NEWNS) refused"));
    // A new namespace still passes mount events back where / is shared; making the whole tree
    // private stops that.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return systemReason(QStringLiteral("cannot make / private"));
    return QString();
}

} // namespace

QString unavailableReason() {
    // Runs once; a failure is kept too, not retried.
    static const QString reason = enterNamespace();
    return reason;
}

QString mountSmallDisk(const QString& path, qint64 bytes) {
    const QByteArray options = "size=" + QByteArray::number(bytes);
    if (::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData()) != 0)
        return systemReason(QStringLiteral("mount tmpfs on ") + path);
    return QString();
}

QString fillDisk(const QString& folder) {
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".filler")));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return systemReason(QStringLiteral("create filler"));
    const QByteArray block(512, 'f');
    // Down to single bytes, so that not even a small file still fits.
    for (qsizetype size = block.size(); size >= 1; size /= 2) {
        // A refused or short write ends this loop, then half the size is tried: 512, 256, down to
        // 1.
        while (::write(fd, block.constData(), size_t(size)) == ssize_t(size)) {
        }
    }
    ::close(fd);
    return errno == ENOSPC ? QString() : systemReason(QStringLiteral("fill"));
}

QString makeReadOnly(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    if (::mount(name.constData(), name.constData(), nullptr, MS_BIND, nullptr) != 0)
        return systemReason(QStringLiteral("bind ") + path);
    // A bind mount ignores the read-only flag when first made, so a second, remounting call sets
    // it.
    if (::mount(nullptr, name.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return systemReason(QStringLiteral("remount read-only ") + path);
    return QString();
}

} // namespace scratchmounts
