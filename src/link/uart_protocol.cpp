/*
 * Builds the drive's 10-byte frames, checks and decodes received ones, and finds them in a byte
 * stream. Both request kinds go through _frame(), which appends the checksum. UartFrameBuffer
 * slides a ten-byte window over what has arrived and passes to decode() only windows that already
 * match node and checksum.
 */
#include "link/uart_protocol.h"

#include "core/errors.h"

namespace {

// The cast matters where char is signed: 0xFF must add 255, not -1.
int byteSum(const QByteArray& bytes, int count) {
    int sum = 0;
    for (int i = 0; i < count; ++i)
        sum += quint8(bytes.at(i));
    return sum;
}

bool startsFrame(const QByteArray& bytes, int nodeId) {
    // Needs at least ten bytes. These are the conditions decode() enforces, so a window accepted
    // here does not make it throw.
    return quint8(bytes.at(0)) == nodeId && byteSum(bytes, ZarnUartCodec::frameSize) % 256 == 0;
}

} // namespace

QByteArray ZarnUartCodec::read(int index, int nodeId, int subIndex) {
    return _frame(nodeId, readCommand, index, subIndex, 0);
}

QByteArray ZarnUartCodec::write(int bitWidth, int index, int nodeId, int subIndex, qint64 value) {
    if (bitWidth != 8 && bitWidth != 16 && bitWidth != 32)
        throw InvalidArgumentError(QStringLiteral("bitWidth"), bitWidth);
    // The command follows from the width: 8 gives 0x2F, 16 gives 0x2B and 32 gives 0x23.
    return _frame(nodeId, 0x33 - bitWidth / 2, index, subIndex, value);
}

QByteArray ZarnUartCodec::_frame(int nodeId, int command, int index, int subIndex, qint64 value) {
    if (nodeId < 0 || nodeId > 0xFF || index < 0 || index > 0xFFFF || subIndex < 0 ||
        subIndex > 0xFF)
        throw InvalidArgumentError(QStringLiteral("Node, index or sub-index is out of range"));
    QByteArray frame(frameSize, '\0');
    frame[0] = char(nodeId);
    frame[1] = char(command & 0xFF);
    frame[2] = char(index & 0xFF);
    frame[3] = char(index >> 8);
    frame[4] = char(subIndex);
    // Arithmetic shifts of the signed value: negative values of any width
    // fill the upper data bytes with 0xFF.
    for (int i = 0; i < 4; ++i)
        frame[5 + i] = char((value >> (8 * i)) & 0xFF);
    // Must come last, as it sums the nine bytes set above.
    frame[9] = char(checksum(frame));
    return frame;
}

int ZarnUartCodec::checksum(const QByteArray& bytes) {
    if (bytes.size() < 9)
        throw InvalidArgumentError(QStringLiteral("Nine bytes are required"));
    // The outer modulo turns 256 into 0 when the sum is already a multiple of 256. Bytes 01 40 41
    // 60 and five zeros sum to 226, so the checksum is 30.
    return (256 - byteSum(bytes, 9) % 256) % 256;
}

int ZarnUartCodec::responseBitWidth(int command) {
    switch (command) {
    case read8Command:
        return 8;
    case read16Command:
        return 16;
    case read32Command:
        return 32;
    default:
        return 0;
    }
}

UartResponse ZarnUartCodec::decode(const QByteArray& frame, int nodeId) {
    if (frame.size() != frameSize)
        throw FormatError(QStringLiteral("UART frames contain 10 bytes"));
    if (byteSum(frame, frameSize) % 256 != 0)
        throw FormatError(QStringLiteral("Invalid UART checksum"));
    if (quint8(frame.at(0)) != nodeId)
        throw FormatError(QStringLiteral("Wrong UART node ID"));
    const auto byte = [&frame](int i) { return quint32(quint8(frame.at(i))); };
    const int command = int(byte(1));
    const int width = responseBitWidth(command);
    // Data bytes 34 12 00 00 give 0x1234. Commands without a width keep all 32 bits, which is how
    // an abort code survives.
    quint32 value = byte(5) | byte(6) << 8 | byte(7) << 16 | byte(8) << 24;
    if (width == 8)
        value &= 0xFF;
    else if (width == 16)
        value &= 0xFFFF;
    return UartResponse(command, int(byte(2) | byte(3) << 8), int(byte(4)), width, value);
}

QList<UartResponse> UartFrameBuffer::add(const QByteArray& bytes) {
    m_pending.append(bytes);
    QList<UartResponse> responses;
    qsizetype start = 0;
    // With one noise byte before a frame, the first window fails, start moves to 1, the next
    // window matches and start ends at 11.
    while (m_pending.size() - start >= ZarnUartCodec::frameSize) {
        const QByteArray window = m_pending.mid(start, ZarnUartCodec::frameSize);
        if (startsFrame(window, m_nodeId)) {
            responses.append(ZarnUartCodec::decode(window, m_nodeId));
            start += ZarnUartCodec::frameSize;
        } else {
            ++start;
        }
    }
    // An incomplete tail stays: six bytes now and four in the next block still make one frame.
    m_pending.remove(0, start);
    return responses;
}
