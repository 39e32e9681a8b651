#pragma once

#include "firmware/firmware_updater.h"

#include <QByteArray>
#include <QList>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>

class BootloaderEmulator;

// An in-process line for firmware transfers. What the updater writes goes to
// the emulator (when one is attached); the emulator's answers come back as
// received blocks from the event loop, like a port's reader would deliver
// them. A line the emulator closes ends the received stream.
class FakeFirmwareTransport : public FirmwareTransport {
public:
    explicit FakeFirmwareTransport(BootloaderEmulator* emulator = nullptr);
    ~FakeFirmwareTransport() override;

    std::unique_ptr<FirmwareSubscription> incoming(FirmwareListener listener) override;
    QCoro::Task<void> write(QByteArray bytes) override;

    // Every write, in order.
    const QList<QByteArray>& writes() const { return m_writes; }
    // How many times `bytes` was written as one block.
    int timesWritten(const QByteArray& bytes) const { return int(m_writes.count(bytes)); }
    bool listening() const;

    // Called after each write has been handed to the emulator.
    std::function<void(const QByteArray&)> afterWrite;
    // Every later write raises this.
    void failWrites(std::exception_ptr error) { m_writeError = std::move(error); }

    // Deliver from the event loop, after anything already queued.
    void deliver(const QByteArray& bytes);
    void failIncoming(std::exception_ptr error);
    void endIncoming();

private:
    struct Listening;
    void _post(std::function<void(FirmwareListener&)> event);

    BootloaderEmulator* m_emulator;
    // An answer waiting for a quiet line, and the time it waits for.
    QByteArray m_held;
    std::chrono::milliseconds m_quietTime{0};
    QTimer m_quiet;
    QList<QByteArray> m_writes;
    std::exception_ptr m_writeError;
    std::shared_ptr<Listening> m_listening;
};
