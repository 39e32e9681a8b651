/*
 * Hands each written block to a bootloader emulator and brings answers, errors and the end of the
 * stream back to the listener through the event loop. The transport holds one listener record at a
 * time; the subscription and pending events point to it only weakly. An event checks the record's
 * flag when it runs, so a listener that was cancelled or replaced hears nothing more.
 */
#include "support/fake_firmware_transport.h"

#include "support/bootloader_emulator.h"

#include <QCoreApplication>
#include <QTimer>

struct FakeFirmwareTransport::Listening {
    FirmwareListener listener;
    // Once false it stays false: a new listener gets a new record, so events meant for the old one
    // cannot reach it.
    bool active = true;
};

namespace {

class FakeSubscription : public FirmwareSubscription {
public:
    explicit FakeSubscription(std::weak_ptr<bool> active) : m_active(std::move(active)) {}
    ~FakeSubscription() override { stop(); }
    QCoro::Task<void> cancel() override {
        stop();
        co_return;
    }

private:
    void stop() {
        if (auto active = m_active.lock())
            *active = false;
    }
    std::weak_ptr<bool> m_active;
};

} // namespace

FakeFirmwareTransport::FakeFirmwareTransport(BootloaderEmulator* emulator) : m_emulator(emulator) {
    m_quiet.setSingleShot(true);
    // m_held is emptied as it is sent, because write() takes leftover bytes as a sign that an
    // answer is still waiting.
    QObject::connect(&m_quiet, &QTimer::timeout, [this] { deliver(std::exchange(m_held, {})); });
}

FakeFirmwareTransport::~FakeFirmwareTransport() {
    if (m_listening)
        m_listening->active = false;
}

bool FakeFirmwareTransport::listening() const {
    return m_listening && m_listening->active;
}

std::unique_ptr<FirmwareSubscription> FakeFirmwareTransport::incoming(FirmwareListener listener) {
    if (m_listening)
        m_listening->active = false;
    m_listening = std::make_shared<Listening>(Listening{std::move(listener)});
    // The subscription switches the flag through an alias of the listening
    // record, so that it stays harmless after the transport is gone.
    return std::make_unique<FakeSubscription>(
        std::shared_ptr<bool>(m_listening, &m_listening->active));
}

QCoro::Task<void> FakeFirmwareTransport::write(QByteArray bytes) {
    if (m_writeError)
        std::rethrow_exception(m_writeError);
    m_writes.append(bytes);
    if (m_emulator && !m_emulator->lineClosed()) {
        const QByteArray answer = m_emulator->receive(bytes);
        const std::chrono::milliseconds delay = m_emulator->takeAnswerDelay();
        const std::chrono::milliseconds quiet = m_emulator->takeQuietWait();
        // Example: answer A asks for 50 ms of quiet, and 30 ms later a write brings B with no wait
        // of its own. B joins A, the timer restarts, and both go out as one block 80 ms after the
        // first write.
        if (quiet.count() > 0 || !m_held.isEmpty()) {
            // Held until the line has been quiet that long; this write
            // starts the time anew.
            if (quiet.count() > 0)
                m_quietTime = quiet;
            m_held += answer;
            if (!m_held.isEmpty())
                m_quiet.start(m_quietTime);
        } else if (!answer.isEmpty() && delay.count() > 0) {
            // Held back like a slow receiver's answer; harmless if the
            // transport is gone by then.
            std::weak_ptr<Listening> target = m_listening;
            QTimer::singleShot(delay, QCoreApplication::instance(), [target, answer] {
                if (auto listening = target.lock(); listening && listening->active)
                    listening->listener.received(answer);
            });
        } else if (!answer.isEmpty())
            deliver(answer);
        // An answer delivered just above is already queued, so the listener gets it before the
        // end.
        if (m_emulator->lineClosed())
            endIncoming();
    }
    if (afterWrite)
        afterWrite(bytes);
    co_return;
}

void FakeFirmwareTransport::_post(std::function<void(FirmwareListener&)> event) {
    // The target is fixed here, not when the event runs; without a listener the pointer is empty
    // and the event is dropped.
    std::weak_ptr<Listening> target = m_listening;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [target, event = std::move(event)] {
            if (auto listening = target.lock(); listening && listening->active)
                event(listening->listener);
        },
        Qt::QueuedConnection);
}

void FakeFirmwareTransport::deliver(const QByteArray& bytes) {
    _post([bytes](FirmwareListener& listener) { listener.received(bytes); });
}

void FakeFirmwareTransport::failIncoming(std::exception_ptr error) {
    _post([error](FirmwareListener& listener) { listener.failed(error); });
}

void FakeFirmwareTransport::endIncoming() {
    _post([](FirmwareListener& listener) { listener.ended(); });
}
