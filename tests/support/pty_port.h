#pragma once

#include "support/drive_emulator.h"

#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Running the real serial library against a pseudo-terminal.
//
// The library only opens ports it can find under /sys/class/tty and refuses a
// pty's answers to its modem-control requests. So a test enters a private
// mount namespace, bind-mounts a pty's slave over the existing /dev/ttyS0,
// and runs with a preloaded shim that answers those requests. This needs
// root and an existing /dev/ttyS0; where either is missing the tests skip.
//
// Use: call PtyPort::preloadShim(argv) first thing in main(), then
// PtyPort::unavailableReason() in initTestCase() (it also sets up the
// namespace once), then create PtyPort objects as needed.
class PtyPort {
public:
    static constexpr const char* devicePath = "/dev/ttyS0";

    // Re-executes the program once with the shim preloaded. Returns (without
    // the shim) when that is not possible; unavailableReason() then says why.
    static void preloadShim(char** argv);
    // Empty when pty ports can be made here; otherwise the reason to skip.
    // The first call enters the private mount namespace.
    static QString unavailableReason();
    // Refused requests the shim has answered so far (-1 when not loaded).
    static int shimRescues();

    // A fresh pty in raw mode, its slave mounted over devicePath. Throws
    // std::runtime_error with the reason when it cannot be made.
    PtyPort();
    ~PtyPort();
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    QString portName() const { return QString::fromLatin1(devicePath); }
    // The far end: what the program writes to the port is read here.
    int master() const { return m_master; }
    // The program's end, held open by this object; its settings are the
    // ones the serial library applied.
    int slave() const { return m_slave; }
    // Closes the far end, as when a cable or adapter goes away.
    void hangUp();

private:
    int m_master = -1;
    // Held open so that the line stays up while the port is closed between
    // tests, and so that the raw settings stick.
    int m_slave = -1;
    bool m_mounted = false;
};

// Serves a DriveEmulator on a pty's master side from its own thread, so that
// the host side sees a drive that answers on its own time, as hardware does.
//
// With a baud rate the pty behaves like a serial line of that speed: every
// byte takes 10 bit times, a request is answered only once it has fully
// crossed the line, and the answer leaves once it would have crossed back.
// Without one, answers leave at once.
class PtyDrivePeer {
public:
    PtyDrivePeer(int master, int nodeId = 1, int baudRate = 0);
    // Several drives on the one line, one per ID: each hears every request
    // and answers those for its own ID. withDrive() reaches the first.
    PtyDrivePeer(int master, const QList<int>& nodeIds, int baudRate = 0);
    ~PtyDrivePeer();
    PtyDrivePeer(const PtyDrivePeer&) = delete;
    PtyDrivePeer& operator=(const PtyDrivePeer&) = delete;

    // Runs f on the emulator while the serving thread keeps off it.
    template <typename F> auto withDrive(F f) {
        std::lock_guard lock(m_mutex);
        return f(m_drive);
    }

    // Runs f on the drive with that ID (one of those given at construction).
    template <typename F> auto withDrive(int nodeId, F f) {
        std::lock_guard lock(m_mutex);
        return f(driveWithId(nodeId));
    }

    // Writes raw bytes from the drive's side of the line.
    void sendRaw(const QByteArray& bytes);

    // The speed the drives listen at. Requests sent while the host has set
    // its port to another rate reach them as noise and go unanswered, as on
    // a real line; the rate is the one the serial library set on the port.
    // 0 (the default): any rate.
    void listenOnlyAt(int baudRate) { m_listeningBaudRate.store(baudRate); }

private:
    void serve();
    DriveEmulator& driveWithId(int nodeId);
    // The rate the host's end of the pty is set to now.
    int lineBaudRate() const;
    std::chrono::steady_clock::duration wireTime(qsizetype bytes) const;

    int m_master;
    // Seconds one byte takes on the modelled line; 0 when not modelled.
    double m_byteSeconds = 0;
    // When the last request byte has crossed towards the drive, and when the
    // answer direction is free again. Both belong to the serving thread.
    std::chrono::steady_clock::time_point m_requestArrived;
    std::chrono::steady_clock::time_point m_answerLineFree;
    int m_wake[2] = {-1, -1};
    std::atomic<int> m_listeningBaudRate{0};
    std::mutex m_mutex;
    DriveEmulator m_drive;
    std::vector<std::unique_ptr<DriveEmulator>> m_moreDrives;
    std::thread m_thread;
};
