#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// A firmware file checked for what the bootloader's header packet can carry:
// 1 to 99,999,999 bytes and a printable ASCII name short enough that the
// header text always ends in at least one 0x00 byte.
class FirmwareImage {
public:
    static constexpr qsizetype maximumSize = 99'999'999;

    // `name` may be a whole path; only its last piece is kept. Raises
    // InvalidArgumentError when a check fails.
    FirmwareImage(const QByteArray& bytes, const QString& name);

    const QString& name() const { return m_name; }
    const QByteArray& bytes() const { return m_bytes; }
    qsizetype size() const { return m_bytes.size(); }

private:
    QString m_name;
    QByteArray m_bytes;
};

// Packets of the bootloader's block protocol. Stateless: every packet is
// built from its arguments alone.
class ZarnFirmwareCodec {
public:
    static constexpr char startOf128 = 0x01;
    static constexpr char startOf1024 = 0x02;
    static constexpr char endOfFile = 0x04;
    static constexpr char acknowledge = 0x06;
    static constexpr char refuse = 0x15;
    static constexpr char abortTransfer = 0x18;
    static constexpr char ready = 0x43; // "C"

    static constexpr qsizetype smallPayload = 128;
    static constexpr qsizetype largePayload = 1024;

    // CRC-16 with polynomial 0x1021, initial value 0, no reflection, no final XOR.
    static quint16 crc16(QByteArrayView bytes);

    // A packet with a payload area of `size` (128 or 1024) bytes: the payload,
    // zero fill, and the CRC of the whole area. Raises RangeError when the
    // payload does not fit.
    static QByteArray _packet(QByteArrayView payload, int blockNumber, qsizetype size);

    // Block 0: the file name, 0x00, the size in decimal, zero fill.
    static QByteArray header(const FirmwareImage& image);

    // Block 0 with an empty payload: tells the bootloader no file follows.
    static QByteArray endHeader();

    // One block of the file (1 to 1024 bytes) under its block number; a block
    // of at most 128 bytes goes in the small packet.
    static QByteArray data(QByteArrayView block, int blockNumber);
};
