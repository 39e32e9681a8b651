#include "firmware/firmware_updater.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

QString firmwareUpdateStateName(FirmwareUpdateState state) {
    switch (state) {
    case FirmwareUpdateState::idle:
        return QStringLiteral("idle");
    case FirmwareUpdateState::enteringBootloader:
        return QStringLiteral("enteringBootloader");
    case FirmwareUpdateState::sendingHeader:
        return QStringLiteral("sendingHeader");
    case FirmwareUpdateState::transferring:
        return QStringLiteral("transferring");
    case FirmwareUpdateState::endingTransfer:
        return QStringLiteral("endingTransfer");
    case FirmwareUpdateState::rebooting:
        return QStringLiteral("rebooting");
    case FirmwareUpdateState::transferredUnverified:
        return QStringLiteral("transferredUnverified");
    case FirmwareUpdateState::cancelled:
        return QStringLiteral("cancelled");
    case FirmwareUpdateState::failed:
        return QStringLiteral("failed");
    }
    return QString();
}

// ---- FirmwareInbox ---------------------------------------------------------

void FirmwareInbox::add(const QByteArray& bytes) {
    m_received.insert(m_received.end(), bytes.begin(), bytes.end());
    _wake();
}

void FirmwareInbox::fail(std::exception_ptr error) {
    if (!m_error)
        m_error = std::move(error);
    _wake();
}

void FirmwareInbox::_wake() {
    if (m_waiter && !m_waiter->isDone())
        m_waiter->complete();
}

QCoro::Task<quint8> FirmwareInbox::next(std::chrono::milliseconds timeout, QString timeoutMessage) {
    if (m_error)
        std::rethrow_exception(m_error);
    const auto deadline = Clock::now() + timeout;
    // An empty block wakes the waiter without giving it a byte; it then
    // waits out the rest of its time.
    while (m_received.empty()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms)
            throw TimeoutError(timeoutMessage);
        Completion<void> mine;
        m_waiter = &mine;
        bool timedOut = false;
        try {
            co_await mine.wait(left, timeoutMessage);
        } catch (const TimeoutError&) {
            timedOut = true;
        }
        if (m_waiter == &mine)
            m_waiter = nullptr;
        if (m_error)
            std::rethrow_exception(m_error);
        if (timedOut)
            throw TimeoutError(timeoutMessage);
    }
    const quint8 byte = m_received.front();
    m_received.pop_front();
    co_return byte;
}

// ---- ZarnFirmwareUpdater ---------------------------------------------------

namespace {

constexpr qsizetype blockSize = ZarnFirmwareCodec::largePayload;
constexpr auto pacing = 20ms;
constexpr auto restartPause = 500ms;

// Kept out of the coroutines: g++ 12 cannot hold a braced list across a suspension.
template <typename... Bytes> QByteArray bytesOf(Bytes... bytes) {
    const char list[] = {bytes...};
    return QByteArray(list, qsizetype(sizeof...(bytes)));
}

} // namespace

ZarnFirmwareUpdater::ZarnFirmwareUpdater(ProgressCallback onProgress, FirmwareTransport& transport)
    : m_transport(transport), m_onProgress(std::move(onProgress)), m_delay(pauseFor) {}

void ZarnFirmwareUpdater::cancel() noexcept {
    if (!m_running)
        return;
    m_cancelled = true;
    if (m_inbox)
        m_inbox->fail(std::make_exception_ptr(FirmwareUpdateCancelled()));
}

void ZarnFirmwareUpdater::_checkCancelled() const {
    if (m_cancelled)
        throw FirmwareUpdateCancelled();
}

void ZarnFirmwareUpdater::_report(FirmwareUpdateState state) {
    m_state = state;
    if (m_onProgress)
        m_onProgress(FirmwareProgress(state, m_bytesSent, m_bytesTotal));
}

QCoro::Task<FirmwareUpdateState> ZarnFirmwareUpdater::flash(FirmwareImage image) {
    if (m_running)
        throw StateError(QStringLiteral("A firmware transfer is already running."));
    m_running = true;
    m_cancelled = false;
    m_bytesSent = 0;
    m_bytesTotal = image.size();

    auto inbox = std::make_shared<FirmwareInbox>();
    m_inbox = inbox;
    std::unique_ptr<FirmwareSubscription> subscription;
    std::exception_ptr failure;
    FirmwareUpdateState result = FirmwareUpdateState::failed;
    try {
        subscription = m_transport.incoming(FirmwareListener{
            [inbox](const QByteArray& bytes) { inbox->add(bytes); },
            [inbox](std::exception_ptr error) { inbox->fail(std::move(error)); },
            [inbox] {
                inbox->fail(std::make_exception_ptr(
                    StateError(QStringLiteral("Serial connection closed."))));
            },
        });
        result = co_await _transfer(image);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        bool cancelled = false;
        try {
            std::rethrow_exception(failure);
        } catch (const FirmwareUpdateCancelled&) {
            cancelled = true;
        } catch (...) {
        }
        _report(cancelled ? FirmwareUpdateState::cancelled : FirmwareUpdateState::failed);
    }
    if (subscription) {
        try {
            co_await subscription->cancel();
        } catch (...) {
            // Nothing is left to deliver to; the transfer's own outcome counts.
        }
    }
    m_inbox.reset();
    m_running = false;
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<FirmwareUpdateState> ZarnFirmwareUpdater::_transfer(const FirmwareImage& image) {
    _report(FirmwareUpdateState::enteringBootloader);
    co_await _enterBootloader();

    _report(FirmwareUpdateState::sendingHeader);
    co_await _header(ZarnFirmwareCodec::header(image));

    const QByteArray& bytes = image.bytes();
    int blockNumber = 1;
    for (qsizetype offset = 0; offset < bytes.size(); offset += blockSize, ++blockNumber) {
        const qsizetype end = std::min(offset + blockSize, bytes.size());
        _report(FirmwareUpdateState::transferring);
        co_await _data(ZarnFirmwareCodec::data(QByteArrayView(bytes).sliced(offset, end - offset),
                                               blockNumber));
        m_bytesSent = end;
        _report(FirmwareUpdateState::transferring);
    }

    _report(FirmwareUpdateState::endingTransfer);
    co_await _endTransfer();

    _report(FirmwareUpdateState::rebooting);
    co_await m_delay(restartPause);
    co_await _pacedCommand(QByteArray(restartCommand));
    _checkCancelled();

    _report(FirmwareUpdateState::transferredUnverified);
    co_return FirmwareUpdateState::transferredUnverified;
}

QCoro::Task<void> ZarnFirmwareUpdater::_enterBootloader() {
    for (int attempt = 0;; ++attempt) {
        co_await _pacedCommand(QByteArray(bootloaderEntryCommand));
        try {
            co_await _control(bytesOf(ZarnFirmwareCodec::ready), m_readyTimeout);
            co_return;
        } catch (const TimeoutError&) {
            if (attempt == m_retries)
                throw;
        }
    }
}

QCoro::Task<void> ZarnFirmwareUpdater::_endTransfer() {
    // Our bootloader acknowledges the end of the file at once. Standard
    // receivers refuse the first one, or answer only once the line has been
    // quiet for a second, a second that every byte we send starts again: the
    // answer is awaited well beyond that before the end of the file goes out
    // again, and it is sent again at once after a refusal, until the retry
    // time is over.
    const auto giveUp = Clock::now() + m_endOfFileRetryTime;
    for (;;) {
        _checkCancelled();
        co_await m_transport.write(bytesOf(ZarnFirmwareCodec::endOfFile));
        try {
            const quint8 answer = co_await _control(
                bytesOf(ZarnFirmwareCodec::acknowledge, ZarnFirmwareCodec::refuse),
                _answerWait(1, m_endOfFileAnswerWait));
            if (answer == quint8(ZarnFirmwareCodec::acknowledge))
                break;
            if (Clock::now() >= giveUp)
                throw StateError(QStringLiteral("Bootloader refused the end of the transfer."));
        } catch (const TimeoutError&) {
            if (Clock::now() >= giveUp)
                throw;
        }
    }
    // The receiver asks for the next file (or the end of the batch) once it
    // has closed this one, which on a slow medium takes a while; standard
    // senders give it ten seconds.
    co_await _control(bytesOf(ZarnFirmwareCodec::ready), m_closingRequestWait);
    _checkCancelled();
    co_await m_transport.write(ZarnFirmwareCodec::endHeader());
}

std::chrono::milliseconds
ZarnFirmwareUpdater::_answerWait(qsizetype bytes,
                                 std::optional<std::chrono::milliseconds> wait) const {
    const std::chrono::milliseconds base = wait.value_or(m_responseTimeout);
    if (m_baudRate <= 0)
        return base;
    // Ten bits a byte: start, eight data bits, stop.
    const qint64 wire = (qint64(bytes) * 10 * 1000 + m_baudRate - 1) / m_baudRate;
    return base + std::chrono::milliseconds(wire);
}

QCoro::Task<void> ZarnFirmwareUpdater::_pacedCommand(QByteArray bytes) {
    // The drive's console reads the command a character at a time and loses
    // characters that come faster than it polls.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        _checkCancelled();
        co_await m_transport.write(bytes.sliced(i, 1));
        if (i + 1 < bytes.size())
            co_await m_delay(pacing);
    }
}

QCoro::Task<quint8>
ZarnFirmwareUpdater::_control(QByteArray expected,
                              std::optional<std::chrono::milliseconds> timeout) {
    _checkCancelled();
    const auto deadline = Clock::now() + timeout.value_or(m_responseTimeout);
    const QString message =
        QStringLiteral("No bootloader response during %1.").arg(firmwareUpdateStateName(m_state));
    // Hold our own reference: cancel() may run while we wait, but the inbox
    // must stay until this wait has ended.
    const std::shared_ptr<FirmwareInbox> inbox = m_inbox;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms)
            throw TimeoutError(message);
        const quint8 byte = co_await inbox->next(left, message);
        _checkCancelled();
        if (byte == quint8(ZarnFirmwareCodec::abortTransfer))
            throw StateError(QStringLiteral("Bootloader cancelled the transfer."));
        if (expected.contains(char(byte)))
            co_return byte;
        // Anything else (the console's echo of a command, a stray refusal
        // where none is handled) is passed over.
    }
}

QCoro::Task<void> ZarnFirmwareUpdater::_header(QByteArray packet) {
    for (int attempt = 0; attempt <= m_retries; ++attempt) {
        _checkCancelled();
        co_await m_transport.write(packet);
        try {
            const quint8 answer = co_await _control(
                bytesOf(ZarnFirmwareCodec::acknowledge, ZarnFirmwareCodec::refuse),
                _answerWait(packet.size()));
            if (answer == quint8(ZarnFirmwareCodec::acknowledge)) {
                // The bootloader acknowledges the header, then asks for the
                // data with "C" once it has prepared for the file.
                const quint8 then =
                    co_await _control(bytesOf(ZarnFirmwareCodec::ready, ZarnFirmwareCodec::refuse));
                if (then == quint8(ZarnFirmwareCodec::ready))
                    co_return;
            }
        } catch (const TimeoutError&) {
            if (attempt == m_retries)
                throw;
        }
    }
    throw StateError(QStringLiteral("Bootloader rejected the firmware header after retries."));
}

QCoro::Task<void> ZarnFirmwareUpdater::_data(QByteArray packet) {
    for (int attempt = 0; attempt <= m_retries; ++attempt) {
        _checkCancelled();
        co_await m_transport.write(packet);
        try {
            const quint8 answer =
                co_await _control(bytesOf(ZarnFirmwareCodec::acknowledge, ZarnFirmwareCodec::ready,
                                          ZarnFirmwareCodec::refuse),
                                  _answerWait(packet.size()));
            if (answer != quint8(ZarnFirmwareCodec::refuse))
                co_return;
        } catch (const TimeoutError&) {
            if (attempt == m_retries)
                throw;
        }
    }
    throw StateError(QStringLiteral("Bootloader rejected the firmware data block after retries."));
}
