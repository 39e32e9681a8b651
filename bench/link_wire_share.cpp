// What a user feels of the drive link: object reads per second through
// ZarnUartClient and the real libserialport, over a pseudo-terminal that
// behaves like a serial line of the given speed (every byte takes 10 bit
// times each way), as a share of what that line allows. One read is a 10-byte
// request and a 10-byte answer, so the line allows baud / 200 reads a second;
// whatever the program adds between an answer and the next request costs
// share. Printed for 115200 and 1,000,000 baud, the two speeds drives use,
// next to a bare write()/read() loop on the same line: the client's rate as a
// share of that loop's is what the program itself costs.
//
// Needs root and /dev/ttyS0 (the pty is mounted over it, see
// tests/support/pty_port.h):  make bench && ./build/bench/bench_link_wire_share [seconds]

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

constexpr int kIndex = 0x6064; // actual position, 32-bit
constexpr double kBitsPerExchange = 2 * ZarnUartCodec::frameSize * 10.0;

struct Run {
    int reads = 0;
    double seconds = 0;
    QString failure;
};

// Reads for about `seconds`, one after another, after a short warm-up.
Run readFor(ZarnUartClient& client, const DriveParameter& parameter, double seconds) {
    QEventLoop loop;
    Run run;
    auto body = [&]() -> QCoro::Task<> {
        try {
            for (int i = 0; i < 10; ++i)
                co_await client.read(parameter);
            QElapsedTimer clock;
            clock.start();
            while (clock.nsecsElapsed() < qint64(seconds * 1e9)) {
                co_await client.read(parameter);
                ++run.reads;
            }
            run.seconds = double(clock.nsecsElapsed()) / 1e9;
        } catch (const std::exception& e) {
            run.failure = errorText(e);
        }
        loop.quit();
    };
    QCoro::Task<> task = body();
    loop.exec();
    return run;
}

} // namespace

int main(int argc, char** argv) {
    PtyPort::preloadShim(argv);
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    if (const QString reason = PtyPort::unavailableReason(); !reason.isEmpty()) {
        std::fprintf(stderr, "cannot run: %s\n", qPrintable(reason));
        return 2;
    }
    if (!(seconds > 0)) {
        std::fprintf(stderr, "usage: %s [seconds per speed]\n", argv[0]);
        return 2;
    }

    const DriveParameter position(kIndex, 0, 32, QStringLiteral("Position actual value"), QString(),
                                  QStringLiteral("Integer32"), QStringLiteral("R"), QString(),
                                  QString(), QString());
    // The program's catalog finds an object by a key it keeps; building the
    // key again for every look-up would bill the client for the benchmark.
    const QString positionKey = position.key();
    ObjectAccess access(
        [&position, &positionKey](const QString& key) -> std::optional<DriveParameter> {
            if (key == positionKey)
                return position;
            return std::nullopt;
        },
        [] { return QStringLiteral("servo"); }, {});

    // The bare loop and the client take turns in several rounds, so that a
    // change in the machine's load (builds, other benchmarks) hits both alike;
    // the client's port is closed during the bare rounds so that it does not
    // take the answers meant for the bare loop.
    constexpr int rounds = 6;
    const double perTurn = seconds / rounds / 2;
    int status = 0;
    for (const int baud : {115200, 1000000}) {
        PtyPort pty;
        PtyDrivePeer peer(pty.master(), 1, baud);
        peer.withDrive([](DriveEmulator& drive) { drive.setObject(kIndex, 0, 32, 123456); });
        const double limit = baud / kBitsPerExchange;
        const int exchanges = qMax(20, int(perTurn * limit));
        ZarnUartClient client(access, 1);
        double bareSeconds = 0;
        int bareExchanges = 0;
        Run total;
        QList<double> ratios;
        for (int round = 0; round < rounds && total.failure.isEmpty(); ++round) {
            const double bare = benchloops::bareLoop(pty.slave(), kIndex, exchanges);
            QString openFailure;
            auto open = [&]() -> QCoro::Task<> {
                try {
                    co_await client.open(pty.portName(), baud);
                } catch (const std::exception& e) {
                    openFailure = errorText(e);
                }
            };
            QCoro::Task<> opening = open();
            if (!openFailure.isEmpty()) {
                std::fprintf(stderr, "open failed: %s\n", qPrintable(openFailure));
                return 1;
            }
            const Run run = readFor(client, position, perTurn);
            QCoro::Task<> closing = client.close();
            total.failure = run.failure;
            total.reads += run.reads;
            total.seconds += run.seconds;
            bareSeconds += bare;
            bareExchanges += exchanges;
            if (run.reads > 0)
                ratios.append((run.reads / run.seconds) / (exchanges / bare));
        }
        if (!total.failure.isEmpty()) {
            std::fprintf(stderr, "read failed at %d baud: %s\n", baud, qPrintable(total.failure));
            status = 1;
            continue;
        }
        std::sort(ratios.begin(), ratios.end());
        const double rate = total.reads / total.seconds;
        const double bareRate = bareExchanges / bareSeconds;
        std::printf("%d baud: %.0f reads/s of %.0f the line allows (%.1f us a read, %.1f us on "
                    "the wire)\n",
                    baud, rate, limit, 1e6 / rate, 1e6 / limit);
        std::printf("  same line, bare write/read: %.1f %% of the wire (%.1f us an exchange)\n",
                    100.0 * bareRate / limit, 1e6 / bareRate);
        std::printf("  client / bare: %.1f %% overall, %.1f %% median of %d rounds\n",
                    100.0 * rate / bareRate,
                    ratios.isEmpty() ? 0.0 : 100.0 * ratios.at(ratios.size() / 2), rounds);
        std::printf("wire share at %d baud: %.1f %%\n", baud, 100.0 * rate / limit);
    }
    std::printf("targets: at least 95 %% at 115200 baud, 85 %% at 1000000 baud\n");
    return status;
}
