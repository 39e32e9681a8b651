#pragma once

#include "firmware/firmware_updater.h"
#include "link/serial_transport.h"

#include <QString>

#include <memory>

// The firmware transfer's line: its own serial port, opened and closed by
// whoever runs the transfer, its received stream and writes handed to the
// updater.
class SerialFirmwareTransport : public FirmwareTransport {
public:
    explicit SerialFirmwareTransport(
        std::unique_ptr<SerialLink> serial = std::make_unique<ZarnSerialTransport>());
    ~SerialFirmwareTransport() override;

    void open(const QString& portName, int baudRate) {
        m_serial->open(portName, baudRate);
        m_portName = portName;
    }
    void close() { m_serial->close(); }

    std::unique_ptr<FirmwareSubscription> incoming(FirmwareListener listener) override;
    QCoro::Task<void> write(QByteArray bytes) override;

private:
    std::unique_ptr<SerialLink> m_serial;
    // Named when the line is lost under a transfer.
    QString m_portName;
};
