#pragma once

#include "link/uart_protocol.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>

// How the emulated drive misbehaves. Named so that a test (or a script
// driving a pty peer) can say "silent" or "abort 0x06090011".
struct DriveFault {
    enum class Kind {
        none,          // answers every request properly
        silent,        // never answers
        lateAnswer,    // holds each answer back until the next request or flushLate()
        otherSubIndex, // answers for the next sub-index of the same object
        abort,         // answers with an abort frame carrying abortCode
        noise,         // surrounds each answer with bytes that cannot start a frame
        splitFrames,   // sends each answer in pieces of splitSize bytes
        foreignNode,   // sends a frame from another node ID before the real answer
    };

    Kind kind = Kind::none;
    quint32 abortCode = 0;
    int splitSize = 3;

    // "none", "silent", "late answer", "other sub-index", "abort 0x06090011",
    // "noise", "split 4", "foreign node". Throws std::invalid_argument.
    static DriveFault parse(const QString& text);
    QString name() const;
};

// A drive that answers 10-byte object requests from a map of objects. It only
// turns bytes into bytes, so any carrier can host it: the in-process fake
// line, a pseudo-terminal's master side, a benchmark's echo thread. It is not
// thread-safe; the carrier serialises access.
class DriveEmulator {
public:
    // Receives every piece of output, in order; each call is one block on the line.
    using Sink = std::function<void(const QByteArray&)>;

    static constexpr quint32 noSuchObject = 0x06020000;
    static constexpr quint32 unknownCommand = 0x05040001;

    explicit DriveEmulator(int nodeId = 1);

    int nodeId() const { return m_nodeId; }
    // `owner` names who set the sink, so that a carrier that goes away takes
    // its sink with it but leaves alone one that a newer carrier has set.
    void setSink(Sink sink, const void* owner = nullptr) {
        m_sink = std::move(sink);
        m_sinkOwner = owner;
    }
    void releaseSink(const void* owner) {
        if (m_sinkOwner == owner)
            setSink({});
    }

    // Adds or replaces an object; the value is kept as its low `bitWidth` bits.
    void setObject(int index, int subIndex, int bitWidth, qint64 value);
    bool hasObject(int index, int subIndex) const;
    // Raw stored bits, as the drive would send them.
    quint32 value(int index, int subIndex) const;

    void setFault(const DriveFault& fault) { m_fault = fault; }
    void setFault(const QString& text) { m_fault = DriveFault::parse(text); }
    const DriveFault& fault() const { return m_fault; }

    // Bytes from the host, cut anywhere. Requests for another node are
    // ignored, as a drive on a shared line would.
    void receive(const QByteArray& bytes);
    // Sends the answers held back in "late answer" mode now.
    void flushLate();

    // Every well-formed request received, in order.
    const QList<UartResponse>& requests() const { return m_requests; }

    // The answer a healthy drive gives to one request.
    QByteArray answer(const UartResponse& request);

private:
    struct Object {
        int bitWidth = 32;
        quint32 value = 0;
    };

    void respond(const UartResponse& request);
    void send(const QByteArray& bytes);
    QByteArray frame(int command, int index, int subIndex, qint64 value, int nodeId = -1) const;

    int m_nodeId;
    Sink m_sink;
    const void* m_sinkOwner = nullptr;
    UartFrameBuffer m_requestBuffer;
    QMap<quint32, Object> m_objects;
    DriveFault m_fault;
    QList<UartResponse> m_requests;
    QByteArray m_late;
};
