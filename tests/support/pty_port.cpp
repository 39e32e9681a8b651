#include "support/pty_port.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#ifndef MOLVANE_PTY_SHIM
#define MOLVANE_PTY_SHIM ""
#endif

namespace {

constexpr const char* reexecMarker = "MOLVANE_PTY_SHIM_REEXEC";

std::string systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

using RescueCounter = int (*)();

RescueCounter rescueCounter() {
    return reinterpret_cast<RescueCounter>(dlsym(RTLD_DEFAULT, "molvane_pty_shim_rescued"));
}

QString prepareNamespace() {
    if (::geteuid() != 0)
        return QStringLiteral("needs root to mount a pty over %1").arg(PtyPort::devicePath);
    if (::access(PtyPort::devicePath, F_OK) != 0)
        return QStringLiteral("%1 does not exist here; a pty is mounted over it")
            .arg(PtyPort::devicePath);
    if (!rescueCounter())
        return QStringLiteral("the ioctl shim %1 is not preloaded")
            .arg(QString::fromLocal8Bit(MOLVANE_PTY_SHIM));
    // Mounts made from here on stay inside this process.
    if (::unshare(CLONE_NEWNS) != 0)
        return QStringLiteral("unshare(CLONE_NEWNS) refused: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("cannot make / private: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    return QString();
}

} // namespace

void PtyPort::preloadShim(char** argv) {
    if (std::getenv(reexecMarker) || rescueCounter())
        return;
    const QString shim = QString::fromLocal8Bit(MOLVANE_PTY_SHIM);
    if (shim.isEmpty() || !QFileInfo::exists(shim))
        return;
    QByteArray preload = shim.toLocal8Bit();
    if (const char* existing = std::getenv("LD_PRELOAD"); existing && *existing)
        preload += ':' + QByteArray(existing);
    ::setenv("LD_PRELOAD", preload.constData(), 1);
    ::setenv(reexecMarker, "1", 1);
    ::execv("/proc/self/exe", argv);
    // exec failed: carry on without the shim; the pty tests will skip.
    ::unsetenv(reexecMarker);
}

QString PtyPort::unavailableReason() {
    static const QString reason = prepareNamespace();
    return reason;
}

int PtyPort::shimRescues() {
    const RescueCounter counter = rescueCounter();
    return counter ? counter() : -1;
}

PtyPort::PtyPort() {
    if (const QString reason = unavailableReason(); !reason.isEmpty())
        throw std::runtime_error(reason.toStdString());
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        throw std::runtime_error(systemError("posix_openpt"));
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        const std::string error = systemError("unlockpt");
        ::close(m_master);
        throw std::runtime_error(error);
    }
    const QByteArray slaveName = ::ptsname(m_master);
    m_slave = ::open(slaveName.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    if (m_slave < 0 || ::tcgetattr(m_slave, &settings) != 0) {
        const std::string error = systemError("open pty slave");
        ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
        throw std::runtime_error(error);
    }
    ::cfmakeraw(&settings);
    ::tcsetattr(m_slave, TCSANOW, &settings);
    if (::mount(slaveName.constData(), devicePath, nullptr, MS_BIND, nullptr) != 0) {
        const std::string error = systemError("bind-mount pty slave");
        ::close(m_master);
        ::close(m_slave);
        throw std::runtime_error(error);
    }
    m_mounted = true;
}

void PtyPort::hangUp() {
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

PtyPort::~PtyPort() {
    if (m_mounted)
        ::umount2(devicePath, MNT_DETACH);
    ::close(m_slave);
    hangUp();
}

namespace {

// A sleep wakes up tens of microseconds late on a busy or virtual machine,
// which at 1 Mbaud is a good part of a 100 us answer; sleep to just short of
// the moment and spin the rest so that the line keeps its modelled speed.
void waitUntil(std::chrono::steady_clock::time_point moment) {
    constexpr auto spin = std::chrono::microseconds(150);
    if (moment - std::chrono::steady_clock::now() > spin)
        std::this_thread::sleep_until(moment - spin);
    while (std::chrono::steady_clock::now() < moment) {
    }
}

} // namespace

PtyDrivePeer::PtyDrivePeer(int master, int nodeId, int baudRate)
    : PtyDrivePeer(master, QList<int>{nodeId}, baudRate) {}

PtyDrivePeer::PtyDrivePeer(int master, const QList<int>& nodeIds, int baudRate)
    : m_master(master), m_byteSeconds(baudRate > 0 ? 10.0 / baudRate : 0),
      m_drive(nodeIds.value(0, 1)) {
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error(systemError("pipe2"));
    for (qsizetype i = 1; i < nodeIds.size(); ++i)
        m_moreDrives.push_back(std::make_unique<DriveEmulator>(nodeIds.at(i)));
    // Only the drive a request is for answers it, so the answers of several
    // drives never overlap on the modelled line.
    const auto sink = [this](const QByteArray& bytes) {
        if (m_byteSeconds > 0) {
            const auto leaves = std::max(m_requestArrived, m_answerLineFree);
            m_answerLineFree = leaves + wireTime(bytes.size());
            waitUntil(m_answerLineFree);
        }
        sendRaw(bytes);
    };
    m_drive.setSink(sink);
    for (const std::unique_ptr<DriveEmulator>& drive : m_moreDrives)
        drive->setSink(sink);
    m_thread = std::thread([this] { serve(); });
}

DriveEmulator& PtyDrivePeer::driveWithId(int nodeId) {
    for (const std::unique_ptr<DriveEmulator>& drive : m_moreDrives) {
        if (drive->nodeId() == nodeId)
            return *drive;
    }
    return m_drive;
}

int PtyDrivePeer::lineBaudRate() const {
    // The kernel's termios2 layout: the serial library sets rates that have
    // no B constant (14400, 56000) as a number of their own, which only this
    // request reads back. On a pty's master it reports the host's end.
    struct KernelTermios2 {
        tcflag_t iflag, oflag, cflag, lflag;
        cc_t line;
        cc_t cc[19];
        speed_t ispeed, ospeed;
    } settings{};
    if (::ioctl(m_master, _IOR('T', 0x2A, KernelTermios2), &settings) != 0)
        return -1;
    return int(settings.ospeed);
}

PtyDrivePeer::~PtyDrivePeer() {
    const char stop = 1;
    [[maybe_unused]] const auto written = ::write(m_wake[1], &stop, 1);
    m_thread.join();
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

std::chrono::steady_clock::duration PtyDrivePeer::wireTime(qsizetype bytes) const {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(m_byteSeconds * double(bytes)));
}

void PtyDrivePeer::sendRaw(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        done += n;
    }
}

void PtyDrivePeer::serve() {
    // The baud model sleeps until each answer may leave; the default 50 us
    // timer slack would add itself to every exchange and make the modelled
    // line slower than the rate it stands for.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    pollfd waits[2] = {{m_master, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    char buffer[4096];
    for (;;) {
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (waits[1].revents)
            return;
        if (waits[0].revents & POLLIN) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) {
                // The bytes were written at once; on the modelled line the
                // last of them arrives only after all of them have crossed.
                m_requestArrived =
                    std::max(m_requestArrived, std::chrono::steady_clock::now()) + wireTime(n);
                // Bytes sent at another rate than the drives listen at
                // arrive as noise: nothing they would answer.
                const int listening = m_listeningBaudRate.load();
                if (listening > 0 && lineBaudRate() != listening)
                    continue;
                std::lock_guard lock(m_mutex);
                m_drive.receive(QByteArray(buffer, n));
                for (const std::unique_ptr<DriveEmulator>& drive : m_moreDrives)
                    drive->receive(QByteArray(buffer, n));
            }
        } else if (waits[0].revents) {
            // No slave open at the moment (EIO/HUP): don't spin.
            ::poll(&waits[1], 1, 5);
            if (waits[1].revents)
                return;
        }
    }
}
