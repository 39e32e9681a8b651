#pragma once

#include "catalog/object_access.h"
#include "core/async.h"
#include "drive/drive_controller.h"
#include "link/uart_protocol.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class SerialLink;

// The baud rates a drive's serial line runs at, slowest first. The
// connection dialog offers these, a search tries them and the command line
// takes them; the serial library sets any of them.
const QList<int>& driveBaudRates();

// One drive that answered a search. The strings and numbers the drive was
// asked for after it answered are empty when the product cannot carry them
// over the link, or when the drive refused or did not answer that read.
struct FoundDrive {
    int id = 0;
    int baudRate = 0;
    // The device type (0x1000/00) it answered with; empty when it answered
    // with an abort, which shows it is there all the same.
    std::optional<quint32> deviceType;
    std::optional<quint32> abortCode;
    std::optional<quint32> productCode;     // 0x1018/02
    std::optional<quint32> revision;        // 0x1018/03
    std::optional<QString> deviceName;      // 0x1008/00
    std::optional<QString> softwareVersion; // 0x100A/00

    bool operator==(const FoundDrive&) const = default;
};
Q_DECLARE_METATYPE(FoundDrive)

// Looks for drives on one serial port: at each baud rate it reads the device
// type of every drive ID in turn, and whoever answers, with a value or an
// abort, is there. A search only ever reads; no write frame is ever built.
//
// A drive that is there answers within a few wire times plus its own reply
// delay, so each ID gets that long (answerWindow), not the two seconds an
// ordinary request may wait: 255 IDs at one baud rate take seconds. An answer
// that comes after its ID's window still counts when it arrives during a
// later one. A drive that answered is then asked what it is, with a few
// windows for each answer.
//
// The port is opened anew for every baud rate, through the same line maker
// the drive controller uses, and closed at the end; the controller must not
// hold it meanwhile.
class DriveScanner : public QObject {
    Q_OBJECT

public:
    struct Request {
        QString portName;
        // Tried in this order; empty means every one of driveBaudRates().
        QList<int> baudRates;
        // Drive IDs, both ends included. 0 is left out by default: on many
        // buses it addresses every drive at once, whose answers collide. A
        // range may still include it.
        int firstId = 1;
        int lastId = 255;
        // How long a drive may take to start its answer, and a USB adapter
        // to hand the bytes on (many hold them up to 16 ms).
        std::chrono::milliseconds replyDelay = defaultReplyDelay;
    };

    static constexpr std::chrono::milliseconds defaultReplyDelay{20};
    // Twice the wire time of a request and its answer leaves room for a line
    // that is slower than its nominal rate and for the gaps between bytes.
    static constexpr int wireTimeFactor = 2;
    // A drive that answered is asked what it is with this many windows each.
    static constexpr int identifyWindowFactor = 4;

    // `access` tells which of the identifying objects the product carries
    // over the link; the device type is read from every drive regardless.
    // Without a line maker the real serial port is used.
    explicit DriveScanner(ObjectAccess access, DriveController::LinkFactory linkFactory = {},
                          QObject* parent = nullptr);
    ~DriveScanner() override;

    // Every drive that answered, in the order found. Cancelled, it returns
    // those found so far. Fails when the port cannot be opened or fails while
    // receiving, and for a request that makes no sense (no IDs, an ID outside
    // 0-255, a baud rate that is not positive).
    QCoro::Task<QList<FoundDrive>> scan(Request request);
    // Ends a running search at once; the read on the wire is not waited for.
    void cancel();
    bool running() const { return m_running; }
    bool cancelled() const { return m_cancelled; }

    // How long one ID is given to answer at a baud rate: the wire time of a
    // 10-byte request and a 10-byte answer (10 bits a byte) times
    // wireTimeFactor, rounded up to the millisecond, plus the reply delay.
    static std::chrono::milliseconds answerWindow(int baudRate,
                                                  std::chrono::milliseconds replyDelay);
    // A string object's value as far as the 32-bit data field carries it:
    // up to four characters, low byte first, ending at the first zero;
    // hexadecimal when they are not printable text.
    static QString textOf(quint32 raw);

signals:
    // After every ID: how many of the total have been asked, and at which
    // baud rate the search is now.
    void progress(int done, int total, int baudRate);
    // A drive answered and has been asked what it is.
    void found(const FoundDrive& drive);

private:
    struct Answer {
        int node = 0;
        UartResponse response;
    };

    QCoro::Task<void> _scanBaud(QString portName, int baudRate, int firstId, int lastId,
                                std::chrono::milliseconds replyDelay, QList<FoundDrive>* found,
                                int* done, int total);
    // Reads one object of one node; empty when the window closed first.
    QCoro::Task<std::optional<UartResponse>> _ask(int node, int index, int subIndex,
                                                  std::chrono::milliseconds window);
    // Asks a drive that answered for what the product lets the link carry
    // of its identity.
    QCoro::Task<void> _identify(int node, FoundDrive* drive);
    void _receive(const QByteArray& block);
    void _receiveFailed(int code, const QString& message);
    void _closeLink();

    ObjectAccess m_access;
    DriveController::LinkFactory m_linkFactory;
    std::unique_ptr<SerialLink> m_link;
    // False once the scanner is destroyed; a search resumed after that ends
    // without touching it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_running = false;
    bool m_cancelled = false;
    std::chrono::milliseconds m_window{0};

    // Received bytes that do not make a whole frame yet.
    QByteArray m_pending;
    // The read on the wire and what answers it.
    std::optional<Completion<UartResponse>> m_answer;
    int m_expectedNode = -1;
    int m_expectedIndex = -1;
    int m_expectedSubIndex = -1;
    std::exception_ptr m_lineFailure;
    // At the present baud rate: IDs asked so far, IDs that have answered,
    // and answers that came after their window.
    QSet<int> m_asked;
    QSet<int> m_known;
    QList<Answer> m_late;
};
