/*
 * Checks a firmware image on construction and turns it into packets for the bootloader. A
 * FirmwareImage that exists has passed the size and name checks, so header() encodes it without
 * repeating them. header(), endHeader() and data() only choose payload, block number and size;
 * _packet() does the framing and takes its checksum from crc16().
 */
#include "firmware/firmware_codec.h"

#include "core/errors.h"

namespace {

QString lastPathPiece(const QString& name) {
    // Without a separator both searches give -1, so the whole name is kept; a path ending in one
    // gives an empty name, which the constructor rejects.
    const qsizetype cut =
        std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return name.mid(cut + 1);
}

bool isPrintableAscii(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() < 32 || c.unicode() > 126)
            return false;
    }
    return true;
}

} // namespace

FirmwareImage::FirmwareImage(const QByteArray& bytes, const QString& name)
    : m_name(lastPathPiece(name)), m_bytes(bytes) {
    // Sharing is enough to keep our copy unchanged, except for an array that
    // merely wraps someone else's memory: that one gets its own storage.
    if (!m_bytes.data_ptr().isMutable())
        m_bytes.detach();

    if (m_bytes.isEmpty() || m_bytes.size() > maximumSize)
        throw InvalidArgumentError(QStringLiteral("Firmware must contain 1–99,999,999 bytes."));
    if (m_name.isEmpty() || !isPrintableAscii(m_name))
        throw InvalidArgumentError(QStringLiteral("Firmware filename must be printable ASCII."));
    // The header payload is 128 bytes and must keep a terminating 0x00.
    if (m_name.size() + 1 + QByteArray::number(m_bytes.size()).size() > 127)
        throw InvalidArgumentError(
            QStringLiteral("Firmware filename does not fit the bootloader header."));
}

quint16 ZarnFirmwareCodec::crc16(QByteArrayView bytes) {
    quint16 crc = 0;
    for (char byte : bytes) {
        // Going through quint8 keeps a negative char from sign-extending into the upper bits.
        crc ^= quint16(quint8(byte)) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

QByteArray ZarnFirmwareCodec::_packet(QByteArrayView payload, int blockNumber, qsizetype size) {
    if (payload.size() > size)
        throw RangeError(QStringLiteral("payload"), 0, size, payload.size());
    QByteArray packet(size + 5, '\0');
    packet[0] = size == smallPayload ? startOf128 : startOf1024;
    packet[1] = char(blockNumber & 0xFF);
    // The number is followed by its complement: block 1 gives 01 FE, and block 256 wraps to 00 FF.
    packet[2] = char(~blockNumber & 0xFF);
    std::copy(payload.begin(), payload.end(), packet.begin() + 3);
    // Covers the zero fill but not the three leading bytes; stored high byte first.
    const quint16 crc = crc16(QByteArrayView(packet).sliced(3, size));
    packet[size + 3] = char(crc >> 8);
    packet[size + 4] = char(crc & 0xFF);
    return packet;
}

QByteArray ZarnFirmwareCodec::header(const FirmwareImage& image) {
    QByteArray text = image.name().toLatin1();
    text.append('\0');
    text.append(QByteArray::number(image.size()));
    return _packet(text, 0, smallPayload);
}

QByteArray ZarnFirmwareCodec::endHeader() {
    // The CRC of 128 zeros is 0, so everything after 01 00 FF is zero.
    return _packet({}, 0, smallPayload);
}

QByteArray ZarnFirmwareCodec::data(QByteArrayView block, int blockNumber) {
    if (block.isEmpty() || block.size() > largePayload)
        throw InvalidArgumentError(QStringLiteral("A data block must contain 1–1024 bytes."));
    // 128 bytes make a 133-byte packet; 129 make one of 1029, with 895 zeros of fill.
    return _packet(block, blockNumber, block.size() <= smallPayload ? smallPayload : largePayload);
}
