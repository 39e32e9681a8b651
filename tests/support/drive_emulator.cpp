#include "support/drive_emulator.h"

#include <QRegularExpression>

#include <stdexcept>

namespace {

quint32 objectId(int index, int subIndex) {
    return quint32(index) << 8 | quint32(subIndex);
}

int widthOfWrite(int command) {
    switch (command) {
    case 0x2F:
        return 8;
    case 0x2B:
        return 16;
    case 0x23:
        return 32;
    default:
        return 0;
    }
}

quint32 maskTo(int bitWidth, qint64 value) {
    return bitWidth >= 32 ? quint32(value) : quint32(value) & ((1u << bitWidth) - 1);
}

} // namespace

DriveFault DriveFault::parse(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^(none|silent|late answer|other sub-index|noise|foreign node)$"
                       "|^abort 0x([0-9a-fA-F]{1,8})$|^split (\\d+)$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        throw std::invalid_argument("unknown drive fault: " + text.toStdString());
    DriveFault fault;
    const QString word = match.captured(1);
    if (!match.captured(2).isEmpty()) {
        fault.kind = Kind::abort;
        fault.abortCode = match.captured(2).toUInt(nullptr, 16);
    } else if (!match.captured(3).isEmpty()) {
        fault.kind = Kind::splitFrames;
        fault.splitSize = qMax(1, match.captured(3).toInt());
    } else if (word == QLatin1String("silent")) {
        fault.kind = Kind::silent;
    } else if (word == QLatin1String("late answer")) {
        fault.kind = Kind::lateAnswer;
    } else if (word == QLatin1String("other sub-index")) {
        fault.kind = Kind::otherSubIndex;
    } else if (word == QLatin1String("noise")) {
        fault.kind = Kind::noise;
    } else if (word == QLatin1String("foreign node")) {
        fault.kind = Kind::foreignNode;
    }
    return fault;
}

QString DriveFault::name() const {
    switch (kind) {
    case Kind::none:
        return QStringLiteral("none");
    case Kind::silent:
        return QStringLiteral("silent");
    case Kind::lateAnswer:
        return QStringLiteral("late answer");
    case Kind::otherSubIndex:
        return QStringLiteral("other sub-index");
    case Kind::abort:
        return QStringLiteral("abort 0x%1").arg(abortCode, 8, 16, QLatin1Char('0'));
    case Kind::noise:
        return QStringLiteral("noise");
    case Kind::splitFrames:
        return QStringLiteral("split %1").arg(splitSize);
    case Kind::foreignNode:
        return QStringLiteral("foreign node");
    }
    return QString();
}

DriveEmulator::DriveEmulator(int nodeId) : m_nodeId(nodeId), m_requestBuffer(nodeId) {}

void DriveEmulator::setObject(int index, int subIndex, int bitWidth, qint64 value) {
    m_objects.insert(objectId(index, subIndex), Object{bitWidth, maskTo(bitWidth, value)});
}

bool DriveEmulator::hasObject(int index, int subIndex) const {
    return m_objects.contains(objectId(index, subIndex));
}

quint32 DriveEmulator::value(int index, int subIndex) const {
    return m_objects.value(objectId(index, subIndex)).value;
}

void DriveEmulator::receive(const QByteArray& bytes) {
    // Requests use the same frame layout as answers, so the host side's
    // reassembler cuts them out just as well.
    for (const UartResponse& request : m_requestBuffer.add(bytes)) {
        m_requests.append(request);
        respond(request);
    }
}

void DriveEmulator::flushLate() {
    const QByteArray held = std::exchange(m_late, QByteArray());
    if (!held.isEmpty())
        send(held);
}

QByteArray DriveEmulator::frame(int command, int index, int subIndex, qint64 value,
                                int nodeId) const {
    return ZarnUartCodec::_frame(nodeId < 0 ? m_nodeId : nodeId, command, index, subIndex, value);
}

QByteArray DriveEmulator::answer(const UartResponse& request) {
    const int index = request.index();
    const int subIndex = request.subIndex();
    const auto found = m_objects.find(objectId(index, subIndex));
    if (found == m_objects.end())
        return frame(ZarnUartCodec::abortCommand, index, subIndex, noSuchObject);
    if (request.command() == ZarnUartCodec::readCommand) {
        const int command = found->bitWidth == 8    ? ZarnUartCodec::read8Command
                            : found->bitWidth == 16 ? ZarnUartCodec::read16Command
                                                    : ZarnUartCodec::read32Command;
        return frame(command, index, subIndex, found->value);
    }
    if (const int width = widthOfWrite(request.command())) {
        found->value = maskTo(qMin(width, found->bitWidth), request.value());
        return frame(ZarnUartCodec::writeAckCommand, index, subIndex, 0);
    }
    return frame(ZarnUartCodec::abortCommand, index, subIndex, unknownCommand);
}

void DriveEmulator::respond(const UartResponse& request) {
    // A held answer goes out ahead of whatever this request brings, as if the
    // drive had only now finished the previous one.
    flushLate();

    const int index = request.index();
    const int subIndex = request.subIndex();
    switch (m_fault.kind) {
    case DriveFault::Kind::none:
        send(answer(request));
        return;
    case DriveFault::Kind::silent:
        return;
    case DriveFault::Kind::lateAnswer:
        m_late += answer(request);
        return;
    case DriveFault::Kind::otherSubIndex: {
        // The right answer, addressed to the neighbouring sub-index.
        const QByteArray reply = answer(request);
        send(frame(quint8(reply.at(1)), index, (subIndex + 1) % 256,
                   ZarnUartCodec::decode(reply, m_nodeId).value()));
        return;
    }
    case DriveFault::Kind::abort:
        send(frame(ZarnUartCodec::abortCommand, index, subIndex, m_fault.abortCode));
        return;
    case DriveFault::Kind::noise: {
        const QByteArray junk(3, char((m_nodeId + 1) & 0xFF));
        send(junk + answer(request) + junk);
        return;
    }
    case DriveFault::Kind::splitFrames: {
        const QByteArray reply = answer(request);
        for (qsizetype at = 0; at < reply.size(); at += m_fault.splitSize)
            send(reply.mid(at, m_fault.splitSize));
        return;
    }
    case DriveFault::Kind::foreignNode: {
        // Another drive on the line answering the same object with other data.
        const QByteArray real = answer(request);
        const UartResponse decoded = ZarnUartCodec::decode(real, m_nodeId);
        send(frame(quint8(real.at(1)), index, subIndex, ~decoded.value(), (m_nodeId + 1) % 256) +
             real);
        return;
    }
    }
}

void DriveEmulator::send(const QByteArray& bytes) {
    if (m_sink)
        m_sink(bytes);
}
