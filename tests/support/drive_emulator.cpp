/*
 * Simulates a drive that answers object reads and writes framed by ZarnUartCodec. receive() cuts
 * the bytes into requests, answer() carries each one out on the object table, and respond() bends
 * the result according to the current fault before send() passes it to the sink. Once
 * modelPowerStates() has been called, a power-state and motor model takes its inputs from the same
 * table and publishes its status back into it. The model runs no timer: advance() catches up with
 * the clock whenever a request arrives or a test asks for the state.
 */
#include "support/drive_emulator.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// 0x6040 sub-index 0 becomes 0x604000. The sub-index must lie in 0 to 255, or it would run into
// the index bits.
quint32 objectId(int index, int subIndex) {
    return quint32(index) << 8 | quint32(subIndex);
}

// The command bytes for writing one, two and four data bytes. 0 means the command is not a write,
// which answer() relies on.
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

// Keeps the low bits only: -1 in 16 bits is stored as 0xFFFF. The full width is a case of its own
// because shifting a 32-bit 1 by 32 is undefined.
quint32 maskTo(int bitWidth, qint64 value) {
    return bitWidth >= 32 ? quint32(value) : quint32(value) & ((1u << bitWidth) - 1);
}

} // namespace

// Reads the texts that name() produces. The first capture group holds the plain words, groups 2 to
// 4 the number of an abort, a split or a delayed silence. Text that does not match throws
// std::invalid_argument.
DriveFault DriveFault::parse(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^(none|silent|answers lost|late answer|other sub-index|noise|foreign node)$"
                       "|^abort 0x([0-9a-fA-F]{1,8})$|^split (\\d+)$|^silent after (\\d+)$"));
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
        // At least 1, because a step of 0 would keep the loop in respond() from ever ending.
        fault.splitSize = qMax(1, match.captured(3).toInt());
    } else if (!match.captured(4).isEmpty()) {
        fault.kind = Kind::silentAfter;
        fault.answers = match.captured(4).toInt();
    } else if (word == QLatin1String("silent")) {
        fault.kind = Kind::silent;
    } else if (word == QLatin1String("answers lost")) {
        fault.kind = Kind::answersLost;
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
    case Kind::answersLost:
        return QStringLiteral("answers lost");
    case Kind::silentAfter:
        return QStringLiteral("silent after %1").arg(answers);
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

// Creates the object or replaces it, width included. This goes straight to the table: write
// restrictions are not consulted, and setting 0x6040 here does not move the power-state model as
// takeControlword() does.
void DriveEmulator::setObject(int index, int subIndex, int bitWidth, qint64 value) {
    m_objects.insert(objectId(index, subIndex), Object{bitWidth, maskTo(bitWidth, value)});
}

// Objects already held are reset to 0. Non-numeric ones are skipped, so reading them is answered
// as a missing object unless they were set otherwise.
void DriveEmulator::holdObjects(const QList<DriveParameter>& objects) {
    for (const DriveParameter& object : objects) {
        if (object.uartNumeric())
            setObject(object.index(), object.subIndex(), object.bitWidth(), 0);
    }
}

void DriveEmulator::setPlainMotionFactors() {
    // 1024 * base / 1875 counts per second for each unit of velocity.
    setObject(0x6410, 3, 32, 1875);
    for (const int sub : {1, 2}) {
        setObject(0x6094, sub, 32, 1);
        setObject(0x6097, sub, 32, 1);
    }
}

// Such writes are acknowledged but not stored, whereas refuseWrites() has them answered with an
// abort. If an object is on both lists, ignoring wins because answer() tests it first.
void DriveEmulator::ignoreWrites(int index, int subIndex) {
    if (!m_ignoredWrites.contains(objectId(index, subIndex)))
        m_ignoredWrites.append(objectId(index, subIndex));
}

void DriveEmulator::refuseWrites(int index, int subIndex) {
    if (!m_refusedWrites.contains(objectId(index, subIndex)))
        m_refusedWrites.append(objectId(index, subIndex));
}

void DriveEmulator::keepWrites(int index, int subIndex) {
    m_ignoredWrites.removeAll(objectId(index, subIndex));
    m_refusedWrites.removeAll(objectId(index, subIndex));
}

// With the model on, dropping 0x6041, 0x6061, 0x606C or 0x6063 does not last: the next publish()
// creates them again.
void DriveEmulator::dropObject(int index, int subIndex) {
    m_objects.remove(objectId(index, subIndex));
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
        // Recorded before any fault is applied, so requests that get no answer are listed too.
        m_requests.append(request);
        if (m_observer)
            m_observer(request);
        // Motion must be brought up to date before the request is carried out: a read then sees
        // current values, and a newly written target does not act on time that has already passed.
        if (m_modelled)
            advance();
        respond(request);
    }
}

void DriveEmulator::flushLate() {
    // m_late is emptied before sending, so a sink that leads back here cannot send the same bytes
    // twice.
    const QByteArray held = std::exchange(m_late, QByteArray());
    if (!held.isEmpty())
        send(held);
}

QByteArray DriveEmulator::frame(int command, int index, int subIndex, qint64 value,
                                int nodeId) const {
    return ZarnUartCodec::_frame(nodeId < 0 ? m_nodeId : nodeId, command, index, subIndex, value);
}

// Carries the request out as well as building the reply, so respond() must call it no more than
// once per request. Faults that skip it, such as silent and abort, leave a write undone.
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
        if (m_ignoredWrites.contains(objectId(index, subIndex)))
            return frame(ZarnUartCodec::writeAckCommand, index, subIndex, 0);
        if (m_refusedWrites.contains(objectId(index, subIndex)))
            return frame(ZarnUartCodec::abortCommand, index, subIndex, valueRangeExceeded);
        // The narrower of the two widths counts. Writing 0x12345 with 32 bits to a 16-bit object
        // stores 0x2345, and writing 0xFF with 8 bits to a 32-bit object stores 255, not -1.
        found->value = maskTo(qMin(width, found->bitWidth), request.value());
        // Reached only by writes that were stored, so an ignored or refused controlword leaves the
        // power state alone. Publishing at once lets the very next read see the new statusword.
        if (m_modelled && index == 0x6040 && subIndex == 0) {
            controlwordWritten(found->value);
            publish();
        }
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
    case DriveFault::Kind::answersLost:
        // Heard and done; the answer never reaches the host.
        answer(request);
        return;
    case DriveFault::Kind::silentAfter:
        // Once the count is used up, requests are no longer carried out either, so later writes
        // have no effect.
        if (m_fault.answers > 0) {
            --m_fault.answers;
            send(answer(request));
        }
        return;
    case DriveFault::Kind::lateAnswer:
        // The held answer leaves when the next request arrives or when flushLate() is called.
        m_late += answer(request);
        return;
    case DriveFault::Kind::otherSubIndex: {
        // The right answer, addressed to the neighbouring sub-index.
        const QByteArray reply = answer(request);
        // Byte 1 of the reply is its command. Command and value stay as they were and only the
        // sub-index moves on, with 255 wrapping to 0.
        send(frame(quint8(reply.at(1)), index, (subIndex + 1) % 256,
                   ZarnUartCodec::decode(reply, m_nodeId).value()));
        return;
    }
    case DriveFault::Kind::abort:
        send(frame(ZarnUartCodec::abortCommand, index, subIndex, m_fault.abortCode));
        return;
    case DriveFault::Kind::noise: {
        // The filler byte is the node number plus one, so it cannot be taken for this drive's own.
        const QByteArray junk(3, char((m_nodeId + 1) & 0xFF));
        send(junk + answer(request) + junk);
        return;
    }
    case DriveFault::Kind::splitFrames: {
        const QByteArray reply = answer(request);
        // Each piece is a separate call of the sink: with splitSize 4, ten bytes leave as 4, 4 and
        // 2.
        for (qsizetype at = 0; at < reply.size(); at += m_fault.splitSize)
            send(reply.mid(at, m_fault.splitSize));
        return;
    }
    case DriveFault::Kind::foreignNode: {
        // Another drive on the line answering the same object with other data.
        const QByteArray real = answer(request);
        const UartResponse decoded = ZarnUartCodec::decode(real, m_nodeId);
        // Inverting the value makes the foreign data differ in every bit. The foreign frame goes
        // first, in one piece with the real one, so the host has to skip it to find its answer.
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

// --- power states and motor ------------------------------------------------------

namespace {
constexpr quint32 kFaultReset = 0x80;
constexpr quint32 kNewSetPoint = 0x10;
} // namespace

// `clock` returns seconds and may be a test's own, which makes motion repeatable without real
// waiting. An empty one is replaced by the steady clock, counted from this call.
void DriveEmulator::modelPowerStates(std::function<double()> clock) {
    if (!clock) {
        const auto start = std::chrono::steady_clock::now();
        clock = [start] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
    }
    m_clock = std::move(clock);
    // Time starts here, so the first advance() does not count anything earlier as motion.
    m_now = m_clock();
    m_modelled = true;
    const struct {
        int index, subIndex, width;
    } needed[] = {{0x6040, 0, 16}, {0x6041, 0, 16}, {0x6060, 0, 8},  {0x6061, 0, 8},
                  {0x6063, 0, 32}, {0x606C, 0, 32}, {0x607A, 0, 32}, {0x6081, 0, 32},
                  {0x6085, 0, 32}, {0x605A, 0, 16}, {0x60FF, 0, 32}};
    for (const auto& object : needed) {
        // Objects that already exist keep their value and width, so a test can set a start
        // position or a ramp beforehand.
        if (!hasObject(object.index, object.subIndex))
            setObject(object.index, object.subIndex, object.width, 0);
    }
    m_state = PowerState::switchOnDisabled;
    // Taken from the table, so that bits already set there do not look like rising edges on the
    // next write.
    m_lastControlword = value(0x6040, 0);
    m_position = double(signedValue(0x6063, 0));
    m_velocity = 0;
    m_moving = false;
    m_targetReached = true;
    publish();
}

// Turns the stored raw bits back into a signed number. For 8 bits the modulus is 256, so 0xFF
// gives 255 - 256 = -1 and 0x7F stays 127. A missing object reads as 0.
qint64 DriveEmulator::signedValue(int index, int subIndex) const {
    const auto found = m_objects.find(objectId(index, subIndex));
    if (found == m_objects.end())
        return 0;
    const int width = found->bitWidth;
    const qint64 raw = found->value;
    if (width >= 32)
        return qint32(raw);
    const qint64 modulus = qint64(1) << width;
    return raw >= modulus / 2 ? raw - modulus : raw;
}

// Tests the bits in order of priority: enable voltage, quick stop, switch on, enable operation.
// From switch on disabled, 0x06 leads to ready to switch on, 0x07 to switched on and 0x0F to
// operation enabled. The caller must run advance() before and publish() after, since neither
// happens here.
void DriveEmulator::controlwordWritten(quint32 word) {
    const quint32 before = m_lastControlword;
    m_lastControlword = word;
    if (m_state == PowerState::fault) {
        // Only a rising edge of the reset bit leaves the fault state; holding the bit does
        // nothing, and the other bits are disregarded.
        if ((word & kFaultReset) && !(before & kFaultReset))
            m_state = PowerState::switchOnDisabled;
        return;
    }
    const bool enableVoltage = word & 0x02;
    const bool quickStopOff = word & 0x04; // the quick-stop bit is active low
    const bool switchOn = word & 0x01;
    const bool enableOperation = word & 0x08;
    const int option = int(signedValue(0x605A, 0));
    if (!enableVoltage) {
        // Disable voltage: the power stage is off at once.
        m_state = PowerState::switchOnDisabled;
    } else if (!quickStopOff) {
        if (m_ignoreQuickStop && m_state == PowerState::operationEnabled)
            return;
        m_state = m_state == PowerState::operationEnabled || m_state == PowerState::quickStopActive
                      ? PowerState::quickStopActive
                      : PowerState::switchOnDisabled;
        if (m_state == PowerState::quickStopActive) {
            m_moving = false;
            // A motor still turning reports its target as reached only later, when advance() has
            // brought it to rest.
            m_targetReached = m_velocity == 0;
        }
    } else if (m_state == PowerState::quickStopActive) {
        // Only disable voltage ends a quick stop, or enable operation where
        // the quick-stop option keeps the drive there (5 to 8).
        if (switchOn && enableOperation && option >= 5 && option <= 8)
            m_state = PowerState::operationEnabled;
    } else if (!switchOn) {
        m_state = PowerState::readyToSwitchOn; // shutdown
    } else if (!enableOperation) {
        m_state = PowerState::switchedOn;
    } else {
        // Like most drives, it passes through the intermediate states on its
        // own when asked for operation straight away.
        const bool wasEnabled = m_state == PowerState::operationEnabled;
        m_state = PowerState::operationEnabled;
        // A move starts on 0x0F followed by 0x1F, but not on a second 0x1F. A bit that was already
        // set counts as new when this same write enables operation.
        const bool risingSetPoint =
            (word & kNewSetPoint) && (!(before & kNewSetPoint) || !wasEnabled);
        if (risingSetPoint && signedValue(0x6060, 0) == 1) {
            m_moving = true;
            // The target is copied here, so writing 0x607A during a move has no effect until the
            // next set-point.
            m_moveTarget = double(signedValue(0x607A, 0));
            m_targetReached = false;
        }
    }
    // Without power the model stops the motor at once instead of letting it run down.
    if (m_state != PowerState::operationEnabled && m_state != PowerState::quickStopActive) {
        m_velocity = 0;
        m_moving = false;
    }
}

// Moves the model from m_now to the present in a single step, using the mode and speeds now in the
// table. A clock that steps back counts as no time passed.
void DriveEmulator::advance() {
    if (!m_modelled)
        return;
    const double now = m_clock();
    double dt = std::max(0.0, now - m_now);
    m_now = now;
    if (m_state == PowerState::operationEnabled) {
        const qint64 mode = signedValue(0x6060, 0);
        if (mode == 3) {
            // The velocity jumps to its target without a ramp and is taken as position units per
            // second.
            m_velocity = double(signedValue(0x60FF, 0));
            m_position += m_velocity * dt;
            m_targetReached = true;
        } else if (mode == 1 && m_moving) {
            const double speed = std::abs(double(signedValue(0x6081, 0)));
            const double left = m_moveTarget - m_position;
            if (speed <= 0) {
                // With a profile velocity of 0 the move stays pending and goes on once 0x6081 is
                // given a value.
                m_velocity = 0;
            } else if (std::abs(left) <= speed * dt) {
                // Lands exactly on the target instead of passing it. With 50 left at speed 1000, a
                // step of 0.1 s could cover 100 and so ends the move, while 0.02 s only adds 20.
                m_position = m_moveTarget;
                m_velocity = 0;
                m_moving = false;
                m_targetReached = true;
            } else {
                m_velocity = left > 0 ? speed : -speed;
                m_position += m_velocity * dt;
            }
        } else {
            m_velocity = 0;
        }
    } else if (m_state == PowerState::quickStopActive) {
        const double deceleration = std::abs(double(signedValue(0x6085, 0)));
        // With no ramp given the motor is held at once.
        const double timeToRest = deceleration > 0 ? std::abs(m_velocity) / deceleration : 0.0;
        const double t = std::min(dt, timeToRest);
        const double sign = m_velocity < 0 ? -1.0 : 1.0;
        // Distance under constant deceleration. From 1000 at 2000 per second squared, rest comes
        // after 0.5 s; a step of 0.2 s adds 200 - 40 = 160 and leaves a velocity of 600.
        m_position += m_velocity * t - sign * deceleration * t * t / 2;
        // Set to exactly 0 at the end of the ramp, because the comparison below would fail on a
        // rounding remainder.
        m_velocity = t >= timeToRest ? 0.0 : m_velocity - sign * deceleration * t;
        if (m_velocity == 0) {
            m_targetReached = true;
            const int option = int(signedValue(0x605A, 0));
            // Options 5 to 8 stay in quick stop active after the motor has come to rest; the
            // others switch the power stage off.
            if (option < 5 || option > 8)
                m_state = PowerState::switchOnDisabled;
        }
    } else {
        m_velocity = 0;
    }
    publish();
}

void DriveEmulator::publish() {
    if (!m_modelled)
        return;
    quint32 word = 0;
    switch (m_state) {
    case PowerState::switchOnDisabled:
        word = 0x0040;
        break;
    case PowerState::readyToSwitchOn:
        word = 0x0021;
        break;
    case PowerState::switchedOn:
        word = 0x0023;
        break;
    case PowerState::operationEnabled:
        word = 0x0027;
        break;
    case PowerState::quickStopActive:
        word = 0x0007;
        break;
    case PowerState::fault:
        word = 0x0008;
        break;
    }
    // Bit 10 is added to the pattern of the state, so operation enabled with the target reached
    // reads 0x0427.
    if (m_targetReached)
        word |= 0x0400;
    setObject(0x6041, 0, 16, word);
    setObject(0x6061, 0, 8, signedValue(0x6060, 0));
    // Rounded only for the table. The model itself keeps fractions, so many short steps do not
    // lose distance.
    setObject(0x606C, 0, 32, qint64(std::llround(m_velocity)));
    setObject(0x6063, 0, 32, qint64(std::llround(m_position)));
}

// Not const, like the other queries here: it first moves the model up to the present, which can
// itself end a quick stop.
DriveEmulator::PowerState DriveEmulator::powerState() {
    advance();
    return m_state;
}

double DriveEmulator::velocity() {
    advance();
    return m_velocity;
}

double DriveEmulator::position() {
    advance();
    return m_position;
}

// A drive in the fault state counts as off too.
bool DriveEmulator::atRestAndOff() {
    advance();
    return m_state != PowerState::operationEnabled && m_state != PowerState::quickStopActive &&
           m_velocity == 0;
}

// Acts as a controlword that does not come in as a request: it is not recorded, and neither the
// current fault nor the lists of ignored and refused writes affect it.
void DriveEmulator::takeControlword(quint32 word) {
    advance();
    setObject(0x6040, 0, 16, word);
    controlwordWritten(word);
    publish();
}

// Works only from operation enabled and does not consult m_ignoreQuickStop, which concerns the
// controlword alone.
void DriveEmulator::quickStopInput() {
    advance();
    if (m_state != PowerState::operationEnabled)
        return;
    m_state = PowerState::quickStopActive;
    m_moving = false;
    m_targetReached = m_velocity == 0;
    publish();
}

void DriveEmulator::raiseFault(quint16 code) {
    advance();
    m_state = PowerState::fault;
    m_velocity = 0;
    m_moving = false;
    // The code is stored only where the drive already holds 0x603F, so a drive without that object
    // still answers it as missing.
    if (hasObject(0x603F, 0))
        setObject(0x603F, 0, 16, code);
    publish();
}

QString DriveEmulator::stateName(PowerState state) {
    switch (state) {
    case PowerState::switchOnDisabled:
        return QStringLiteral("switch on disabled");
    case PowerState::readyToSwitchOn:
        return QStringLiteral("ready to switch on");
    case PowerState::switchedOn:
        return QStringLiteral("switched on");
    case PowerState::operationEnabled:
        return QStringLiteral("operation enabled");
    case PowerState::quickStopActive:
        return QStringLiteral("quick stop active");
    case PowerState::fault:
        return QStringLiteral("fault");
    }
    return QString();
}
