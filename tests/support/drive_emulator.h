#pragma once

#include "catalog/drive_parameter.h"
#include "link/uart_protocol.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <chrono>
#include <functional>

// How the emulated drive misbehaves. Named so that a test (or a script
// driving a pty peer) can say "silent" or "abort 0x06090011".
struct DriveFault {
    enum class Kind {
        none,          // answers every request properly
        silent,        // never answers
        answersLost,   // does what it is asked, but no answer reaches the host
        silentAfter,   // answers the next `answers` requests, then falls silent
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
    int answers = 0;

    // "none", "silent", "answers lost", "late answer", "other sub-index", "abort 0x06090011",
    // "noise", "split 4", "foreign node", "silent after 2". Throws
    // std::invalid_argument.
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

    // Holds every numeric object of a product's catalog, all 0.
    void holdObjects(const QList<DriveParameter>& objects);
    // Conversion factors that make a user velocity of 1 a speed of 1024
    // counts per second (and no gear).
    void setPlainMotionFactors();
    // Adds or replaces an object; the value is kept as its low `bitWidth` bits.
    void setObject(int index, int subIndex, int bitWidth, qint64 value);
    bool hasObject(int index, int subIndex) const;
    // From here on the drive refuses the object, as one that does not exist.
    void dropObject(int index, int subIndex);
    // Raw stored bits, as the drive would send them.
    quint32 value(int index, int subIndex) const;

    // From here on the drive acknowledges writes to this object but keeps
    // its value, as a real drive does with a parameter locked while it is
    // enabled. Ends with keepWrites().
    void ignoreWrites(int index, int subIndex);
    void keepWrites(int index, int subIndex);
    // From here on the drive answers writes to this object with an abort
    // ("value range exceeded") and keeps its value; reads still answer.
    void refuseWrites(int index, int subIndex);
    static constexpr quint32 valueRangeExceeded = 0x06090030;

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
    // Called with each request as it arrives, before it is answered, on
    // whatever thread carries the drive.
    void setObserver(std::function<void(const UartResponse&)> observer) {
        m_observer = std::move(observer);
    }

    // --- the drive's power states and its motor ------------------------------
    // CiA 402 power states, as the statusword reports them.
    enum class PowerState {
        switchOnDisabled,
        readyToSwitchOn,
        switchedOn,
        operationEnabled,
        quickStopActive,
        fault,
    };
    // From here on the controlword (0x6040) drives the power state machine,
    // the statusword (0x6041) reports it, and a motor moves only in
    // "operation enabled" (or on its quick-stop ramp): at 0x60FF in profile
    // velocity mode, to 0x607A at 0x6081 after a new set-point in profile
    // position mode, down at 0x6085 to rest on a quick stop and then as
    // 0x605A says. Actual position and velocity (0x6063, 0x606C) follow.
    // Objects the test has not set are added (all 0, switch on disabled).
    // Time is the steady clock unless a test gives its own, in seconds.
    void modelPowerStates(std::function<double()> clock = {});
    // A drive whose firmware does not honour the quick-stop command: in
    // "operation enabled" it acknowledges the word and runs on.
    void ignoreQuickStop(bool ignore = true) { m_ignoreQuickStop = ignore; }
    PowerState powerState();
    double velocity();
    double position();
    // Switched off and not turning.
    bool atRestAndOff();
    // A controlword from elsewhere (another master, a set-up made before the
    // test), as if it had been written over the link.
    void takeControlword(quint32 word);
    // The drive's own quick-stop input: from "operation enabled" into quick
    // stop active, down the 0x6085 ramp and then as 0x605A says (holding
    // there for 5 to 8).
    void quickStopInput();
    // Drives the motor into a fault, as an overcurrent would.
    void raiseFault(quint16 code);
    static QString stateName(PowerState state);

    // The answer a healthy drive gives to one request.
    QByteArray answer(const UartResponse& request);

private:
    struct Object {
        int bitWidth = 32;
        quint32 value = 0;
    };

    void respond(const UartResponse& request);
    // Brings the motor up to the present time.
    void advance();
    void controlwordWritten(quint32 word);
    void publish();
    qint64 signedValue(int index, int subIndex) const;
    void send(const QByteArray& bytes);
    QByteArray frame(int command, int index, int subIndex, qint64 value, int nodeId = -1) const;

    int m_nodeId;
    Sink m_sink;
    const void* m_sinkOwner = nullptr;
    UartFrameBuffer m_requestBuffer;
    QMap<quint32, Object> m_objects;
    // Objects whose writes are acknowledged and dropped.
    QList<quint32> m_ignoredWrites;
    QList<quint32> m_refusedWrites;
    DriveFault m_fault;
    QList<UartResponse> m_requests;
    QByteArray m_late;

    std::function<void(const UartResponse&)> m_observer;
    bool m_modelled = false;
    std::function<double()> m_clock;
    double m_now = 0;
    PowerState m_state = PowerState::switchOnDisabled;
    quint32 m_lastControlword = 0;
    double m_velocity = 0;
    double m_position = 0;
    bool m_moving = false; // a profile position move is under way
    double m_moveTarget = 0;
    bool m_targetReached = true;
    bool m_ignoreQuickStop = false;
};
