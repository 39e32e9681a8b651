#include "drive/drive_scanner.h"

#include "catalog/drive_parameter.h"
#include "core/errors.h"
#include "link/serial_transport.h"

#include <algorithm>
#include <cmath>

namespace {

// The object every drive has, so that every drive there answers: with its
// value, or at worst with an abort, which shows it is there just as well.
constexpr int kProbeIndex = 0x1000;
constexpr int kProbeSubIndex = 0;

// What a drive is, asked once it has answered, where the product carries it
// over the link.
constexpr int kIdentityIndex = 0x1018;
constexpr int kProductCodeSubIndex = 2;
constexpr int kRevisionSubIndex = 3;
constexpr int kDeviceNameIndex = 0x1008;
constexpr int kSoftwareVersionIndex = 0x100A;

constexpr int kBitsPerByte = 10; // start, eight data bits, stop

// The search ended because somebody cancelled it, or the scanner went away.
class ScanCancelled : public StoppedError {
public:
    ScanCancelled() : StoppedError(QStringLiteral("Search cancelled")) {}
};

// Only what a drive sends back: read data or an abort. The requests
// themselves have the same layout, and a two-wire line hands every request
// back to its sender; taken as answers they would make every ID look taken.
bool isAnswerCommand(int command) {
    return command == ZarnUartCodec::read8Command || command == ZarnUartCodec::read16Command ||
           command == ZarnUartCodec::read32Command || command == ZarnUartCodec::abortCommand;
}

bool isFrameOfAnswer(const QByteArray& window) {
    int sum = 0;
    for (const char byte : window)
        sum += quint8(byte);
    return sum % 256 == 0 && isAnswerCommand(quint8(window.at(1)));
}

// The value a read brought; an abort or silence leaves nothing.
std::optional<quint32> readData(const std::optional<UartResponse>& answer) {
    if (!answer || answer->bitWidth() == 0)
        return std::nullopt;
    return answer->value();
}

} // namespace

const QList<int>& driveBaudRates() {
    static const QList<int> rates = {4800,  9600,   14400,  19200,  38400,  56000,
                                     57600, 115200, 230400, 460800, 921600, 1000000};
    return rates;
}

DriveScanner::DriveScanner(ObjectAccess access, DriveController::LinkFactory linkFactory,
                           QObject* parent)
    : QObject(parent), m_access(std::move(access)), m_linkFactory(std::move(linkFactory)) {}

DriveScanner::~DriveScanner() {
    *m_alive = false;
    // A search still waiting ends when it resumes, without touching this.
    if (m_answer)
        m_answer->fail(ScanCancelled());
    _closeLink();
}

std::chrono::milliseconds DriveScanner::answerWindow(int baudRate,
                                                     std::chrono::milliseconds replyDelay) {
    const double wireMs =
        2.0 * ZarnUartCodec::frameSize * kBitsPerByte * 1000.0 / double(qMax(1, baudRate));
    return std::chrono::milliseconds(qint64(std::ceil(wireTimeFactor * wireMs))) + replyDelay;
}

QString DriveScanner::textOf(quint32 raw) {
    QString text;
    bool printable = true;
    for (int shift = 0; shift < 32; shift += 8) {
        const int byte = int((raw >> shift) & 0xFF);
        if (byte == 0)
            break;
        if (byte < 0x20 || byte > 0x7E)
            printable = false;
        text.append(QChar(byte));
    }
    if (printable && !text.isEmpty())
        return text;
    return QStringLiteral("0x") + QStringLiteral("%1").arg(raw, 8, 16, QLatin1Char('0')).toUpper();
}

QCoro::Task<QList<FoundDrive>> DriveScanner::scan(Request request) {
    if (m_running)
        throw StateError(QStringLiteral("A search is already running"));
    if (request.firstId < 0 || request.lastId > 255 || request.firstId > request.lastId)
        throw InvalidArgumentError(QStringLiteral("Drive IDs must lie in 0-255, first to last: "
                                                  "%1-%2")
                                       .arg(request.firstId)
                                       .arg(request.lastId));
    const QList<int> bauds = request.baudRates.isEmpty() ? driveBaudRates() : request.baudRates;
    for (const int baud : bauds) {
        if (baud <= 0)
            throw InvalidArgumentError(QStringLiteral("baudRate"), baud);
    }

    m_running = true;
    m_cancelled = false;
    const std::shared_ptr<bool> alive = m_alive;
    QList<FoundDrive> found;
    const int total = int(bauds.size()) * (request.lastId - request.firstId + 1);
    int done = 0;
    emit progress(done, total, bauds.first());
    std::exception_ptr failure;
    try {
        for (const int baud : bauds) {
            co_await _scanBaud(request.portName, baud, request.firstId, request.lastId,
                               request.replyDelay, &found, &done, total);
            if (m_cancelled)
                break;
        }
    } catch (const ScanCancelled&) {
        // What was found so far stands; a scanner that went away has nobody
        // left to tell.
        if (!*alive)
            co_return found;
    } catch (...) {
        failure = std::current_exception();
        if (!*alive)
            std::rethrow_exception(failure);
    }
    _closeLink();
    m_running = false;
    if (failure)
        std::rethrow_exception(failure);
    co_return found;
}

void DriveScanner::cancel() {
    if (!m_running)
        return;
    m_cancelled = true;
    if (m_answer)
        m_answer->fail(ScanCancelled());
}

QCoro::Task<void> DriveScanner::_scanBaud(QString portName, int baudRate, int firstId, int lastId,
                                          std::chrono::milliseconds replyDelay,
                                          QList<FoundDrive>* found, int* done, int total) {
    _closeLink();
    m_link = m_linkFactory ? m_linkFactory() : std::make_unique<ZarnSerialTransport>();
    m_link->open(portName, baudRate);
    m_pending.clear();
    m_lineFailure = nullptr;
    m_asked.clear();
    m_known.clear();
    m_late.clear();
    connect(m_link.get(), &SerialLink::incoming, this, &DriveScanner::_receive);
    connect(m_link.get(), &SerialLink::incomingFailed, this, &DriveScanner::_receiveFailed);
    m_link->listen();
    m_window = answerWindow(baudRate, replyDelay);
    const std::shared_ptr<bool> alive = m_alive;

    for (int id = firstId; id <= lastId; ++id) {
        m_asked.insert(id);
        const std::optional<UartResponse> probe =
            co_await _ask(id, kProbeIndex, kProbeSubIndex, m_window);
        ++*done;
        emit progress(*done, total, baudRate);

        QList<Answer> answered = std::exchange(m_late, {});
        if (probe)
            answered.prepend({id, *probe});
        for (const Answer& answer : std::as_const(answered)) {
            if (m_known.contains(answer.node))
                continue;
            m_known.insert(answer.node);
            FoundDrive drive;
            drive.id = answer.node;
            drive.baudRate = baudRate;
            if (answer.response.command() == ZarnUartCodec::abortCommand)
                drive.abortCode = answer.response.value();
            else
                drive.deviceType = answer.response.value();
            // A drive that answered is listed even when the search is
            // cancelled while it is being asked what it is.
            std::exception_ptr stop;
            try {
                co_await _identify(answer.node, &drive);
            } catch (...) {
                stop = std::current_exception();
            }
            if (!*alive)
                throw ScanCancelled();
            found->append(drive);
            emit this->found(drive);
            if (stop)
                std::rethrow_exception(stop);
        }
    }
    _closeLink();
}

QCoro::Task<void> DriveScanner::_identify(int node, FoundDrive* drive) {
    // A drive that has answered is known to be there: a slow answer about
    // what it is costs only that drive's time, so it gets a little more.
    const std::chrono::milliseconds patience = identifyWindowFactor * m_window;
    if (m_access.canRead(DriveParameter::makeKey(kIdentityIndex, kProductCodeSubIndex))) {
        const std::optional<UartResponse> answer =
            co_await _ask(node, kIdentityIndex, kProductCodeSubIndex, patience);
        drive->productCode = readData(answer);
    }
    if (m_access.canRead(DriveParameter::makeKey(kIdentityIndex, kRevisionSubIndex))) {
        const std::optional<UartResponse> answer =
            co_await _ask(node, kIdentityIndex, kRevisionSubIndex, patience);
        drive->revision = readData(answer);
    }
    if (m_access.canRead(DriveParameter::makeKey(kDeviceNameIndex, 0))) {
        const std::optional<UartResponse> answer =
            co_await _ask(node, kDeviceNameIndex, 0, patience);
        if (const std::optional<quint32> raw = readData(answer))
            drive->deviceName = textOf(*raw);
    }
    if (m_access.canRead(DriveParameter::makeKey(kSoftwareVersionIndex, 0))) {
        const std::optional<UartResponse> answer =
            co_await _ask(node, kSoftwareVersionIndex, 0, patience);
        if (const std::optional<quint32> raw = readData(answer))
            drive->softwareVersion = textOf(*raw);
    }
}

QCoro::Task<std::optional<UartResponse>> DriveScanner::_ask(int node, int index, int subIndex,
                                                            std::chrono::milliseconds window) {
    if (m_cancelled)
        throw ScanCancelled();
    if (m_lineFailure)
        std::rethrow_exception(m_lineFailure);
    m_expectedNode = node;
    m_expectedIndex = index;
    m_expectedSubIndex = subIndex;
    Completion<UartResponse> answer;
    m_answer = answer;
    const std::shared_ptr<bool> alive = m_alive;

    std::optional<UartResponse> response;
    std::exception_ptr failure;
    try {
        m_link->write(ZarnUartCodec::read(index, node, subIndex));
        response = co_await answer.wait(window, QStringLiteral("No answer"));
    } catch (const TimeoutError&) {
        // Nobody at this ID, or not at this speed.
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        throw ScanCancelled();
    m_answer.reset();
    if (failure)
        std::rethrow_exception(failure);
    co_return response;
}

void DriveScanner::_receive(const QByteArray& block) {
    m_pending += block;
    // Frames from any node: an answer that comes after its ID's window is
    // still a drive that is there. A window that is no answer frame is let
    // go one byte at a time, so noise never hides the frame that follows.
    while (m_pending.size() >= ZarnUartCodec::frameSize) {
        const QByteArray window = m_pending.first(ZarnUartCodec::frameSize);
        if (!isFrameOfAnswer(window)) {
            m_pending.remove(0, 1);
            continue;
        }
        m_pending.remove(0, ZarnUartCodec::frameSize);
        const int node = quint8(window.at(0));
        const UartResponse response = ZarnUartCodec::decode(window, node);
        if (m_answer && !m_answer->isDone() && node == m_expectedNode &&
            response.index() == m_expectedIndex && response.subIndex() == m_expectedSubIndex) {
            m_answer->complete(response);
            continue;
        }
        const bool lateProbe = response.index() == kProbeIndex &&
                               response.subIndex() == kProbeSubIndex && m_asked.contains(node) &&
                               !m_known.contains(node);
        if (lateProbe && std::none_of(m_late.cbegin(), m_late.cend(),
                                      [node](const Answer& a) { return a.node == node; }))
            m_late.append({node, response});
    }
}

void DriveScanner::_receiveFailed(int code, const QString& message) {
    m_lineFailure = std::make_exception_ptr(SerialError(code, message));
    if (m_answer)
        m_answer->fail(m_lineFailure);
}

void DriveScanner::_closeLink() {
    if (!m_link)
        return;
    disconnect(m_link.get(), nullptr, this, nullptr);
    m_link->cancelListening();
    m_link->close();
    m_link.reset();
}
