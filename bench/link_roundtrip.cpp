// Request/response rate of the drive link: N reads of a 32-bit object through
// ZarnUartClient and the real libserialport over a pseudo-terminal, against
// the same rate of a bare loop of write()/read() calls on the same pty. In
// both, an emulated drive answers at once from its own thread on the pty's
// far end. Prints both rates and their ratio, and also the rate of a bare
// reader thread handing blocks to the event thread: the floor that any design
// with a reader thread pays, so that the client's own cost can be told apart
// from the cost of the thread hop.
//
// Needs root and /dev/ttyS0 (the pty is mounted over it, see
// tests/support/pty_port.h):  make bench && ./build/bench/bench_link_roundtrip [N]

#include "link/uart_client.h"
#include "support/pty_port.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int statusIndex = 0x6064; // actual position, 32-bit

// Seconds for n bare exchanges: write a request, read until the 10-byte
// answer is complete.
double bareLoop(int fd, int n) {
    // The library leaves the line with VMIN 0 (it reads without blocking);
    // the bare loop wants read() to block until bytes come.
    termios settings{};
    ::tcgetattr(fd, &settings);
    ::cfmakeraw(&settings);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &settings);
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

// Seconds for n exchanges through the smallest design that keeps the
// program's shape: a reader thread waits on the pty and hands each block to
// the event thread as a queued call, where the next request is written. No
// libserialport, no client. It shows what the reader-thread hand-off itself
// costs on this machine.
double handOffLoop(int fd, int n) {
    const QByteArray request = ZarnUartCodec::read(statusIndex, 1, 0);
    QEventLoop loop;
    QObject target;
    std::atomic<bool> stopping{false};
    int done = 0;
    int pending = 0;
    std::thread reader([&] {
        pollfd wait{fd, POLLIN, 0};
        char buffer[256];
        while (!stopping.load()) {
            if (::poll(&wait, 1, ZarnSerialTransport::readerWaitMs) <= 0)
                continue;
            const ssize_t r = ::read(fd, buffer, sizeof buffer);
            if (r <= 0)
                continue;
            QMetaObject::invokeMethod(
                &target,
                [&, bytes = int(r)] {
                    if (done >= n)
                        return;
                    pending += bytes;
                    while (pending >= ZarnUartCodec::frameSize) {
                        pending -= ZarnUartCodec::frameSize;
                        if (++done == n) {
                            loop.quit();
                            return;
                        }
                        [[maybe_unused]] const auto w =
                            ::write(fd, request.constData(), size_t(request.size()));
                    }
                },
                Qt::QueuedConnection);
        }
    });
    QElapsedTimer clock;
    clock.start();
    [[maybe_unused]] const auto w = ::write(fd, request.constData(), size_t(request.size()));
    loop.exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    stopping.store(true);
    reader.join();
    return seconds;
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

    // The two loops take turns in several rounds, so that a change in the
    // machine's load hits both alike; the client's port is closed during the
    // bare rounds so that its reader does not compete for the answers.
    constexpr int rounds = 5;
    const int perRound = qMax(1, n / rounds);
    ZarnUartClient client(access, 1);
    double bare = 0;
    double handOff = 0;
    double viaClient = 0;
    double closeMs = 0;
    QList<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        bareLoop(pty.slave(), perRound / 10 + 1);
        const double bareRound = bareLoop(pty.slave(), perRound);
        handOffLoop(pty.slave(), perRound / 10 + 1);
        handOff += handOffLoop(pty.slave(), perRound);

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
        clientLoop(client, position, perRound / 10 + 1);
        const double clientRound = clientLoop(client, position, perRound);

        // The reader is waiting on the idle line now; closing must not sit
        // out its 500 ms wait.
        QElapsedTimer closing;
        closing.start();
        QCoro::Task<> closed = client.close();
        closeMs = qMax(closeMs, double(closing.nsecsElapsed()) / 1e6);

        bare += bareRound;
        viaClient += clientRound;
        ratios.append(bareRound / clientRound);
    }
    std::sort(ratios.begin(), ratios.end());

    const int total = perRound * rounds;
    const double bareRate = total / bare;
    const double clientRate = total / viaClient;
    std::printf("requests per loop:   %d in %d rounds\n", total, rounds);
    std::printf("bare write/read:     %.0f requests/s\n", bareRate);
    std::printf("reader thread alone: %.0f requests/s (hand-off floor, no library, no client)\n",
                total / handOff);
    std::printf("ZarnUartClient:      %.0f requests/s\n", clientRate);
    std::printf(
        "client / bare:       %.1f %% overall, %.1f %% median of rounds (target >= 50 %%)\n",
        100.0 * clientRate / bareRate, 100.0 * ratios.at(rounds / 2));
    std::printf("client / floor:      %.1f %%\n", 100.0 * clientRate / (total / handOff));
    std::printf("close, reader idle:  %.2f ms at most\n", closeMs);
    return 0;
}
