/*
 * Plays the receiving end of a firmware transfer as a state machine that is fed bytes and returns
 * answers. receive() sends each byte to the line collector before and after a transfer and to the
 * packet collector during one, depending on m_phase. A complete packet is checked in _packet() and
 * then handed on by phase: header, data blocks, closing header. Injected faults come in through
 * _faultAt() where a normal answer is due, and a fault that suppresses the answer does not move
 * the transfer on.
 */
#include "support/bootloader_emulator.h"

#include "firmware/firmware_codec.h"

namespace {

constexpr char ack = ZarnFirmwareCodec::acknowledge;
constexpr char nak = ZarnFirmwareCodec::refuse;
constexpr char can = ZarnFirmwareCodec::abortTransfer;
constexpr char ready = ZarnFirmwareCodec::ready;

// The 5 extra bytes are the start byte, block number, its complement and two CRC bytes. Any start
// byte but startOf128 gets the large length, so the caller must have checked it.
qsizetype packetLength(char start) {
    return (start == ZarnFirmwareCodec::startOf128 ? ZarnFirmwareCodec::smallPayload
                                                   : ZarnFirmwareCodec::largePayload) +
           5;
}

} // namespace

BootloaderEmulator::BootloaderEmulator(QByteArray entryCommand)
    : m_entryCommand(std::move(entryCommand)) {}

void BootloaderEmulator::inject(BootloaderStage stage, BootloaderFault fault, int times,
                                int after) {
    // `after` is stored as an absolute answer number. With 3 data answers already given and after
    // = 2, answers 3 and 4 (counted from 0) stay normal and number 5 is the first faulty one.
    m_injections[stage] = Injection{fault, times, m_answers[stage] + after};
}

// Counts an answer on every call, fault or not, so a stage must call it exactly once per answer.
const BootloaderFault* BootloaderEmulator::_faultAt(BootloaderStage stage) {
    const int answer = m_answers[stage]++;
    auto found = m_injections.find(stage);
    if (found == m_injections.end())
        return nullptr;
    Injection& injection = found->second;
    if (answer < injection.after || injection.times <= 0)
        return nullptr;
    // INT_MAX stands for no limit and is not counted down.
    if (injection.times != INT_MAX)
        --injection.times;
    if (faultApplied)
        faultApplied(stage);
    // Points into the map, so an inject() for this stage made from within faultApplied already
    // decides the current answer.
    return &injection.fault;
}

// True means the caller must return without its normal answer. The two delaying faults only set a
// wait for the carrier to collect and return false, so that the normal answer still follows.
bool BootloaderEmulator::_misbehave(const BootloaderFault* fault, QByteArray& out) {
    if (!fault)
        return false;
    switch (*fault) {
    case BootloaderFault::silent:
        return true;
    case BootloaderFault::refuse:
        out.append(nak);
        return true;
    case BootloaderFault::abort:
        out.append(can);
        return true;
    case BootloaderFault::closeLine:
        m_closed = true;
        return true;
    case BootloaderFault::lateAnswer:
        m_answerDelay = std::chrono::seconds(1);
        return false;
    case BootloaderFault::answerOnQuietLine:
        m_quietWait = m_quietTime;
        return false;
    case BootloaderFault::refuseAfterAcknowledge:
    case BootloaderFault::answerWithReady:
    case BootloaderFault::acknowledgeWithoutReady:
        return false;
    }
    return false;
}

QByteArray BootloaderEmulator::receive(QByteArrayView bytes) {
    QByteArray out;
    for (char byte : bytes) {
        // Tested for every byte because one in the middle of `bytes` can close the line. Later
        // bytes are dropped, but answers gathered so far are still returned.
        if (m_closed)
            break;
        if (m_phase == Phase::console || m_phase == Phase::finished)
            _consoleByte(byte, out);
        else
            _packetByte(byte, out);
    }
    return out;
}

void BootloaderEmulator::_consoleByte(char byte, QByteArray& out) {
    if (m_echo && m_phase == Phase::console)
        out.append(byte);
    m_line.append(byte);
    if (byte != '\r')
        return;
    // The line includes its '\r', so the entry command must contain it too. Stray bytes ahead of a
    // command on the same line spoil the match.
    const QByteArray line = std::exchange(m_line, {});
    if (m_phase == Phase::finished && line == "123\r") {
        m_restarted = true;
        return;
    }
    if (line != m_entryCommand)
        return;
    // After a transfer the drive runs its firmware again, which accepts the
    // entry command as before.
    m_phase = Phase::console;
    ++m_entryCommands;
    if (_misbehave(_faultAt(BootloaderStage::entry), out))
        return;
    out.append(ready);
    m_phase = Phase::awaitingHeader;
}

void BootloaderEmulator::_packetByte(char byte, QByteArray& out) {
    if (m_pending.isEmpty()) {
        // The end byte counts only between packets; inside one, the same value is plain payload.
        if (byte == ZarnFirmwareCodec::endOfFile && m_phase == Phase::receiving) {
            const BootloaderFault* fault = _faultAt(BootloaderStage::endOfFile);
            if (_misbehave(fault, out))
                return;
            out.append(ack);
            if (fault && *fault == BootloaderFault::acknowledgeWithoutReady)
                return;
            out.append(ready);
            m_phase = Phase::awaitingEndHeader;
            return;
        }
        // Anything between packets (a repeated entry command, line noise)
        // is passed over until a start byte.
        if (byte != ZarnFirmwareCodec::startOf128 && byte != ZarnFirmwareCodec::startOf1024)
            return;
    }
    m_pending.append(byte);
    if (m_pending.size() == packetLength(m_pending.at(0)))
        _packet(std::exchange(m_pending, {}), out);
}

void BootloaderEmulator::_packet(const QByteArray& packet, QByteArray& out) {
    const qsizetype size = packet.size() - 5;
    // Through quint8, because a signed char would turn block 200 into -56.
    const int blockNumber = quint8(packet.at(1));
    const QByteArray payload = packet.sliced(3, size);
    const quint16 crc = quint16(quint8(packet.at(size + 3)) << 8 | quint8(packet.at(size + 4)));
    // Block 1 must carry 0xFE as its complement. A damaged packet is refused before _faultAt() is
    // reached, so it uses up no injected fault.
    if (quint8(packet.at(2)) != quint8(~blockNumber & 0xFF) ||
        crc != ZarnFirmwareCodec::crc16(payload)) {
        ++m_damagedPackets;
        out.append(nak);
        return;
    }
    switch (m_phase) {
    case Phase::awaitingHeader:
        _header(payload, out);
        return;
    case Phase::receiving:
        _data(blockNumber, payload, out);
        return;
    case Phase::awaitingEndHeader:
        if (blockNumber == 0 && payload.count('\0') == payload.size()) {
            m_endHeaderReceived = true;
            m_phase = Phase::finished;
            out.append(ack);
        } else {
            out.append(nak);
        }
        return;
    case Phase::console:
    case Phase::finished:
        return;
    }
}

void BootloaderEmulator::_header(const QByteArray& payload, QByteArray& out) {
    const BootloaderFault* fault = _faultAt(BootloaderStage::header);
    if (_misbehave(fault, out))
        return;
    if (fault && *fault == BootloaderFault::refuseAfterAcknowledge) {
        out.append(ack);
        out.append(nak);
        return;
    }
    if (fault && *fault == BootloaderFault::acknowledgeWithoutReady) {
        out.append(ack);
        return;
    }
    const qsizetype nameEnd = payload.indexOf('\0');
    const qsizetype sizeEnd = payload.indexOf('\0', nameEnd + 1);
    bool numeric = false;
    const qint64 size = payload.sliced(nameEnd + 1, sizeEnd - nameEnd - 1).toLongLong(&numeric);
    if (nameEnd <= 0 || sizeEnd < 0 || !numeric || size <= 0) {
        out.append(nak);
        return;
    }
    m_fileName = QString::fromLatin1(payload.first(nameEnd));
    m_declaredSize = size;
    // A new header starts the file afresh, so that a second transfer does not add to the first.
    m_file.clear();
    m_expectedBlock = 1;
    m_phase = Phase::receiving;
    out.append(ack);
    out.append(ready);
}

// Block numbers are one byte, while m_expectedBlock counts on without wrapping: after block 255 it
// is 256, which matches 0. The repeated header must be tested first, since the check for a
// repeated block would match it too and leave out the "C".
void BootloaderEmulator::_data(int blockNumber, const QByteArray& payload, QByteArray& out) {
    // A packet sent again after its answer was lost is answered once more
    // but kept only once.
    if (m_expectedBlock == 1 && blockNumber == 0) {
        out.append(ack);
        out.append(ready);
        return;
    }
    if (blockNumber == ((m_expectedBlock - 1) & 0xFF)) {
        out.append(ack);
        return;
    }
    if (blockNumber != (m_expectedBlock & 0xFF)) {
        out.append(nak);
        return;
    }
    const BootloaderFault* fault = _faultAt(BootloaderStage::data);
    if (_misbehave(fault, out))
        return;
    // Cuts the padding off the last block. With 300 bytes declared and 128 per block, the third
    // block adds only 300 - 256 = 44.
    const qsizetype wanted = std::min<qint64>(payload.size(), m_declaredSize - m_file.size());
    m_file.append(payload.first(std::max<qsizetype>(wanted, 0)));
    ++m_expectedBlock;
    out.append(fault && *fault == BootloaderFault::answerWithReady ? ready : ack);
}
