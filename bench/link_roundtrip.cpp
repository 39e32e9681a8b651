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
#include "pty_loops.h"
#include "support/pty_port.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int statusIndex = 0x6064; // actual position, 32-bit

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
        benchloops::bareLoop(pty.slave(), statusIndex, perRound / 10 + 1);
        const double bareRound = benchloops::bareLoop(pty.slave(), statusIndex, perRound);
        benchloops::handOffLoop(pty.slave(), statusIndex, perRound / 10 + 1);
        handOff += benchloops::handOffLoop(pty.slave(), statusIndex, perRound);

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
