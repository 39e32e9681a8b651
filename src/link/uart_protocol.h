#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// One decoded 10-byte frame from the drive. The value is the raw data field,
// never sign-extended: only the caller knows the object's type.
class UartResponse {
public:
    UartResponse() = default;
    UartResponse(int command, int index, int subIndex, int bitWidth, quint32 value)
        : m_command(command), m_index(index), m_subIndex(subIndex), m_bitWidth(bitWidth),
          m_value(value) {}

    int command() const { return m_command; }
    int index() const { return m_index; }
    int subIndex() const { return m_subIndex; }
    // 8, 16 or 32 for the three read-data commands, 0 for every other command.
    int bitWidth() const { return m_bitWidth; }
    quint32 value() const { return m_value; }

    bool operator==(const UartResponse&) const = default;

private:
    int m_command = 0;
    int m_index = 0;
    int m_subIndex = 0;
    int m_bitWidth = 0;
    quint32 m_value = 0;
};

// Encoder and decoder of the drive's 10-byte object frames:
// node, command, index (low, high), sub-index, four data bytes (little-endian),
// checksum. Stateless; it never touches a port.
class ZarnUartCodec {
public:
    static constexpr int frameSize = 10;

    static constexpr int readCommand = 0x40;
    static constexpr int writeAckCommand = 0x60;
    static constexpr int abortCommand = 0x80;
    static constexpr int read8Command = 0x4F;
    static constexpr int read16Command = 0x4B;
    static constexpr int read32Command = 0x43;

    // A read request for one object.
    static QByteArray read(int index, int nodeId, int subIndex);
    // A write request; bitWidth must be 8, 16 or 32. The data field carries the
    // low 32 bits of the value in two's complement whatever the width.
    static QByteArray write(int bitWidth, int index, int nodeId, int subIndex, qint64 value);
    // The common frame builder; byte 9 is the checksum of the first nine.
    static QByteArray _frame(int nodeId, int command, int index, int subIndex, qint64 value);
    // The byte that makes the first nine bytes sum to zero modulo 256.
    static int checksum(const QByteArray& bytes);
    // Checks length, checksum and node, in that order, and decodes.
    static UartResponse decode(const QByteArray& frame, int nodeId);
    // The bit width a response command stands for (0 when it carries no read data).
    static int responseBitWidth(int command);
};

// Cuts frames for one node out of an arbitrary byte stream. Bytes that cannot
// start a frame (wrong node, bad checksum) are dropped one at a time, so noise
// never hides a valid frame that follows it.
class UartFrameBuffer {
public:
    explicit UartFrameBuffer(int nodeId) : m_nodeId(nodeId) {}

    // Appends a received block and returns every frame it completed, in order.
    QList<UartResponse> add(const QByteArray& bytes);

    int nodeId() const { return m_nodeId; }
    // Bytes kept for the next block; never more than nine between calls.
    const QByteArray& pending() const { return m_pending; }

private:
    int m_nodeId;
    QByteArray m_pending;
};
