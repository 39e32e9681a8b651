// A firmware transfer against a bootloader that answers with whatever the
// input says. Input: a flags byte, the write after which to cancel or fail,
// the image size (two bytes, little-endian), then the replies: each a length
// byte and that many bytes, handed back after one write each, in order.
//
// Whatever the replies, the transfer ends (no hang) with success or one of
// our errors, in the matching final state; it never writes after a cancel or
// a failed write; and a success has had the answers it needs, and has sent
// every block in order, the end header and the restart command.
#include "firmware/firmware_updater.h"
#include "fuzz_event_loop.h"

#include <QList>
#include <QMetaObject>

#include <memory>

namespace {

using namespace std::chrono_literals;

enum Flags : quint8 {
    endWhenRepliesRunOut = 0x01, // else the line falls silent and the waits time out
    cancelAtWrite = 0x02,        // from inside the write, while the transfer writes
    cancelAfterWrite = 0x04,     // from the event loop, while it most likely waits
    failAtWrite = 0x08,          // that write fails, as a short write does
    receiveError = 0x10,         // the replies end with a receive error instead
};

// Delivers one reply per write from the event loop, as the serial reader
// would; a listener that was cancelled hears nothing more.
class ScriptedLine : public FirmwareTransport {
public:
    std::function<void(int writeNumber)> onWrite;
    QList<QByteArray> replies;
    bool endWhenDone = false;
    bool failWhenDone = false;
    int failingWrite = -1;
    QList<QByteArray> writes;
    // Every reply handed to the event loop, in order.
    QByteArray sent;

    std::unique_ptr<FirmwareSubscription> incoming(FirmwareListener listener) override {
        m_listener = std::make_shared<Listening>(Listening{std::move(listener), true});
        return std::make_unique<Subscription>(m_listener);
    }

    QCoro::Task<void> write(QByteArray bytes) override {
        const int number = int(writes.size());
        writes.append(bytes);
        if (number == failingWrite)
            throw StateError(QStringLiteral("Incomplete serial write"));
        if (m_next < replies.size()) {
            const QByteArray reply = replies[m_next++];
            sent += reply;
            post([reply](FirmwareListener& listener) { listener.received(reply); });
        } else if (!m_ended && (endWhenDone || failWhenDone)) {
            m_ended = true;
            if (failWhenDone)
                post([](FirmwareListener& listener) {
                    listener.failed(
                        std::make_exception_ptr(SerialError(-2, QStringLiteral("line noise"))));
                });
            else
                post([](FirmwareListener& listener) { listener.ended(); });
        }
        if (onWrite)
            onWrite(number);
        co_return;
    }

    bool listening() const { return m_listener && m_listener->active; }

private:
    struct Listening {
        FirmwareListener listener;
        bool active;
    };
    class Subscription : public FirmwareSubscription {
    public:
        explicit Subscription(std::shared_ptr<Listening> listening)
            : m_listening(std::move(listening)) {}
        QCoro::Task<void> cancel() override {
            m_listening->active = false;
            co_return;
        }

    private:
        std::shared_ptr<Listening> m_listening;
    };

    void post(std::function<void(FirmwareListener&)> event) {
        std::weak_ptr<Listening> target = m_listener;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, event = std::move(event)] {
                if (auto listening = target.lock(); listening && listening->active)
                    event(listening->listener);
            },
            Qt::QueuedConnection);
    }

    std::shared_ptr<Listening> m_listener;
    qsizetype m_next = 0;
    bool m_ended = false;
};

QCoro::Task<void> noPause(std::chrono::milliseconds) {
    co_return;
}

// Every data packet of the image, in block order.
QList<QByteArray> dataPackets(const FirmwareImage& image) {
    QList<QByteArray> packets;
    const QByteArray& bytes = image.bytes();
    int block = 1;
    for (qsizetype offset = 0; offset < bytes.size(); offset += 1024, ++block)
        packets.append(ZarnFirmwareCodec::data(
            QByteArrayView(bytes).sliced(offset, std::min<qsizetype>(1024, bytes.size() - offset)),
            block));
    return packets;
}

// Received bytes are examined once each, in order, and never flushed, so a
// transfer can only succeed if the answers it needs stand in that order
// somewhere in what the bootloader sent: "C" for the entry, 0x06 and "C" for
// the header, 0x06 or "C" for each block, 0x06 and "C" for the end of file.
bool answeredInOrder(const QByteArray& received, qsizetype blocks) {
    const QByteArray acknowledge(1, ZarnFirmwareCodec::acknowledge);
    const QByteArray ready(1, ZarnFirmwareCodec::ready);
    QList<QByteArray> answers = {ready, acknowledge, ready};
    for (qsizetype i = 0; i < blocks; ++i)
        answers.append(acknowledge + ready);
    answers += {acknowledge, ready};
    qsizetype at = 0;
    for (const QByteArray& any : std::as_const(answers)) {
        while (at < received.size() && !any.contains(received.at(at)))
            ++at;
        if (at == received.size())
            return false;
        ++at;
    }
    return true;
}

void checkSuccess(const ScriptedLine& line, const FirmwareImage& image,
                  const QList<FirmwareProgress>& progress) {
    fuzzCheck(answeredInOrder(line.sent, dataPackets(image).size()),
              "succeeded without the answers it needs");
    const QList<QByteArray>& writes = line.writes;
    fuzzCheck(writes.size() >= 5, "too few writes for a success");
    const QList<QByteArray> tail = writes.mid(writes.size() - 5);
    fuzzCheck(tail == QList<QByteArray>{ZarnFirmwareCodec::endHeader(), "1", "2", "3", "\r"},
              "a success ends with the end header and the restart command");
    // The data packets that were written (everything longer than a byte but
    // the two header packets), repeats of a refused one folded.
    const QByteArray header = ZarnFirmwareCodec::header(image);
    QList<QByteArray> sent;
    for (const QByteArray& write : writes) {
        if (write.size() > 1 && write != header && write != ZarnFirmwareCodec::endHeader() &&
            (sent.isEmpty() || sent.last() != write))
            sent.append(write);
    }
    fuzzCheck(sent == dataPackets(image), "every block, in order");
    fuzzCheck(progress.last() == FirmwareProgress(FirmwareUpdateState::transferredUnverified,
                                                  image.size(), image.size()),
              "final progress");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzStartApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    const quint8 flags = data[0];
    const int atWrite = data[1];
    const qsizetype imageSize = 1 + (data[2] | data[3] << 8) % 2200;

    ScriptedLine line;
    line.endWhenDone = flags & endWhenRepliesRunOut;
    line.failWhenDone = flags & receiveError;
    if (flags & failAtWrite)
        line.failingWrite = atWrite;
    line.replies = fuzzChunks(data, size, 4);

    const FirmwareImage image(QByteArray(imageSize, '\x5A'), QStringLiteral("drive.bin"));
    QList<FirmwareProgress> progress;
    ZarnFirmwareUpdater updater([&progress](const FirmwareProgress& p) { progress.append(p); },
                                line);
    updater.setResponseTimeout(1ms);
    updater.setReadyTimeout(1ms);
    // The end of the file is awaited and repeated for seconds on a real line;
    // here every wait is as short as the others, or the run takes real time.
    updater.setEndOfFileAnswerWait(1ms);
    updater.setEndOfFileRetryTime(20ms);
    updater.setClosingRequestWait(1ms);
    updater.setDelay(noPause);

    std::optional<qsizetype> writesAtCancel;
    const auto cancel = [&] {
        if (updater.running() && !writesAtCancel)
            writesAtCancel = line.writes.size();
        updater.cancel();
    };
    line.onWrite = [&](int number) {
        if (number != atWrite)
            return;
        if (flags & cancelAtWrite)
            cancel();
        if (flags & cancelAfterWrite)
            QMetaObject::invokeMethod(QCoreApplication::instance(), cancel, Qt::QueuedConnection);
    };

    const FuzzOutcome<FirmwareUpdateState> outcome = fuzzRun(updater.flash(image));

    fuzzCheck(!updater.running(), "still running after the end");
    fuzzCheck(!line.listening(), "still listening after the end");
    fuzzCheck(!progress.isEmpty() && progress.last().state() == updater.state(),
              "last report is the final state");
    qint64 sentBefore = 0;
    for (const FirmwareProgress& report : std::as_const(progress)) {
        fuzzCheck(report.bytesTotal() == image.size(), "total in reports");
        fuzzCheck(report.bytesSent() >= sentBefore && report.bytesSent() <= image.size(),
                  "bytes sent never go back");
        sentBefore = report.bytesSent();
    }
    if (writesAtCancel)
        fuzzCheck(line.writes.size() == *writesAtCancel, "written after a cancel");

    if (outcome.value) {
        fuzzCheck(*outcome.value == FirmwareUpdateState::transferredUnverified, "success state");
        fuzzCheck(updater.state() == FirmwareUpdateState::transferredUnverified,
                  "state after success");
        fuzzCheck(line.failingWrite < 0 || line.failingWrite >= line.writes.size(),
                  "a failed write went unnoticed");
        checkSuccess(line, image, progress);
        return 0;
    }
    try {
        std::rethrow_exception(outcome.error);
    } catch (const FirmwareUpdateCancelled&) {
        fuzzCheck(updater.state() == FirmwareUpdateState::cancelled, "state after cancel");
        fuzzCheck(writesAtCancel.has_value(), "cancelled without a cancel");
    } catch (const MolvaneError&) {
        fuzzCheck(updater.state() == FirmwareUpdateState::failed, "state after failure");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "foreign error: %s\n", error.what());
        std::abort();
    }
    if (line.failingWrite >= 0 && line.failingWrite < line.writes.size())
        fuzzCheck(line.writes.size() == line.failingWrite + 1, "written after a failed write");
    return 0;
}
