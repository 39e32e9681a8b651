#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

struct sp_port;

// The seam between a serial line and whoever talks over it. The UART client
// works against this; ZarnSerialTransport is the real port, and tests put an
// in-process line with an emulated drive behind it.
//
// Everything here is called on the event thread, and the signals arrive there.
// Received bytes form one stream per opened port with a single listener:
// listen() subscribes, and from then on every block the line receives is
// emitted as incoming(), in order. A block has no relation to frame
// boundaries.
class SerialLink : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Opens the port with 8 data bits, no parity, 1 stop bit and no flow
    // control, closing whatever was open before. Throws on failure and then
    // leaves nothing open.
    virtual void open(const QString& portName, int baudRate) = 0;
    virtual bool isOpen() const = 0;
    // Starts delivering received blocks. Bytes that arrived before stay with
    // the port and come in the first block. With no port open the stream is
    // empty: incomingDone() follows at once (queued) and nothing else.
    virtual void listen() = 0;
    // Ends the subscription. Bytes not read yet stay with the port.
    virtual void cancelListening() = 0;
    // Hands every byte to the port or throws: StateError "Serial port is
    // closed", StateError "Incomplete serial write" (time-out) or SerialError.
    // Blocks the calling thread for up to a second.
    virtual void write(const QByteArray& bytes) = 0;
    // Stops the stream and closes the port. Harmless when nothing is open.
    virtual void close() = 0;

signals:
    void incoming(const QByteArray& block);
    // The port failed while receiving; the stream ends after this.
    void incomingFailed(int code, const QString& message);
    // The stream ended: the port was closed, or there was none.
    void incomingDone();
};

// The program's only owner of a real serial port, a thin layer over
// libserialport. Two users hold their own instance: the UART client for
// object traffic and the firmware transfer for bootloader traffic.
//
// The port is read by a background thread that starts with listen(). It waits
// for data at most 500 ms at a time and hands each block to the event thread
// as a queued call, so blocks arrive in order; close() stops it, waits for it
// to end and only then closes the port. On POSIX systems close() wakes the
// wait at once through a pipe; on Windows the reader waits on the library's
// event set in 50 ms slices, so it stops within one slice. No locks: the
// event thread writes and closes, the reader only waits and reads.
class ZarnSerialTransport : public SerialLink {
    Q_OBJECT

public:
    static constexpr int writeTimeoutMs = 1000;
    static constexpr int readerWaitMs = 500;

    explicit ZarnSerialTransport(QObject* parent = nullptr);
    ~ZarnSerialTransport() override;

    // The machine's serial ports in the library's order; empty when the
    // library fails. Never throws.
    static QStringList availablePorts();

    // Fails with SerialError for a name the library does not know, StateError
    // with the system's reason (or "Could not open " + name) when the port
    // cannot be opened, and SerialError when it cannot be configured.
    void open(const QString& portName, int baudRate) override;
    bool isOpen() const override;
    void listen() override;
    void cancelListening() override;
    void write(const QByteArray& bytes) override;
    void close() override;

private:
    struct Reader;

    void stopReader();
    void deliver(quint64 session, const QByteArray& block);
    void deliverFailure(quint64 session, int code, const QString& message);

    sp_port* m_port = nullptr;
    std::unique_ptr<Reader> m_reader;
    // Blocks already queued by a reader that has since been stopped carry an
    // older session number and are dropped on arrival.
    quint64 m_session = 0;
};
