// The real libserialport path, over a pseudo-terminal mounted as /dev/ttyS0
// (see support/pty_port.h): first the transport alone, then the UART client
// end to end against an emulated drive on the pty's far end.

#include "core/errors.h"
#include "link/serial_transport.h"
#include "link/uart_client.h"
#include "support/pty_port.h"
#include "support/task_outcome.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

int openDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd")).count());
}

// What the far end receives, waiting up to five seconds for `count` bytes.
QByteArray readFarEnd(int master, int count) {
    QByteArray bytes;
    pollfd wait{master, POLLIN, 0};
    while (bytes.size() < count && ::poll(&wait, 1, 5000) > 0) {
        char buffer[256];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    return bytes;
}

void writeFarEnd(int master, const QByteArray& bytes) {
    QCOMPARE(::write(master, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
}

// Everything the spy has seen so far, after waiting for at least `count` bytes.
QByteArray received(QSignalSpy& spy, int count) {
    const auto all = [&spy] {
        QByteArray bytes;
        for (const QList<QVariant>& arguments : std::as_const(spy))
            bytes += arguments.at(0).toByteArray();
        return bytes;
    };
    while (all().size() < count && spy.wait(5000)) {
    }
    return all();
}

// Starts reading the far end once `patience` has passed without the test
// having finished with it: a write that would otherwise wait for ever then
// completes, and the test fails instead of hanging.
class FarEndRescue {
public:
    FarEndRescue(int master, std::chrono::milliseconds patience) {
        if (::pipe2(m_stop, O_CLOEXEC) != 0)
            qFatal("pipe2 failed");
        m_thread = std::thread([this, master, patience] {
            pollfd stop{m_stop[0], POLLIN, 0};
            if (::poll(&stop, 1, int(patience.count())) != 0)
                return;
            m_rescued = true;
            pollfd waits[2] = {{master, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            char buffer[4096];
            while (::poll(waits, 2, -1) >= 0 && !waits[1].revents) {
                if (waits[0].revents & POLLIN && ::read(master, buffer, sizeof buffer) <= 0)
                    return;
            }
        });
    }
    ~FarEndRescue() {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(m_stop[1], &byte, 1);
        m_thread.join();
        ::close(m_stop[0]);
        ::close(m_stop[1]);
    }
    FarEndRescue(const FarEndRescue&) = delete;
    FarEndRescue& operator=(const FarEndRescue&) = delete;

    bool rescued() const { return m_rescued; }

private:
    int m_stop[2] = {-1, -1};
    std::atomic<bool> m_rescued{false};
    std::thread m_thread;
};

DriveParameter object(int index, int bitWidth, const QString& type, const QString& access) {
    return DriveParameter(index, 0, bitWidth, QString(), QString(), type, access, QString(),
                          QString(), QString());
}

} // namespace

class TstSerialTransport : public QObject {
    Q_OBJECT

    QString m_skipReason;

#define REQUIRE_PTY()                                                                              \
    if (!m_skipReason.isEmpty())                                                                   \
    QSKIP(qPrintable(m_skipReason))

private slots:
    void initTestCase() {
        m_skipReason = PtyPort::unavailableReason();
    }

    // Qt only warns about a port watched after it was closed; here that fails.
    void init() {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    }

    void openAppliesTheFixedLineSettings() {
        REQUIRE_PTY();
        PtyPort pty;
        ZarnSerialTransport transport;
        transport.open(pty.portName(), 115200);
        QVERIFY(transport.isOpen());
        // The library's modem requests went through the shim, not around it.
        QVERIFY(PtyPort::shimRescues() > 0);
        termios settings{};
        QCOMPARE(::tcgetattr(pty.slave(), &settings), 0);
        QCOMPARE(::cfgetospeed(&settings), speed_t(B115200));
        QCOMPARE(settings.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
        QCOMPARE(settings.c_iflag & (IXON | IXOFF), tcflag_t(0));
    }

    void writeReachesTheFarEnd() {
        REQUIRE_PTY();
        PtyPort pty;
        ZarnSerialTransport transport;
        transport.open(pty.portName(), 115200);
        const QByteArray frame = ZarnUartCodec::read(0x6041, 1, 0);
        transport.write(frame);
        QCOMPARE(readFarEnd(pty.master(), 10), frame);
    }

    // Nobody reads the far end: once the pty's buffer (some tens of kilobytes)
    // is full the library's write waits out its time-out and hands back
    // fewer bytes than it was given. The write's own time-out bounds the wait.
    void writeThatTheLineCannotTakeFailsAsIncomplete() {
        REQUIRE_PTY();
        PtyPort pty;
        ZarnSerialTransport transport;
        transport.open(pty.portName(), 115200);
        const QByteArray flood(1024 * 1024, 'x');
        QString message;
        {
            FarEndRescue rescue(pty.master(), 20s);
            try {
                transport.write(flood);
            } catch (const StateError& e) {
                message = e.message();
            }
            QVERIFY2(!rescue.rescued(), "the write did not give up by itself");
        }
        QCOMPARE(message, QStringLiteral("Incomplete serial write"));
        QVERIFY(transport.isOpen());
        // Part of the block did go out before the line filled up.
        const QByteArray arrived = readFarEnd(pty.master(), 1);
        QVERIFY(!arrived.isEmpty());
        transport.close();
        QVERIFY(!transport.isOpen());
    }

    void blocksArriveInOrder() {
        REQUIRE_PTY();
        PtyPort pty;
        ZarnSerialTransport transport;
        transport.open(pty.portName(), 115200);
        QSignalSpy spy(&transport, &SerialLink::incoming);
        transport.listen();
        QByteArray sent;
        for (int i = 0; i < 200; ++i) {
            const QByteArray piece = QByteArray::number(i) + ',';
            writeFarEnd(pty.master(), piece);
            sent += piece;
        }
        QCOMPARE(received(spy, int(sent.size())), sent);
    }

    void bytesBeforeTheFirstListenerComeInTheFirstBlock() {
        REQUIRE_PTY();
        PtyPort pty;
        ZarnSerialTransport transport;
        transport.open(pty.portName(), 115200);
        writeFarEnd(pty.master(), "early");
        QSignalSpy spy(&transport, &SerialLink::incoming);
        transport.listen();
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.first().at(0).toByteArray(), QByteArray("early"));
    }

    // A handler may stop listening while its own block is being delivered
    // (a firmware transfer that has what it waited for lets go at once).
    // Nothing more arrives after that, bytes not read yet stay with the port
    // for the next listener, and a close there ends the stream once.
    void stoppingInsideTheHandler_data() {
        QTest::addColumn<bool>("closeThere");
        QTest::newRow("cancel listening") << false;
        QTest::newRow("close") << true;
    }

    void stoppingInsideTheHandler() {
        REQUIRE_PTY();
        QFETCH(bool, closeThere);
        PtyPort pty;
        ZarnSerialTransport transport;
        transport.open(pty.portName(), 115200);
        QSignalSpy done(&transport, &SerialLink::incomingDone);
        QList<QByteArray> blocks;
        connect(&transport, &SerialLink::incoming, &transport, [&](const QByteArray& block) {
            blocks.append(block);
            if (blocks.size() > 1)
                return;
            if (closeThere)
                transport.close();
            else
                transport.cancelListening();
        });
        transport.listen();
        writeFarEnd(pty.master(), "first");
        QTRY_COMPARE(blocks.size(), 1);
        QCOMPARE(blocks.first(), QByteArray("first"));

        writeFarEnd(pty.master(), "second");
        QTest::qWait(100);
        QCOMPARE(blocks.size(), 1);
        if (closeThere) {
            QCOMPARE(done.size(), 1);
            QVERIFY(!transport.isOpen());
            return;
        }
        QCOMPARE(done.size(), 0);
        transport.listen();
        QTRY_COMPARE(blocks.size(), 2);
        QCOMPARE(blocks.last(), QByteArray("second"));
        transport.close();
        QCOMPARE(done.size(), 1);
    }

    // A line that goes away must end the stream, not keep the reader
    // waking up to nothing.
    void hangUpEndsTheStreamWithAnError() {
        REQUIRE_PTY();
        PtyPort pty;
        ZarnSerialTransport transport;
        transport.open(pty.portName(), 115200);
        QSignalSpy failed(&transport, &SerialLink::incomingFailed);
        transport.listen();
        pty.hangUp();
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.size(), 1);
        transport.close();
    }

    void closedTransportRefusesWritesAndClosesTwiceHarmlessly() {
        REQUIRE_PTY();
        PtyPort pty;
        ZarnSerialTransport transport;
        transport.open(pty.portName(), 115200);
        QSignalSpy done(&transport, &SerialLink::incomingDone);
        transport.listen();
        transport.close();
        QCOMPARE(done.size(), 1);
        transport.close();
        QVERIFY(!transport.isOpen());
        try {
            transport.write("x");
            QFAIL("no error");
        } catch (const StateError& e) {
            QCOMPARE(e.message(), QStringLiteral("Serial port is closed"));
        }
    }

    void listeningWithoutAPortEndsAtOnce() {
        ZarnSerialTransport transport;
        QSignalSpy blocks(&transport, &SerialLink::incoming);
        QSignalSpy done(&transport, &SerialLink::incomingDone);
        transport.listen();
        QVERIFY(done.wait(5000));
        QVERIFY(blocks.isEmpty());
    }

    void unknownPortFailsWithTheLibrarysError() {
        ZarnSerialTransport transport;
        const int before = openDescriptors();
        QVERIFY_THROWS_EXCEPTION(SerialError,
                                 transport.open(QStringLiteral("/dev/ttyMolvaneNone"), 9600));
        QVERIFY(!transport.isOpen());
        QCOMPARE(openDescriptors(), before);
    }

    // A plain file where the port should be opens but cannot act as a
    // terminal: the open fails and nothing stays open.
    void failedOpenLeavesNothingBehind() {
        REQUIRE_PTY();
        QTemporaryFile file;
        QVERIFY(file.open());
        QCOMPARE(
            ::mount(qPrintable(file.fileName()), PtyPort::devicePath, nullptr, MS_BIND, nullptr),
            0);
        ZarnSerialTransport transport;
        const int before = openDescriptors();
        QString message;
        try {
            transport.open(QString::fromLatin1(PtyPort::devicePath), 115200);
        } catch (const StateError& e) {
            message = e.message();
        }
        ::umount2(PtyPort::devicePath, MNT_DETACH);
        QVERIFY(!message.isEmpty());
        QVERIFY(!transport.isOpen());
        QCOMPARE(openDescriptors(), before);
    }

    void openingAgainClosesThePreviousPort() {
        REQUIRE_PTY();
        PtyPort pty;
        ZarnSerialTransport transport;
        const int before = openDescriptors();
        transport.open(pty.portName(), 115200);
        transport.listen();
        transport.open(pty.portName(), 9600);
        // The new port only: nothing of the old one or of its listening stays.
        QCOMPARE(openDescriptors(), before + 1);
        transport.close();
    }

    void clientTalksToADriveEndToEnd() {
        REQUIRE_PTY();
        PtyPort pty;
        PtyDrivePeer peer(pty.master());
        peer.withDrive([](DriveEmulator& drive) {
            drive.setObject(0x6041, 0, 16, 0x0237);
            drive.setObject(0x607A, 0, 32, 0);
            drive.setObject(0x6071, 0, 16, 0xFFFE);
        });
        const QList<DriveParameter> catalog = {
            object(0x6041, 16, QStringLiteral("Unsigned16"), QStringLiteral("R")),
            object(0x607A, 32, QStringLiteral("Integer32"), QStringLiteral("RW")),
            object(0x6071, 16, QStringLiteral("Integer16"), QStringLiteral("RW")),
        };
        ObjectAccess access(
            [&catalog](const QString& key) -> std::optional<DriveParameter> {
                for (const DriveParameter& p : catalog)
                    if (p.key() == key)
                        return p;
                return std::nullopt;
            },
            [] { return QStringLiteral("servo"); }, {});
        ZarnUartClient client(access, 1, std::make_unique<ZarnSerialTransport>(), 200ms);
        QVERIFY(!settle(client.open(pty.portName(), 115200)).failed());

        QCOMPARE(*settle(client.read(catalog[0])).value, qint64(0x0237));
        QCOMPARE(*settle(client.read(catalog[2])).value, qint64(-2));
        QVERIFY(!settle(client.write(catalog[1], -1000)).failed());
        QCOMPARE(*settle(client.read(catalog[1])).value, qint64(-1000));

        peer.withDrive(
            [](DriveEmulator& drive) { drive.setFault(QStringLiteral("abort 0x06090011")); });
        QCOMPARE(settle(client.read(catalog[0])).message(),
                 QStringLiteral("Device SDO abort: 0x06090011"));

        peer.withDrive([](DriveEmulator& drive) { drive.setFault(QStringLiteral("silent")); });
        const auto silent = settle(client.read(catalog[0]));
        QVERIFY(silent.failedWith<TimeoutError>());
        QCOMPARE(silent.message(), QStringLiteral("No response for 604100"));

        peer.withDrive([](DriveEmulator& drive) { drive.setFault(QStringLiteral("split 3")); });
        QCOMPARE(*settle(client.read(catalog[0])).value, qint64(0x0237));

        peer.withDrive([](DriveEmulator& drive) { drive.setFault(QStringLiteral("silent")); });
        auto waiting = client.read(catalog[0]);
        // The peer reads on its own thread: let the waiting read's frame reach
        // it before the line goes away, so the count below is not a race.
        QTRY_COMPARE(peer.withDrive([](DriveEmulator& drive) { return drive.requests().size(); }),
                     8);
        QVERIFY(!settle(client.close()).failed());
        QCOMPARE(settle(std::move(waiting)).message(), QStringLiteral("Disconnected"));
        QCOMPARE(settle(client.read(catalog[0])).message(),
                 QStringLiteral("Serial port is closed"));
        QCOMPARE(peer.withDrive([](DriveEmulator& drive) { return drive.requests().size(); }), 8);
    }
};

int main(int argc, char** argv) {
    PtyPort::preloadShim(argv);
    QCoreApplication app(argc, argv);
    TstSerialTransport test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_serial_transport.moc"
