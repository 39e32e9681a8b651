// How soon Stop reaches the drive while a move series is on the line: the
// time from the stop's call to the moment its first frame (quick stop or
// disable) goes onto the line (reaches the drive's end of the pseudo-terminal,
// which then models its crossing), over the real libserialport and a
// pseudo-terminal that behaves like a 115200 baud line, in exchanges (one
// 10-byte request and its 10-byte answer, 1.74 ms at 115200). The frame in
// flight when Stop is pressed and the stop's own frame make two; anything
// more is time the program adds. Also counts the writes other than the
// stop's own that reach the drive after its first frame: there must be none.
// Last, how long a Stop takes to report a drive that has gone silent while
// a poll read waits on the line, in ordinary answer times (2 s).
//
// Needs root and /dev/ttyS0 (the pty is mounted over it, see
// tests/support/pty_port.h):  make bench && ./build/bench/bench_stop_latency [trials]

#include "drive/drive_controller.h"
#include "drive/motion_control.h"
#include "link/uart_client.h"
#include "shipped_catalog.h"
#include "support/pty_port.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBaud = 115200;
constexpr double kExchangeSeconds = 2 * ZarnUartCodec::frameSize * 10.0 / kBaud;

bool isStopFrame(const UartResponse& r) {
    return r.command() != ZarnUartCodec::readCommand && r.index() == 0x6040 &&
           (qint32(r.value()) == 0x0002 || qint32(r.value()) == 0x0086 ||
            qint32(r.value()) == 0x0000);
}

bool isStopWrite(const UartResponse& r) {
    const qint32 value = qint32(r.value());
    if (r.index() == 0x6040)
        return value == 0x0002 || value == 0x0000 || value == 0x0086;
    return (r.index() == 0x60FF || (r.index() == 0x2310 && r.subIndex() == 3)) && value == 0;
}

// Runs the event loop until the task has ended.
template <typename T> void settle(QCoro::Task<T>& task) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (task.isReady())
            loop.quit();
    });
    poll.start(1);
    loop.exec();
}

} // namespace

int main(int argc, char** argv) {
    PtyPort::preloadShim(argv);
    QCoreApplication app(argc, argv);
    const int trials = argc > 1 ? std::atoi(argv[1]) : 40;
    if (const QString reason = PtyPort::unavailableReason(); !reason.isEmpty()) {
        std::fprintf(stderr, "cannot run: %s\n", qPrintable(reason));
        return 2;
    }
    if (trials < 1) {
        std::fprintf(stderr, "usage: %s [trials]\n", argv[0]);
        return 2;
    }

    DriveController controller;
    if (!benchcatalog::loadShipped(controller))
        return 2;
    controller.setStopTiming(5ms, 5s);
    MotionControl motion(controller);

    PtyPort pty;
    PtyDrivePeer peer(pty.master(), 1, kBaud);
    peer.withDrive([&controller](DriveEmulator& drive) {
        drive.holdObjects(controller.objects());
        // A user velocity of 10 is a speed of 10240 counts/s.
        drive.setPlainMotionFactors();
        drive.setObject(0x605A, 0, 16, 2);
        drive.setObject(0x6085, 0, 32, 10000000);
        drive.modelPowerStates();
    });

    // When the stop's first frame arrived, set by the drive's thread.
    std::mutex mutex;
    std::optional<Clock::time_point> stopArrived;
    peer.withDrive([&](DriveEmulator& drive) {
        drive.setObserver([&](const UartResponse& request) {
            if (!isStopFrame(request))
                return;
            std::lock_guard lock(mutex);
            if (!stopArrived)
                stopArrived = Clock::now();
        });
    });

    {
        auto connecting = controller.connectSerial(pty.portName(), kBaud, 1);
        settle(connecting);
    }
    QRandomGenerator random(20261215);
    std::vector<double> latencies;
    int writesAfterStop = 0;
    int failures = 0;
    for (int trial = 0; trial < trials; ++trial) {
        peer.withDrive([](DriveEmulator& drive) { drive.modelPowerStates(); });
        {
            std::lock_guard lock(mutex);
            stopArrived.reset();
        }
        const qsizetype mark =
            peer.withDrive([](DriveEmulator& drive) { return drive.requests().size(); });
        auto enabling = motion.setEnabled(true, QStringLiteral("position"));
        settle(enabling);
        // Moves to alternating targets, so that every trial really moves.
        auto moving = motion.startPosition(1, 1, trial % 2 ? -2000 : 2000, 10);
        // Somewhere in the series: its six writes and the conversion reads
        // before them take about 15 exchanges.
        QEventLoop wait;
        QTimer::singleShot(random.bounded(1, 25), &wait, &QEventLoop::quit);
        wait.exec();
        const Clock::time_point pressed = Clock::now();
        bool stopFailed = false;
        auto stopping = [](DriveController& c, bool& failed) -> QCoro::Task<void> {
            try {
                co_await c.stop(DriveController::StopKind::controlled);
            } catch (...) {
                failed = true;
            }
        }(controller, stopFailed);
        settle(stopping);
        settle(moving);
        failures += stopFailed ? 1 : 0;
        std::optional<Clock::time_point> arrived;
        {
            std::lock_guard lock(mutex);
            arrived = stopArrived;
        }
        if (!arrived) {
            ++failures;
            continue;
        }
        latencies.push_back(std::chrono::duration<double>(*arrived - pressed).count());
        peer.withDrive([&](DriveEmulator& drive) {
            bool after = false;
            for (qsizetype i = mark; i < drive.requests().size(); ++i) {
                const UartResponse& r = drive.requests().at(i);
                after = after || isStopFrame(r);
                if (after && r.command() != ZarnUartCodec::readCommand && !isStopWrite(r))
                    ++writesAfterStop;
            }
        });
    }
    // A drive that falls silent while it turns; the poll's next read is on
    // the line when Stop comes.
    double silentReport = 0;
    {
        peer.withDrive([](DriveEmulator& drive) { drive.modelPowerStates(); });
        auto enabling = motion.setEnabled(true, QStringLiteral("jog"));
        settle(enabling);
        auto jogging = motion.startJog(1, 1, 10);
        settle(jogging);
        peer.withDrive([](DriveEmulator& drive) { drive.setFault(QStringLiteral("silent")); });
        QEventLoop wait;
        QTimer::singleShot(300, &wait, &QEventLoop::quit);
        wait.exec();
        const Clock::time_point pressed = Clock::now();
        auto stopping = [](DriveController& c) -> QCoro::Task<void> {
            try {
                co_await c.stop(DriveController::StopKind::controlled);
            } catch (...) {
            }
        }(controller);
        settle(stopping);
        silentReport = std::chrono::duration<double>(Clock::now() - pressed).count();
        peer.withDrive([](DriveEmulator& drive) { drive.setFault(DriveFault()); });
    }
    {
        auto disconnecting = controller.disconnect();
        settle(disconnecting);
    }

    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty()) {
        std::fprintf(stderr, "no stop reached the drive (%d failures)\n", failures);
        return 1;
    }
    const auto exchanges = [](double seconds) { return seconds / kExchangeSeconds; };
    const double median = latencies[latencies.size() / 2];
    std::printf("%zu stops during a position move at %d baud (one exchange %.2f ms)\n",
                latencies.size(), kBaud, kExchangeSeconds * 1000);
    std::printf("stop latency: %.2f exchanges (median), %.2f at most\n", exchanges(median),
                exchanges(latencies.back()));
    std::printf("writes after stop: %d\n", writesAfterStop);
    std::printf("a silent drive reported after %.2f s: %.2f answer times of %lld ms\n",
                silentReport,
                silentReport * 1000 / double(ZarnUartClient::defaultResponseTimeout.count()),
                static_cast<long long>(ZarnUartClient::defaultResponseTimeout.count()));
    if (failures)
        std::printf("stops that failed: %d\n", failures);
    return writesAfterStop == 0 && failures == 0 ? 0 : 1;
}
