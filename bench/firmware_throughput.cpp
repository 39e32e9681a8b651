// Payload rate of a firmware transfer's data phase through ZarnFirmwareUpdater,
// SerialFirmwareTransport and the real libserialport over a pseudo-terminal,
// against the rate the protocol allows on a 115200-baud line. The emulated
// bootloader on the pty's far end models that line: it answers a packet only
// once the packet and the answer would have crossed it at 10 bits a byte. The
// limit is 1024 payload bytes per 1029-byte packet plus its 1-byte answer.
//
// Needs root and /dev/ttyS0 (the pty is mounted over it, see
// tests/support/pty_port.h):
//   make bench && ./build/bench/bench_firmware_throughput [KiB, default 1024]

#include "firmware/serial_firmware_transport.h"
#include "support/bootloader_emulator.h"
#include "support/bootloader_line.h"
#include "support/pty_port.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int baudRate = 115200;

} // namespace

int main(int argc, char** argv) {
    PtyPort::preloadShim(argv);
    QCoreApplication app(argc, argv);
    const qsizetype size = qsizetype(argc > 1 ? std::atoi(argv[1]) : 1024) * 1024;
    if (const QString reason = PtyPort::unavailableReason(); !reason.isEmpty()) {
        std::fprintf(stderr, "cannot run: %s\n", qPrintable(reason));
        return 2;
    }
    if (size <= 0) {
        std::fprintf(stderr, "usage: %s [KiB]\n", argv[0]);
        return 2;
    }

    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + i / 1021) & 0xFF);

    PtyPort pty;
    BootloaderEmulator emulator(ZarnFirmwareUpdater::bootloaderEntryCommand);
    BootloaderLine line(emulator, pty.master(), baudRate);
    line.start();

    SerialFirmwareTransport transport;
    QElapsedTimer clock;
    qint64 dataStart = -1;
    qint64 dataEnd = -1;
    ZarnFirmwareUpdater updater(
        [&](const FirmwareProgress& progress) {
            if (progress.state() != FirmwareUpdateState::transferring)
                return;
            if (progress.bytesSent() == 0 && dataStart < 0)
                dataStart = clock.nsecsElapsed();
            if (progress.bytesSent() == progress.bytesTotal())
                dataEnd = clock.nsecsElapsed();
        },
        transport);

    QEventLoop loop;
    bool done = false;
    QString failure;
    auto run = [&]() -> QCoro::Task<> {
        try {
            transport.open(pty.portName(), baudRate);
            clock.start();
            co_await updater.flash(FirmwareImage(bytes, QStringLiteral("bench.bin")));
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
        done = true;
        loop.quit();
    };
    QCoro::Task<> task = run();
    if (!done)
        loop.exec();
    const double total = double(clock.nsecsElapsed()) / 1e9;
    transport.close();
    line.stop();
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "transfer failed: %s\n", qPrintable(failure));
        return 1;
    }
    if (emulator.file() != bytes) {
        std::fprintf(stderr, "the bootloader received a different file\n");
        return 1;
    }

    const double dataSeconds = double(dataEnd - dataStart) / 1e9;
    const double achieved = double(size) / dataSeconds;
    const double limit = baudRate / 10.0 * 1024.0 / (1029.0 + 1.0);
    std::printf("image:                 %lld bytes in %lld packets of 1029 bytes\n",
                static_cast<long long>(size), static_cast<long long>((size + 1023) / 1024));
    std::printf("whole transfer:        %.2f s\n", total);
    std::printf("data phase:            %.2f s\n", dataSeconds);
    std::printf("payload rate:          %.0f bytes/s\n", achieved);
    std::printf("protocol line limit:   %.0f bytes/s at %d baud\n", limit, baudRate);
    std::printf("rate / limit:          %.1f %% (target >= 90 %%)\n", 100.0 * achieved / limit);
    return 0;
}
