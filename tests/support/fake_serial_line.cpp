/*
 * Passes host writes straight to the attached drives and queues what they send in an inbox, which
 * empties one block per event loop turn while someone listens. Each drive's sink calls send() on
 * this line, so the line must release its sinks before it goes. Closing drops what is still
 * undelivered.
 */
#include "support/fake_serial_line.h"

#include "core/errors.h"
#include "support/drive_emulator.h"

#include <QMetaObject>

FakeSerialLine::FakeSerialLine(DriveEmulator* drive, QObject* parent) : SerialLink(parent) {
    attach(drive);
}

FakeSerialLine::~FakeSerialLine() {
    // A line closed on one connection may go after the next connection's
    // line has taken the drive over.
    if (m_drive)
        m_drive->releaseSink(this);
    for (DriveEmulator* drive : std::as_const(m_moreDrives))
        drive->releaseSink(this);
}

void FakeSerialLine::addDrive(DriveEmulator* drive) {
    m_moreDrives.append(drive);
    drive->setSink([this](const QByteArray& block) { send(block); }, this);
}

void FakeSerialLine::attach(DriveEmulator* drive) {
    if (m_drive)
        m_drive->releaseSink(this);
    m_drive = drive;
    if (m_drive)
        m_drive->setSink([this](const QByteArray& block) { send(block); }, this);
}

void FakeSerialLine::open(const QString& portName, int baudRate) {
    close();
    // The stored error is taken out as it is thrown, so it fails one open() only, and the port
    // stays closed.
    if (m_openError)
        std::rethrow_exception(std::exchange(m_openError, nullptr));
    m_open = true;
    m_portName = portName;
    m_baudRate = baudRate;
    ++m_openCount;
    m_inbox.clear();
}

void FakeSerialLine::listen() {
    if (!m_open) {
        QMetaObject::invokeMethod(this, &SerialLink::incomingDone, Qt::QueuedConnection);
        return;
    }
    m_listening = true;
    flush();
}

void FakeSerialLine::cancelListening() {
    // The inbox is kept, so a later listen() goes on where this one stopped.
    m_listening = false;
}

void FakeSerialLine::write(const QByteArray& bytes) {
    if (!m_open)
        throw StateError(QStringLiteral("Serial port is closed"));
    m_written.append(bytes);
    // The echo enters the inbox before the drives answer, so the host reads its own bytes first.
    if (m_echo)
        send(bytes);
    if (m_farEndBaudRate != 0 && m_farEndBaudRate != m_baudRate)
        return;
    if (m_drive)
        m_drive->receive(bytes);
    for (DriveEmulator* drive : std::as_const(m_moreDrives))
        drive->receive(bytes);
}

void FakeSerialLine::close() {
    // The flags change before the signal goes out, so a slot that reopens the line from
    // incomingDone() is not undone here.
    const bool wasListening = m_listening;
    m_open = false;
    m_listening = false;
    m_inbox.clear();
    if (wasListening)
        emit incomingDone();
}

void FakeSerialLine::send(const QByteArray& block) {
    if (!m_open)
        return; // nobody on the line hears it
    m_inbox.append(block);
    flush();
}

void FakeSerialLine::failReceive(int code, const QString& message) {
    QMetaObject::invokeMethod(
        this,
        [this, code, message] {
            if (m_listening)
                emit incomingFailed(code, message);
        },
        Qt::QueuedConnection);
}

void FakeSerialLine::flush() {
    if (!m_listening || m_inbox.isEmpty() || m_flushQueued)
        return;
    m_flushQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared ahead of the early return; left set, it would block every later flush().
            m_flushQueued = false;
            // One block per queued call, like the real reader; the rest
            // follows in later turns of the event loop.
            if (!m_listening || m_inbox.isEmpty())
                return;
            const QByteArray block = m_inbox.takeFirst();
            emit incoming(block);
            flush();
        },
        Qt::QueuedConnection);
}
