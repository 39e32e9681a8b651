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
    // A receive error, or the end of the stream, in the middle of writing
    // the drive's firmware is the line lost: the user needs the port, and to
    // know that nobody can say what the drive now holds.
    const QString port = m_portName;
    auto lost = [shared, port](int code, const QString& reason) {
        shared->failed(std::make_exception_ptr(SerialError(
            code, QStringLiteral("Lost the line on %1 during the firmware transfer (%2); device "
                                 "state is unverified.")
                      .arg(port, reason))));
    };
    QObject::connect(serial, &SerialLink::incomingFailed, context.get(), lost);
    QObject::connect(serial, &SerialLink::incomingDone, context.get(),
                     [lost] { lost(0, QStringLiteral("the port closed")); });
    serial->listen();
    return std::make_unique<SerialSubscription>(serial, std::move(context));
}

QCoro::Task<void> SerialFirmwareTransport::write(QByteArray bytes) {
    // The port's write blocks this thread until the bytes are handed over
    // (at most a second), as every write on the drive link does.
    m_serial->write(bytes);
    co_return;
}
