// Request/response rate of the drive link: N reads of a 32-bit object through
// ZarnUartClient and the real libserialport over a pseudo-terminal, against
// the same rate of a bare loop of write()/read() calls on the same pty. In
// both, an emulated drive answers at once from its own thread on the pty's
// far end. Prints both rates and their ratio.
//
// Needs root and /dev/ttyS0 (the pty is mounted over it, see
// tests/support/pty_port.h):  make bench && ./build/bench/bench_link_roundtrip [N]

#include "services/uart_client.h"
#include "support/pty_port.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr int statusIndex = 0x6064; // actual position, 32-bit

// Seconds for n bare exchanges: write a request, read until the 10-byte
// answer is complete.
double bareLoop(int fd, int n) {
    const QByteArray request = ZarnUartCodec::read(statusIndex, 1, 0);
    char answer[ZarnUartCodec::frameSize];
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < n; ++i) {
        if (::write(fd, request.constData(), size_t(request.size())) != request.size()) {
            std::perror("write");
            std::exit(1);
        }
        for (int got = 0; got < ZarnUartCodec::frameSize;) {
            const ssize_t r = ::read(fd, answer + got, size_t(ZarnUartCodec::frameSize - got));
            if (r <= 0) {
                std::perror("read");
                std::exit(1);
            }
            got += int(r);
        }
    }
    return double(clock.nsecsElapsed()) / 1e9;
}

// Seconds for n reads through the client, one after another.
double clientLoop(ZarnUartClient& client, const DriveParameter& parameter, int n) {
    QEventLoop loop;
    double seconds = 0;
    bool failed = false;
    auto run = [&]() -> QCoro::Task<> {
        QElapsedTimer clock;
        clock.start();
        try {
            for (int i = 0; i < n; ++i)
                co_await client.read(parameter);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "read failed: %s\n", qPrintable(errorText(e)));
            failed = true;
        }
        seconds = double(clock.nsecsElapsed()) / 1e9;
        loop.quit();
    };
    QCoro::Task<> task = run();
    loop.exec();
    if (failed)
        std::exit(1);
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    PtyPort::preloadShim(argv);
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
    if (const QString reason = PtyPort::unavailableReason(); !reason.isEmpty()) {
        std::fprintf(stderr, "cannot run: %s\n", qPrintable(reason));
        return 2;
    }

    PtyPort pty;
    PtyDrivePeer peer(pty.master());
    peer.withDrive([](DriveEmulator& drive) { drive.setObject(statusIndex, 0, 32, 123456); });

    const DriveParameter position(statusIndex, 0, 32, QStringLiteral("Position actual value"),
                                  QString(), QStringLiteral("Integer32"), QStringLiteral("R"),
                                  QString(), QString(), QString());
    ObjectAccess access(
        [&position](const QString& key) -> std::optional<DriveParameter> {
            if (key == position.key())
                return position;
            return std::nullopt;
        },
        [] { return QStringLiteral("servo"); }, {});

    // The bare loop uses the pty before the library opens it, so that no
    // reader thread competes for the answers.
    bareLoop(pty.slave(), n / 10);
    const double bare = bareLoop(pty.slave(), n);

    ZarnUartClient client(access, 1);
    bool opened = true;
    auto open = [&]() -> QCoro::Task<> {
        try {
            co_await client.open(pty.portName(), 115200);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "open failed: %s\n", qPrintable(errorText(e)));
            opened = false;
        }
    };
    QCoro::Task<> opening = open();
    if (!opened)
        return 1;
    clientLoop(client, position, n / 10);
    const double viaClient = clientLoop(client, position, n);

    const double bareRate = n / bare;
    const double clientRate = n / viaClient;
    std::printf("requests:            %d\n", n);
    std::printf("bare write/read:     %.0f requests/s\n", bareRate);
    std::printf("ZarnUartClient:      %.0f requests/s\n", clientRate);
    std::printf("client / bare:       %.1f %% (target >= 50 %%)\n", 100.0 * clientRate / bareRate);
    return 0;
}
