#pragma once

#include "link/serial_transport.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <exception>

class DriveEmulator;

// An in-process serial line. What the host writes goes straight to the far
// end (usually a DriveEmulator); what the far end sends comes back as queued
// incoming() blocks, one per piece, like the real transport's reader thread
// delivers them. It keeps the real port's rules: writing needs an open port,
// bytes wait until somebody listens, closing ends the stream.
class FakeSerialLine : public SerialLink {
    Q_OBJECT

public:
    explicit FakeSerialLine(DriveEmulator* drive = nullptr, QObject* parent = nullptr);
    ~FakeSerialLine() override;

    // The far end; its sink is pointed at this line.
    void attach(DriveEmulator* drive);
    // One more drive on the same line: it hears everything the host writes
    // (and ignores what is meant for another ID) and answers into the line.
    void addDrive(DriveEmulator* drive);
    // The speed the far end listens at. Bytes the host writes at another
    // rate reach it as noise, which no drive takes for a request. 0 (the
    // default): any rate.
    void setFarEndBaudRate(int baudRate) { m_farEndBaudRate = baudRate; }
    // A two-wire line: everything the host writes comes back to it as well.
    void setEcho(bool on) { m_echo = on; }

    void open(const QString& portName, int baudRate) override;
    bool isOpen() const override { return m_open; }
    void listen() override;
    void cancelListening() override;
    void write(const QByteArray& bytes) override;
    void close() override;

    // Far end to host: queued, delivered in order once somebody listens.
    void send(const QByteArray& block);
    // The port fails while receiving.
    void failReceive(int code, const QString& message);
    // The next open() throws this instead of opening.
    void failNextOpen(std::exception_ptr error) { m_openError = std::move(error); }

    const QList<QByteArray>& written() const { return m_written; }
    const QString& portName() const { return m_portName; }
    int baudRate() const { return m_baudRate; }
    bool listening() const { return m_listening; }
    int openCount() const { return m_openCount; }

private:
    void flush();

    DriveEmulator* m_drive = nullptr;
    QList<DriveEmulator*> m_moreDrives;
    int m_farEndBaudRate = 0;
    bool m_echo = false;
    bool m_open = false;
    bool m_listening = false;
    QString m_portName;
    int m_baudRate = 0;
    int m_openCount = 0;
    std::exception_ptr m_openError;
    QList<QByteArray> m_written;
    // Received but not yet delivered, and whether a delivery is already queued.
    QList<QByteArray> m_inbox;
    bool m_flushQueued = false;
};
