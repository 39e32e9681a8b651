// How long a search for drives takes against what it must take. A
// DriveScanner asks 255 drive IDs at 115200 baud through the real
// libserialport, over a pseudo-terminal that behaves like a serial line of that
// speed (every byte takes 10 bit times each way), with one emulated drive on
// it. An ID where nobody answers costs its answer window (a few wire times and
// the reply delay); the drive that answers costs the wire time of each of its
// exchanges. Their sum is the ideal: what a search that never lost a moment
// between one ID and the next would take. The ideal as a share of the time
// the search really took is what the program adds per ID. Target: 90 %.
//
// Needs root and /dev/ttyS0 (the pty is mounted over it, see
// tests/support/pty_port.h):  make bench && ./build/bench/bench_scan [drive ID]

#include "drive/drive_controller.h"
#include "drive/drive_scanner.h"
#include "shipped_catalog.h"
#include "support/pty_port.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kBaud = 115200;
constexpr int kFirstId = 1;
constexpr int kLastId = 255;
constexpr double kBitsPerExchange = 2 * ZarnUartCodec::frameSize * 10.0;

} // namespace

int main(int argc, char** argv) {
    PtyPort::preloadShim(argv);
    QCoreApplication app(argc, argv);
    const int driveId = argc > 1 ? std::atoi(argv[1]) : 37;
    if (const QString reason = PtyPort::unavailableReason(); !reason.isEmpty()) {
        std::fprintf(stderr, "cannot run: %s\n", qPrintable(reason));
        return 2;
    }
    if (driveId < kFirstId || driveId > kLastId) {
        std::fprintf(stderr, "usage: %s [drive ID, 1-255]\n", argv[0]);
        return 2;
    }

    // The shipped catalog decides what a found drive is asked: here its
    // product code and revision, the strings not being carried by the link.
    DriveController controller;
    if (!benchcatalog::loadShipped(controller))
        return 2;

    PtyPort pty;
    PtyDrivePeer peer(pty.master(), driveId, kBaud);
    peer.withDrive([](DriveEmulator& drive) {
        drive.setObject(0x1000, 0, 32, 0x00020192);
        drive.setObject(0x1018, 2, 32, 0x00005005);
        drive.setObject(0x1018, 3, 32, 0x00010002);
    });

    DriveScanner scanner(controller.access());
    DriveScanner::Request request;
    request.portName = pty.portName();
    request.baudRates = {kBaud};
    request.firstId = kFirstId;
    request.lastId = kLastId;

    QEventLoop loop;
    QList<FoundDrive> found;
    QString failure;
    QElapsedTimer clock;
    auto body = [&]() -> QCoro::Task<> {
        try {
            clock.start();
            found = co_await scanner.scan(request);
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
        loop.quit();
    };
    // The search always waits for the line, so it is still running here.
    QCoro::Task<> task = body();
    loop.exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "the search failed: %s\n", qPrintable(failure));
        return 1;
    }
    if (found.size() != 1 || found.first().id != driveId) {
        std::fprintf(stderr, "the search found %lld drives instead of the one at ID %d\n",
                     static_cast<long long>(found.size()), driveId);
        return 1;
    }

    const int ids = kLastId - kFirstId + 1;
    const double window =
        double(DriveScanner::answerWindow(kBaud, request.replyDelay).count()) / 1e3;
    const double exchangeSeconds = kBitsPerExchange / kBaud;
    const int exchanges = peer.withDrive([](DriveEmulator& d) { return int(d.requests().size()); });
    const double ideal = (ids - 1) * window + exchanges * exchangeSeconds;
    std::printf("%d IDs at %d baud, one drive at ID %d: %d silent IDs x %.0f ms window + %d "
                "exchanges x %.2f ms with the drive\n",
                ids, kBaud, driveId, ids - 1, window * 1e3, exchanges, exchangeSeconds * 1e3);
    std::printf("ideal: %.3f s, measured: %.3f s (%.2f ms an ID beyond the ideal)\n", ideal,
                seconds, (seconds - ideal) / ids * 1e3);
    std::printf("scan share: %.1f %%\n", 100.0 * ideal / seconds);
    std::printf("target: at least 90 %%\n");
    return 0;
}
