#include "firmware/serial_firmware_transport.h"

#include <QPointer>

namespace {

// Delivery to one listener lasts as long as its context object: dropping the
// context disconnects every signal at once.
class SerialSubscription : public FirmwareSubscription {
public:
    SerialSubscription(SerialLink* serial, std::unique_ptr<QObject> context)
        : m_serial(serial), m_context(std::move(context)) {}
    ~SerialSubscription() override { stop(); }

    QCoro::Task<void> cancel() override {
        stop();
        co_return;
    }

private:
    void stop() {
        if (!m_context)
            return;
        m_context.reset();
        if (m_serial)
            m_serial->cancelListening();
    }

    QPointer<SerialLink> m_serial;
    std::unique_ptr<QObject> m_context;
};

} // namespace

SerialFirmwareTransport::SerialFirmwareTransport(std::unique_ptr<SerialLink> serial)
    : m_serial(std::move(serial)) {}

SerialFirmwareTransport::~SerialFirmwareTransport() = default;

std::unique_ptr<FirmwareSubscription> SerialFirmwareTransport::incoming(FirmwareListener listener) {
    auto context = std::make_unique<QObject>();
    auto shared = std::make_shared<FirmwareListener>(std::move(listener));
    SerialLink* serial = m_serial.get();
    QObject::connect(serial, &SerialLink::incoming, context.get(),
                     [shared](const QByteArray& block) { shared->received(block); });
    QObject::connect(serial, &SerialLink::incomingFailed, context.get(),
                     [shared](int code, const QString& message) {
                         shared->failed(std::make_exception_ptr(SerialError(code, message)));
                     });
    QObject::connect(serial, &SerialLink::incomingDone, context.get(),
                     [shared] { shared->ended(); });
    serial->listen();
    return std::make_unique<SerialSubscription>(serial, std::move(context));
}

QCoro::Task<void> SerialFirmwareTransport::write(QByteArray bytes) {
    // The port's write blocks this thread until the bytes are handed over
    // (at most a second), as every write on the drive link does.
    m_serial->write(bytes);
    co_return;
}
