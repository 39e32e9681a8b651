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
// Everything runs on the event thread. On POSIX systems listen() watches the
// port's descriptor with a socket notifier; when it fires, the transport reads
// whatever the port holds without blocking and emits it as one block. An
// answer thus reaches the client in the same wake-up that the line caused,
// with no thread in between, and bytes nobody has read stay with the port
// until someone listens again. close() stops the watch before it closes the
// port.
//
// On Windows the port is a handle that a socket notifier cannot watch. There
// a background thread waits on the library's event set in 50 ms slices and
// hands each block to the event thread as a queued call, in order; close()
// stops it, waits for it to end within one slice and only then closes the
// port.
class ZarnSerialTransport : public SerialLink {
    Q_OBJECT

public:
    static constexpr int writeTimeoutMs = 1000;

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
    // What watches the port for input while someone listens; it stays in
    // place after a failure ended the stream, until cancelListening() or
    // close().
    struct Reader;

    void stopReader();
#if defined(_WIN32)
    void deliver(quint64 session, const QByteArray& block);
    void deliverFailure(quint64 session, int code, const QString& message);
#else
    // The notifier fired: reads what the port holds and emits it.
    void readInput();
    void failInput(int code, const QString& message);
#endif

    sp_port* m_port = nullptr;
    std::unique_ptr<Reader> m_reader;
#if defined(_WIN32)
    // Blocks already queued by a reader that has since been stopped carry an
    // older session number and are dropped on arrival.
    quint64 m_session = 0;
#endif
};
