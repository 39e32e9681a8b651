#pragma once

#include <chrono>
#include <utility>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <climits>
#include <functional>
#include <map>

// Where in the procedure the bootloader answers.
enum class BootloaderStage {
    entry,     // the entry command, answered with "C"
    header,    // the header packet, answered with 0x06 then "C"
    data,      // a data packet, answered with 0x06
    endOfFile, // the 0x04, answered with 0x06 then "C"
};

// Ways of misbehaving in place of the normal answer.
enum class BootloaderFault {
    silent,                  // no answer; a packet counts as lost
    refuse,                  // 0x15; the packet is not taken
    refuseAfterAcknowledge,  // 0x06 then 0x15 instead of "C" (header); the header is not taken
    abort,                   // 0x18
    answerWithReady,         // "C" instead of 0x06 (data); the packet is taken
    acknowledgeWithoutReady, // 0x06 but never the "C" that should follow (header, end of
                             // file); the bootloader does not move on
    closeLine,               // no answer and the line goes down
    lateAnswer,              // the usual answer, but a second late (standard receivers
                             // acknowledging the end of the file)
    answerOnQuietLine,       // the usual answer once nothing has arrived for the quiet
                             // time (a second, as standard receivers wait after the end
                             // of the file); every byte meanwhile starts that time anew
};

// The receiving side of the bootloader protocol, as bytes in and bytes out:
// whatever carries the bytes (an in-process fake, a pseudo-terminal) feeds
// what the sender wrote to receive() and passes the result back. Every packet
// is checked (start byte, block number and complement, CRC) and the file is
// reassembled from the header's name and size.
class BootloaderEmulator {
public:
    explicit BootloaderEmulator(QByteArray entryCommand);

    // Replaces `times` answers at `stage`, after `after` normal ones there,
    // with the fault. Later calls for the same stage replace earlier ones.
    void inject(BootloaderStage stage, BootloaderFault fault, int times = INT_MAX, int after = 0);
    // Before the bootloader runs, the drive's console echoes what it receives.
    void setEcho(bool echo) { m_echo = echo; }

    // Told the stage each time an injected fault takes the place of an
    // answer, on whichever thread feeds receive(), before the answer (if any)
    // is handed back: a test can act at the very moment the sender starts
    // waiting in vain.
    std::function<void(BootloaderStage)> faultApplied;

    QByteArray receive(QByteArrayView bytes);
    // How long the carrier holds back the answer receive() just gave; reading
    // it clears it.
    std::chrono::milliseconds takeAnswerDelay() { return std::exchange(m_answerDelay, {}); }
    // How long the line must stay quiet before the carrier hands over the
    // answer receive() just gave (answerOnQuietLine); reading it clears it.
    // Bytes that arrive meanwhile start the time anew.
    std::chrono::milliseconds takeQuietWait() { return std::exchange(m_quietWait, {}); }
    void setQuietTime(std::chrono::milliseconds time) { m_quietTime = time; }
    bool lineClosed() const { return m_closed; }

    int entryCommands() const { return m_entryCommands; }
    int damagedPackets() const { return m_damagedPackets; }
    QString fileName() const { return m_fileName; }
    qint64 declaredSize() const { return m_declaredSize; }
    const QByteArray& file() const { return m_file; }
    bool endHeaderReceived() const { return m_endHeaderReceived; }
    bool restarted() const { return m_restarted; }

private:
    enum class Phase { console, awaitingHeader, receiving, awaitingEndHeader, finished };
    struct Injection {
        BootloaderFault fault;
        int times;
        int after;
    };

    void _consoleByte(char byte, QByteArray& out);
    void _packetByte(char byte, QByteArray& out);
    void _packet(const QByteArray& packet, QByteArray& out);
    void _header(const QByteArray& payload, QByteArray& out);
    void _data(int blockNumber, const QByteArray& payload, QByteArray& out);
    // The fault for this answer at `stage`, if one is due.
    const BootloaderFault* _faultAt(BootloaderStage stage);
    // Applies a fault that needs nothing stage-specific; false if it does.
    bool _misbehave(const BootloaderFault* fault, QByteArray& out);

    QByteArray m_entryCommand;
    bool m_echo = false;
    std::map<BootloaderStage, Injection> m_injections;
    std::map<BootloaderStage, int> m_answers;

    Phase m_phase = Phase::console;
    QByteArray m_line;
    QByteArray m_pending;
    bool m_closed = false;
    std::chrono::milliseconds m_answerDelay{0};
    std::chrono::milliseconds m_quietWait{0};
    std::chrono::milliseconds m_quietTime{1000};

    int m_entryCommands = 0;
    int m_damagedPackets = 0;
    QString m_fileName;
    qint64 m_declaredSize = -1;
    QByteArray m_file;
    int m_expectedBlock = 1;
    bool m_endHeaderReceived = false;
    bool m_restarted = false;
};
