// How fast the waveform capture samples a drive: a DriveController connected
// through the real libserialport to an emulated drive, over a
// pseudo-terminal that behaves like a 115200 baud serial line (every byte
// takes 10 bit times each way), runs a free-run capture of the monitor's
// four usual channels, and its samples per second are set against what the
// line allows. A sample is four reads, each a 10-byte request and a 10-byte
// answer, so the line allows 115200 / 800 = 144 samples a second; the
// controller's poll, which keeps reading the drive's state at a quarter of
// its rate meanwhile, and whatever the program adds between an answer and
// the next request cost share. The bare write()/read() loop on the same
// line, four reads a sample, shows what is left for the program at all.
// Target: at least 90 %.
//
// Needs root and /dev/ttyS0 (the pty is mounted over it, see
// tests/support/pty_port.h):  make bench && ./build/bench/bench_scope_capture [seconds]

#include "scope/scope_capture.h"
#include "drive/drive_controller.h"
#include "pty_loops.h"
#include "shipped_catalog.h"
#include "support/pty_port.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kBaud = 115200;
constexpr int kReadsPerSample = WaveData::kChannels;
constexpr double kBitsPerSample = kReadsPerSample * 2 * ZarnUartCodec::frameSize * 10.0;

// The channels the waveform monitor starts with: actual velocity, actual
// position, current and target velocity.
const std::array<QString, WaveData::kChannels> kChannels = {
    QStringLiteral("606C00"), QStringLiteral("606300"), QStringLiteral("607800"),
    QStringLiteral("60FF00")};

void runFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs a capture for about `seconds`; returns its samples per second, or a
// negative number when it ended early.
double captureFor(ScopeCapture& capture, double seconds) {
    CaptureSettings settings;
    settings.keys = kChannels;
    settings.trigger.mode = TriggerMode::freeRun;
    settings.trigger.count = 1000000;
    capture.start(settings);
    runFor(seconds);
    if (!capture.running()) {
        std::fprintf(stderr, "the capture ended early: %s\n", qPrintable(capture.failure()));
        return -1;
    }
    const double rate = capture.achievedRate();
    capture.stop();
    return rate;
}

} // namespace

int main(int argc, char** argv) {
    PtyPort::preloadShim(argv);
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 4.0;
    if (const QString reason = PtyPort::unavailableReason(); !reason.isEmpty()) {
        std::fprintf(stderr, "cannot run: %s\n", qPrintable(reason));
        return 2;
    }
    if (!(seconds > 0)) {
        std::fprintf(stderr, "usage: %s [seconds]\n", argv[0]);
        return 2;
    }

    DriveController controller;
    if (!benchcatalog::loadShipped(controller))
        return 2;

    PtyPort pty;
    PtyDrivePeer peer(pty.master(), 1, kBaud);
    peer.withDrive([&controller](DriveEmulator& drive) {
        drive.holdObjects(controller.objects());
        // Switched off: the disconnect at the end closes the port at once.
        drive.setObject(0x6041, 0, 16, 0x0040);
        drive.setObject(0x606C, 0, 32, -1500);
        drive.setObject(0x6063, 0, 32, 123456);
        drive.setObject(0x6078, 0, 16, -20);
    });

    // The same line with nothing of the program in the way, before the
    // controller opens the port.
    const int bareSamples = qMax(50, int(seconds * kBaud / kBitsPerSample / 2));
    const double bareSeconds =
        benchloops::bareLoop(pty.slave(), 0x606C, bareSamples * kReadsPerSample);
    const double bareRate = bareSamples / bareSeconds;

    QString failure;
    bool connected = false;
    // Named, so that the coroutine's captures outlive its first suspension.
    auto connectDrive = [&]() -> QCoro::Task<> {
        try {
            co_await controller.connectSerial(pty.portName(), kBaud, 1);
            connected = true;
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
    };
    QCoro::Task<> connecting = connectDrive();
    for (int i = 0; i < 500 && !connected && failure.isEmpty(); ++i)
        runFor(0.01);
    if (!connected) {
        std::fprintf(stderr, "connection failed: %s\n", qPrintable(failure));
        return 1;
    }

    ScopeCapture capture(controller);
    if (captureFor(capture, 0.5) < 0)
        return 1;
    const double rate = captureFor(capture, seconds);
    if (rate < 0)
        return 1;
    const qsizetype samples = capture.received();

    bool disconnected = false;
    auto disconnectDrive = [&]() -> QCoro::Task<> {
        try {
            co_await controller.disconnect();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "disconnect failed: %s\n", qPrintable(errorText(e)));
        }
        disconnected = true;
    };
    QCoro::Task<> disconnecting = disconnectDrive();
    for (int i = 0; i < 500 && !disconnected; ++i)
        runFor(0.01);

    const double limit = kBaud / kBitsPerSample;
    std::printf("%d baud, four reads a sample: %.1f samples/s of %.1f the line allows "
                "(%lld samples, %.2f ms a sample, %.2f ms on the wire)\n",
                kBaud, rate, limit, static_cast<long long>(samples), 1e3 / rate, 1e3 / limit);
    std::printf("same line, bare write/read, four reads a sample: %.1f samples/s, %.1f %%\n",
                bareRate, 100.0 * bareRate / limit);
    std::printf("capture rate share: %.1f %%\n", 100.0 * rate / limit);
    std::printf("target: at least 90 %%\n");
    return 0;
}
