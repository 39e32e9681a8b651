// Stop, pressed at every step of every run and at random moments, through
// the real serial library to an emulated drive with CiA 402 power states.
// What counts is the drive: switched off, not turning, no target velocity
// left, and nothing written after the stop's own writes.
#include "drive/motion_control.h"
#include "support/await.h"
#include "support/pty_port.h"
#include "support/test_text.h"
#include "workbench/form_binding.h"
#include "workbench/workbench_state.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

using Batch = QList<std::pair<QString, qint64>>;

// A frame the drive received: object key, value, write or read.
struct Seen {
    QString key;
    qint64 value = 0;
    bool write = false;
};

Seen seen(const UartResponse& request) {
    return {DriveParameter::makeKey(request.index(), request.subIndex()), qint32(request.value()),
            request.command() != ZarnUartCodec::readCommand};
}

// The writes a stop may make: quick stop, disable voltage, disable, no
// target velocity, no automatic run.
bool isStopWrite(const Seen& frame) {
    if (frame.key == QLatin1String("604000"))
        return frame.value == 0x0002 || frame.value == 0x0000 || frame.value == 0x0086;
    return (frame.key == QLatin1String("60FF00") || frame.key == QLatin1String("231003")) &&
           frame.value == 0;
}

bool isStopFrame(const Seen& frame) {
    return frame.write && frame.key == QLatin1String("604000") &&
           (frame.value == 0x0002 || frame.value == 0x0086 || frame.value == 0x0000);
}

// Every way the window and the command line switch a drive off, as they
// reach the engine: Stop and Escape (and unticking back-and-forth), an
// enable switch turned off, the command line's disable, and a disconnect
// (Disconnect, the dialog's Close, New / Open, closing the window).
QCoro::Task<void> stopBy(WorkbenchState* state, QString way) {
    if (way == QLatin1String("Stop"))
        co_await state->stopDrive();
    else if (way == QLatin1String("enable switch off"))
        co_await state->motion().setEnabled(false, QStringLiteral("jog"));
    else if (way == QLatin1String("disable command"))
        co_await state->controller()->disable();
    else
        co_await state->controller()->disconnect();
}

const QStringList kWaysOfStopping = {"Stop", "enable switch off", "disable command", "disconnect"};

// Presses Stop without waiting for it; its outcome (empty when it worked)
// arrives in `outcome`, which outlives the stop.
QCoro::Task<void> stopAndNote(WorkbenchState* state, std::optional<QString>* outcome) {
    try {
        co_await state->stopDrive();
        *outcome = QString();
    } catch (const std::exception& error) {
        *outcome = errorText(error);
    }
}

// What an engineer may press while the motor runs down.
QCoro::Task<void> pressDuringRamp(WorkbenchState* state, QString control) {
    MotionControl& motion = state->motion();
    if (control == QLatin1String("move to"))
        co_await motion.startPosition(1, 1, 5000, 10);
    else if (control == QLatin1String("jog"))
        co_await motion.startJog(1, 1, 50);
    else if (control == QLatin1String("enable"))
        co_await motion.setEnabled(true, QStringLiteral("jog"));
    else if (control == QLatin1String("back and forth"))
        co_await motion.alternatePositions(2, 20ms, {}, 1, 1, -500, 500, 10);
    else
        co_await motion.startDriverAutorun(100, 2, -100, 100, 1, 1, 10);
}

// What an engineer starts from the commissioning screen, step by step as
// the screen does it. An engineer who has pressed Stop starts nothing more,
// so neither does the script.
QCoro::Task<void> runSeries(WorkbenchState* state, QString name) {
    MotionControl& motion = state->motion();
    DriveController* controller = state->controller();
    const quint64 stops = controller->stopGeneration();
    auto going = [controller, stops] { return controller->stopGeneration() == stops; };
    if (name == QLatin1String("position move")) {
        co_await motion.setEnabled(true, QStringLiteral("position"));
        if (going())
            co_await motion.startPosition(1, 1, 2000, 10);
    } else if (name == QLatin1String("back and forth")) {
        co_await motion.setEnabled(true, QStringLiteral("position"));
        if (going())
            co_await motion.alternatePositions(2, 20ms, {}, 1, 1, -500, 500, 10);
    } else if (name == QLatin1String("jog")) {
        co_await motion.setEnabled(true, QStringLiteral("jog"));
        if (going())
            co_await motion.startJog(1, 1, 10);
    } else if (name == QLatin1String("automatic run")) {
        co_await motion.setEnabled(true, QStringLiteral("auto"));
        if (going())
            co_await motion.startDriverAutorun(100, 2, -100, 100, 1, 1, 10);
    } else {
        // The homing setup and a parameter batch, written while a jog turns
        // the motor.
        const Batch homing{{"609800", 35}, {"607C00", -300}, {"609905", 1}, {"609903", 1}};
        const Batch parameters{{"608300", 500}, {"608400", 500}, {"608100", 900}, {"607C00", 12},
                               {"609800", 17},  {"231001", 40},  {"231002", -40}, {"231004", 250}};
        co_await motion.setEnabled(true, QStringLiteral("jog"));
        if (going())
            co_await motion.startJog(1, 1, 10);
        if (going())
            co_await controller->writeParameters(
                name == QLatin1String("homing setup") ? homing : parameters);
    }
}

// The number of writes each series makes when nobody stops it.
const QList<std::pair<const char*, int>> kSeries = {
    {"position move", 8},  {"back and forth", 26}, {"jog", 6},
    {"automatic run", 11}, {"homing setup", 10},   {"parameter batch", 14},
};

} // namespace

class StopOnTheLineTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everySeriesRunsToTheEndUnstopped_data();
    void everySeriesRunsToTheEndUnstopped();
    void stopAtEveryStepLeavesTheDriveOffAndStill_data();
    void stopAtEveryStepLeavesTheDriveOffAndStill();
    void stopAtRandomMomentsLeavesTheDriveOffAndStill();
    void disconnectingSwitchesATurningDriveOffFirst();
    void enablingAfterAStopDoesNotMoveTheMotor_data();
    void enablingAfterAStopDoesNotMoveTheMotor();
    void aDriveThatDoesNotFollowTheStopIsSwitchedOffOrReported_data();
    void aDriveThatDoesNotFollowTheStopIsSwitchedOffOrReported();
    void everyWayOfStoppingLeadsOutOfQuickStop_data();
    void everyWayOfStoppingLeadsOutOfQuickStop();
    void movesPressedDuringTheRampAreRefused_data();
    void movesPressedDuringTheRampAreRefused();
    void aDeafDriveStillGetsEveryStopWord_data();
    void aDeafDriveStillGetsEveryStopWord();

private:
    // Starts the series and presses Stop when the drive has received its
    // `atWrite`th write, or after `delay`; returns an empty text or what
    // went wrong.
    QString trial(const QString& series, std::optional<int> atWrite,
                  std::optional<std::chrono::milliseconds> delay, int quickStopOption);
    void resetDrive(int quickStopOption);
    QList<Seen> framesSince(qsizetype mark);
    qsizetype frameCount();
    // A jog at 10240 counts/s, turning.
    void jogTurning();
    void reconnectIfNeeded();
    bool driveOffAndStill(QString* state);

    QString m_skip;
    std::unique_ptr<PtyPort> m_pty;
    std::unique_ptr<PtyDrivePeer> m_peer;
    std::unique_ptr<WorkbenchState> m_state;
};

#define SKIP_WITHOUT_PTY                                                                           \
    if (!m_skip.isEmpty())                                                                         \
    QSKIP(qPrintable(m_skip))

void StopOnTheLineTest::initTestCase() {
    m_skip = PtyPort::unavailableReason();
    if (!m_skip.isEmpty())
        return;
    m_pty = std::make_unique<PtyPort>();
    // A line of 115200 baud: every frame takes its wire time each way.
    m_peer = std::make_unique<PtyDrivePeer>(m_pty->master(), 1, 115200);
    m_state = std::make_unique<WorkbenchState>(QStringLiteral(MOLVANE_SOURCE_DIR));
    await(m_state->load());
    QVERIFY2(!m_state->loading, qPrintable(m_state->status));
    DriveController* controller = m_state->controller();
    controller->setStopTiming(5ms, 5s);
    m_peer->withDrive([controller](DriveEmulator& drive) {
        drive.holdObjects(controller->objects());
        // A user velocity of 10 is a speed of 10240 counts/s.
        drive.setPlainMotionFactors();
        drive.modelPowerStates();
    });
    resetDrive(2);
    await(controller->connectSerial(m_pty->portName(), 115200, 1));
}

void StopOnTheLineTest::cleanupTestCase() {
    if (m_state) {
        if (m_state->controller()->connected())
            failureOf(m_state->controller()->disconnect());
        m_state->dispose();
    }
    m_state.reset();
    m_peer.reset();
    m_pty.reset();
}

void StopOnTheLineTest::resetDrive(int quickStopOption) {
    m_peer->withDrive([quickStopOption](DriveEmulator& drive) {
        drive.setObject(0x605A, 0, 16, quickStopOption);
        // From 10240 counts/s to rest in about 50 ms.
        drive.setObject(0x6085, 0, 32, 200000);
        drive.setObject(0x60FF, 0, 32, 0);
        drive.setObject(0x6040, 0, 16, 0);
        drive.setObject(0x2310, 3, 8, 0);
        drive.modelPowerStates();
        drive.ignoreQuickStop(false);
        drive.setFault(DriveFault());
        drive.setObserver({});
    });
}

qsizetype StopOnTheLineTest::frameCount() {
    return m_peer->withDrive([](DriveEmulator& drive) { return drive.requests().size(); });
}

QList<Seen> StopOnTheLineTest::framesSince(qsizetype mark) {
    return m_peer->withDrive([mark](DriveEmulator& drive) {
        QList<Seen> frames;
        for (qsizetype i = mark; i < drive.requests().size(); ++i)
            frames.append(seen(drive.requests().at(i)));
        return frames;
    });
}

QString StopOnTheLineTest::trial(const QString& series, std::optional<int> atWrite,
                                 std::optional<std::chrono::milliseconds> delay,
                                 int quickStopOption) {
    resetDrive(quickStopOption);
    WorkbenchState* state = m_state.get();
    const qsizetype mark = frameCount();

    // Outcomes live on the heap: a run that outlives a failed trial still
    // has somewhere to report to.
    using Outcome = std::shared_ptr<std::optional<QString>>;
    std::optional<QCoro::Task<void>> stopping;
    const Outcome stopOutcome = std::make_shared<std::optional<QString>>();
    std::optional<QString>& stopFailure = *stopOutcome;
    // Shared with a press that the drive's thread queued, which may come
    // after this trial has ended and must then do nothing.
    auto pressStop = std::make_shared<std::function<void()>>([&] {
        if (stopping)
            return;
        stopping.emplace([](WorkbenchState* s, Outcome failure) -> QCoro::Task<void> {
            try {
                co_await s->stopDrive();
                *failure = QString();
            } catch (const std::exception& error) {
                *failure = errorText(error);
            }
        }(state, stopOutcome));
    });
    const std::weak_ptr<std::function<void()>> press = pressStop;
    // The drive's thread counts the writes and asks the event thread to press
    // Stop; by the time it does, the next frame may already be on the line,
    // as with a finger on a real button.
    if (atWrite) {
        auto writes = std::make_shared<std::atomic<int>>(0);
        const int wanted = *atWrite;
        QObject* receiver = this;
        m_peer->withDrive([=](DriveEmulator& drive) {
            drive.setObserver([=](const UartResponse& request) {
                if (request.command() == ZarnUartCodec::readCommand)
                    return;
                if (++*writes == wanted)
                    QMetaObject::invokeMethod(
                        receiver,
                        [press] {
                            if (auto alive = press.lock())
                                (*alive)();
                        },
                        Qt::QueuedConnection);
            });
        });
    }
    const Outcome seriesOutcome = std::make_shared<std::optional<QString>>();
    std::optional<QString>& seriesFailure = *seriesOutcome;
    auto run = [](WorkbenchState* s, QString name, Outcome failure) -> QCoro::Task<void> {
        try {
            co_await runSeries(s, name);
            *failure = QString();
        } catch (const std::exception& error) {
            *failure = errorText(error);
        }
    }(state, series, seriesOutcome);
    // Step 0: Stop right after the series began, its first frame on the line
    // or about to be.
    if (atWrite == 0)
        (*pressStop)();
    if (delay)
        QTimer::singleShot(*delay, this, [press] {
            if (auto alive = press.lock())
                (*alive)();
        });

    // A series that ends before its Stop came (a step past its last write)
    // is stopped once it has ended, with the motor possibly still turning.
    if (!QTest::qWaitFor([&] { return seriesFailure.has_value() || stopping.has_value(); }, 20000))
        return QStringLiteral("the series neither ended nor was stopped");
    if (!QTest::qWaitFor([&] { return seriesFailure.has_value(); }, 20000))
        return QStringLiteral("the series did not end after the stop");
    (*pressStop)();
    if (!QTest::qWaitFor([&] { return stopFailure.has_value(); }, 20000))
        return QStringLiteral("the stop did not end");
    m_peer->withDrive([](DriveEmulator& drive) { drive.setObserver({}); });
    pressStop.reset();

    if (!stopFailure->isEmpty())
        return QStringLiteral("the stop failed: ") + *stopFailure;
    // A series the stop overtook ends quietly or with "Stopped"; nothing
    // else is its due.
    if (!seriesFailure->isEmpty() && *seriesFailure != QLatin1String("Stopped"))
        return QStringLiteral("the series failed: ") + *seriesFailure;

    // The drive, as it is now.
    QString state402;
    const bool off = m_peer->withDrive([&state402](DriveEmulator& drive) {
        state402 = DriveEmulator::stateName(drive.powerState()) +
                   QStringLiteral(", velocity %1").arg(drive.velocity());
        return drive.atRestAndOff();
    });
    if (!off)
        return QStringLiteral("the drive is not off and still: ") + state402;
    const qint64 target = m_peer->withDrive(
        [](DriveEmulator& drive) { return qint64(qint32(drive.value(0x60FF, 0))); });
    if (target != 0)
        return QStringLiteral("0x60FF is left at %1").arg(target);

    const QList<Seen> frames = framesSince(mark);
    qsizetype first = -1;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        if (isStopFrame(frames[i])) {
            first = i;
            break;
        }
    }
    if (first < 0)
        return QStringLiteral("no stop frame reached the drive");
    for (qsizetype i = first; i < frames.size(); ++i) {
        if (frames[i].write && !isStopWrite(frames[i]))
            return QStringLiteral("written after the stop: %1=%2")
                .arg(frames[i].key)
                .arg(frames[i].value);
    }
    return QString();
}

void StopOnTheLineTest::everySeriesRunsToTheEndUnstopped_data() {
    QTest::addColumn<QString>("series");
    QTest::addColumn<int>("writes");
    for (const auto& [name, writes] : kSeries)
        QTest::newRow(name) << QString::fromLatin1(name) << writes;
}

void StopOnTheLineTest::everySeriesRunsToTheEndUnstopped() {
    // The step table below relies on these counts: a stop after the last
    // write of a series is a stop after it ended.
    SKIP_WITHOUT_PTY;
    QFETCH(QString, series);
    QFETCH(int, writes);
    resetDrive(2);
    const qsizetype mark = frameCount();
    await(runSeries(m_state.get(), series), 20s);
    QTRY_COMPARE(qsizetype([&] {
                     int count = 0;
                     for (const Seen& frame : framesSince(mark))
                         count += frame.write ? 1 : 0;
                     return count;
                 }()),
                 qsizetype(writes));
    await(m_state->controller()->stop(DriveController::StopKind::immediate));
}

void StopOnTheLineTest::stopAtEveryStepLeavesTheDriveOffAndStill_data() {
    QTest::addColumn<QString>("series");
    QTest::addColumn<int>("atWrite");
    QTest::addColumn<int>("quickStopOption");
    for (const auto& [name, writes] : kSeries) {
        for (int step = 0; step <= writes + 1; ++step)
            QTest::addRow("%s, write %d", name, step)
                << QString::fromLatin1(name) << step << (step % 3 == 2 ? 6 : 2);
    }
}

void StopOnTheLineTest::stopAtEveryStepLeavesTheDriveOffAndStill() {
    SKIP_WITHOUT_PTY;
    QFETCH(QString, series);
    QFETCH(int, atWrite);
    QFETCH(int, quickStopOption);
    QCOMPARE(trial(series, atWrite, std::nullopt, quickStopOption), QString());
}

void StopOnTheLineTest::stopAtRandomMomentsLeavesTheDriveOffAndStill() {
    SKIP_WITHOUT_PTY;
    const quint32 seed = 20261215;
    QRandomGenerator random(seed);
    for (int i = 0; i < 50; ++i) {
        const auto& [name, writes] = kSeries.at(random.bounded(int(kSeries.size())));
        Q_UNUSED(writes);
        const auto delay = std::chrono::milliseconds(random.bounded(400));
        const int option = random.bounded(2) ? 6 : 2;
        const QString outcome = trial(QString::fromLatin1(name), std::nullopt, delay, option);
        QVERIFY2(outcome.isEmpty(),
                 qPrintable(QStringLiteral("seed %1, trial %2: %3 after %4 ms: %5")
                                .arg(seed)
                                .arg(i)
                                .arg(QString::fromLatin1(name))
                                .arg(delay.count())
                                .arg(outcome)));
    }
}

void StopOnTheLineTest::disconnectingSwitchesATurningDriveOffFirst() {
    // Once the port is closed nobody could stop the motor from here.
    SKIP_WITHOUT_PTY;
    resetDrive(2);
    DriveController* controller = m_state->controller();
    await(runSeries(m_state.get(), QStringLiteral("jog")));
    QTRY_VERIFY(m_peer->withDrive([](DriveEmulator& drive) { return drive.velocity(); }) > 0);
    await(controller->disconnect());
    QVERIFY(!controller->connected());
    QVERIFY(m_peer->withDrive([](DriveEmulator& drive) { return drive.atRestAndOff(); }));
    QCOMPARE(m_peer->withDrive([](DriveEmulator& drive) { return drive.value(0x60FF, 0); }), 0u);
    await(controller->connectSerial(m_pty->portName(), 115200, 1));
}

void StopOnTheLineTest::enablingAfterAStopDoesNotMoveTheMotor_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("jog") << "jog";
    QTest::newRow("position") << "position";
    QTest::newRow("auto") << "auto";
}

void StopOnTheLineTest::enablingAfterAStopDoesNotMoveTheMotor() {
    // A jog and an unfinished position move leave a target velocity and a
    // target position behind; the next enable, in any mode, moves nothing.
    SKIP_WITHOUT_PTY;
    QFETCH(QString, mode);
    QCOMPARE(trial(QStringLiteral("jog"), std::nullopt, 150ms, 2), QString());
    QCOMPARE(trial(QStringLiteral("position move"), 7, std::nullopt, 2), QString());
    await(m_state->motion().setEnabled(true, mode));
    QTRY_COMPARE(m_peer->withDrive([](DriveEmulator& drive) { return drive.powerState(); }),
                 DriveEmulator::PowerState::operationEnabled);
    // The emulated drive moves at once when told to: at the target velocity,
    // or towards a new set-point.
    QCOMPARE(m_peer->withDrive([](DriveEmulator& drive) { return drive.velocity(); }), 0.0);
    await(m_state->controller()->stop(DriveController::StopKind::immediate));
}

void StopOnTheLineTest::aDriveThatDoesNotFollowTheStopIsSwitchedOffOrReported_data() {
    QTest::addColumn<QString>("misbehaviour"); // a fault the emulator understands, or
                                               // "ignores the quick stop"
    QTest::addColumn<QString>("failure");      // what Stop says, empty when it must work

    // Counted as at rest the moment it left quick stop, such a drive was
    // reported stopped while it turned on.
    QTest::newRow("quick stop not honoured") << "ignores the quick stop" << QString();
    QTest::newRow("every request refused")
        << "abort 0x08000022"
        << "Bad state: The drive did not confirm the stop and may still be enabled (Bad state: "
           "Device SDO abort: 0x08000022)";
}

void StopOnTheLineTest::aDriveThatDoesNotFollowTheStopIsSwitchedOffOrReported() {
    SKIP_WITHOUT_PTY;
    QFETCH(QString, misbehaviour);
    QFETCH(QString, failure);
    resetDrive(2);
    await(runSeries(m_state.get(), QStringLiteral("jog")));
    QTRY_VERIFY(m_peer->withDrive([](DriveEmulator& drive) { return drive.velocity(); }) > 0);
    m_peer->withDrive([&misbehaviour](DriveEmulator& drive) {
        if (misbehaviour == QLatin1String("ignores the quick stop"))
            drive.ignoreQuickStop();
        else
            drive.setFault(misbehaviour);
    });
    m_state->status.clear();

    QCOMPARE(failureOf(m_state->stopDrive()), failure);
    if (failure.isEmpty()) {
        QTRY_VERIFY(m_peer->withDrive([](DriveEmulator& drive) { return drive.atRestAndOff(); }));
        QVERIFY(m_state->controller()->logLines().join('\n').contains(
            QStringLiteral("The drive did not take the quick stop, disabling")));
    } else {
        // Nothing may claim the drive is off while it still turns.
        QVERIFY(m_peer->withDrive([](DriveEmulator& drive) { return drive.velocity(); }) > 0);
        QVERIFY(!m_state->status.contains(QStringLiteral("Stopped")));
        m_peer->withDrive([](DriveEmulator& drive) { drive.setFault(DriveFault()); });
        await(m_state->controller()->stop(DriveController::StopKind::immediate));
        QVERIFY(m_peer->withDrive([](DriveEmulator& drive) { return drive.atRestAndOff(); }));
    }
}

void StopOnTheLineTest::jogTurning() {
    // A stop left running by an earlier case would refuse the enable.
    DriveController* controller = m_state->controller();
    QTRY_VERIFY(!controller->stopping());
    await(runSeries(m_state.get(), QStringLiteral("jog")));
    QTRY_VERIFY(m_peer->withDrive([](DriveEmulator& drive) { return drive.velocity(); }) > 0);
    // As the window knows it: from the poll.
    QTRY_VERIFY(controller->enabled());
}

void StopOnTheLineTest::reconnectIfNeeded() {
    DriveController* controller = m_state->controller();
    if (!controller->connected())
        await(controller->connectSerial(m_pty->portName(), 115200, 1));
    QTRY_VERIFY(controller->responding());
}

bool StopOnTheLineTest::driveOffAndStill(QString* state) {
    return m_peer->withDrive([state](DriveEmulator& drive) {
        *state = DriveEmulator::stateName(drive.powerState()) +
                 QStringLiteral(", velocity %1, 0x60FF %2")
                     .arg(drive.velocity())
                     .arg(qint32(drive.value(0x60FF, 0)));
        return drive.powerState() == DriveEmulator::PowerState::switchOnDisabled &&
               drive.velocity() == 0 && drive.value(0x60FF, 0) == 0;
    });
}

void StopOnTheLineTest::everyWayOfStoppingLeadsOutOfQuickStop_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("origin"); // "input": the drive's own quick-stop input;
                                         // "our ramp": a Stop of ours still running
    QTest::addColumn<int>("quickStopOption");
    QTest::addColumn<int>("deceleration"); // 0x6085, counts/s^2, from 10240 counts/s
    for (const QString& way : kWaysOfStopping) {
        // Held at rest in quick stop active, powered.
        QTest::addRow("%s, input, holding", qPrintable(way)) << way << "input" << 6 << 200000;
        // Still on a ramp of five seconds.
        QTest::addRow("%s, input, long ramp, then off", qPrintable(way))
            << way << "input" << 2 << 2048;
        QTest::addRow("%s, input, long ramp, then holding", qPrintable(way))
            << way << "input" << 6 << 2048;
        QTest::addRow("%s, during our Stop's ramp", qPrintable(way))
            << way << "our ramp" << 2 << 2048;
    }
}

void StopOnTheLineTest::everyWayOfStoppingLeadsOutOfQuickStop() {
    // A drive in quick stop active ignores the shutdown word: whatever ends
    // the run must lead it out, and say so only once it is out.
    SKIP_WITHOUT_PTY;
    QFETCH(QString, way);
    QFETCH(QString, origin);
    QFETCH(int, quickStopOption);
    QFETCH(int, deceleration);
    resetDrive(quickStopOption);
    m_peer->withDrive(
        [deceleration](DriveEmulator& drive) { drive.setObject(0x6085, 0, 32, deceleration); });
    DriveController* controller = m_state->controller();
    jogTurning();
    std::optional<QCoro::Task<void>> firstStop;
    std::optional<QString> firstOutcome;
    if (origin == QLatin1String("input")) {
        m_peer->withDrive([](DriveEmulator& drive) { drive.quickStopInput(); });
        // The window learns of it from the poll.
        QTRY_VERIFY(controller->inQuickStop());
    } else {
        firstStop.emplace(stopAndNote(m_state.get(), &firstOutcome));
        QTRY_VERIFY(m_peer->withDrive([](DriveEmulator& drive) {
            return drive.powerState() == DriveEmulator::PowerState::quickStopActive;
        }));
    }
    QVERIFY(controller->motionHeld());

    const QString failure = failureOf(stopBy(m_state.get(), way));
    QString state;
    QVERIFY2(driveOffAndStill(&state), qPrintable(state));
    QCOMPARE(failure, QString());
    if (way != QLatin1String("disconnect")) {
        QVERIFY(!controller->enabled());
        // A Stop of ours still running sees the drive off at its next look.
        QTRY_VERIFY(!controller->motionHeld());
    }
    if (firstStop)
        QTRY_VERIFY(firstOutcome.has_value());
    reconnectIfNeeded();
}

void StopOnTheLineTest::movesPressedDuringTheRampAreRefused_data() {
    QTest::addColumn<QString>("control");
    for (const char* control : {"move to", "jog", "enable", "back and forth", "automatic run"})
        QTest::newRow(control) << QString::fromLatin1(control);
}

void StopOnTheLineTest::movesPressedDuringTheRampAreRefused() {
    // An enable or a new set-point during quick stop takes the drive back to
    // operation before it has come to rest.
    SKIP_WITHOUT_PTY;
    QFETCH(QString, control);
    resetDrive(2);
    m_peer->withDrive([](DriveEmulator& drive) { drive.setObject(0x6085, 0, 32, 10240); });
    DriveController* controller = m_state->controller();
    jogTurning();
    std::optional<QString> stopOutcome;
    QCoro::Task<void> stopping = stopAndNote(m_state.get(), &stopOutcome);
    QTRY_VERIFY(controller->quickStopping());
    const qsizetype mark = frameCount();
    // The commissioning screen offers none of them meanwhile; switching off
    // stays offered.
    m_state->route = QStringLiteral("Easy_form");
    const QVariantMap shown = FormBinding(*m_state).valueMap();
    for (const char* name :
         {"cw_bt", "ccw_bt", "speed_run_cb", "left_go_bt", "right_go_bt", "pos_auto_cb", "go_bt"})
        QVERIFY2(!shown.value(QString::fromLatin1(name) + QStringLiteral(".enabled")).toBool(),
                 name);
    QVERIFY(shown.value(QStringLiteral("jog_enable_mbt.enabled")).toBool());

    const QString refused = failureOf(pressDuringRamp(m_state.get(), control));
    QVERIFY2(refused.contains(QStringLiteral("The drive is being stopped")), qPrintable(refused));
    QTRY_VERIFY(stopOutcome.has_value());
    QCOMPARE(*stopOutcome, QString());
    for (const Seen& frame : framesSince(mark)) {
        if (frame.write)
            QVERIFY2(isStopWrite(frame),
                     qPrintable(QStringLiteral("%1=%2").arg(frame.key).arg(frame.value)));
    }
    QString state;
    QVERIFY2(driveOffAndStill(&state), qPrintable(state));
}

void StopOnTheLineTest::aDeafDriveStillGetsEveryStopWord_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<qint64>("firstWord");
    QTest::newRow("Stop, silent drive") << "Stop"
                                        << "silent" << qint64(0x0002);
    QTest::newRow("Stop, answers lost") << "Stop"
                                        << "answers lost" << qint64(0x0002);
    QTest::newRow("enable switch off, silent drive") << "enable switch off"
                                                     << "silent" << qint64(0x0086);
    QTest::newRow("enable switch off, answers lost") << "enable switch off"
                                                     << "answers lost" << qint64(0x0086);
}

void StopOnTheLineTest::aDeafDriveStillGetsEveryStopWord() {
    // A word that goes unanswered may still have been heard: the rest are
    // sent all the same, and the stop says it is not confirmed.
    SKIP_WITHOUT_PTY;
    QFETCH(QString, way);
    QFETCH(QString, fault);
    QFETCH(qint64, firstWord);
    resetDrive(2);
    jogTurning();
    m_peer->withDrive([&fault](DriveEmulator& drive) { drive.setFault(fault); });
    const qsizetype mark = frameCount();
    QElapsedTimer clock;
    clock.start();
    const QString failure = failureOf(stopBy(m_state.get(), way));
    const qint64 reported = clock.elapsed();
    const QList<Seen> frames = framesSince(mark);
    QString state;
    const bool off = driveOffAndStill(&state);
    const QStringList log = m_state->controller()->logLines().mid(0, 16);
    m_peer->withDrive([](DriveEmulator& drive) { drive.setFault(DriveFault()); });
    reconnectIfNeeded();
    QVERIFY2(failure.contains(QStringLiteral("may still be enabled")), qPrintable(failure));
    // Each word waited out a poll read's and then its own full answer time
    // before (10 to 12 s); the stop's own waits are far shorter now. The
    // precise figure is bench/stop_latency's.
    QVERIFY2(reported < 6000,
             qPrintable(QString::number(reported) + QLatin1Char('\n') + log.join('\n')));

    QList<QString> written;
    bool statusRead = false;
    for (const Seen& frame : frames) {
        if (frame.write)
            written.append(QStringLiteral("%1=%2").arg(frame.key).arg(frame.value, 0, 16));
        else if (frame.key == QLatin1String("604100"))
            statusRead = true;
    }
    for (const QString& word :
         {QStringLiteral("604000=%1").arg(firstWord, 0, 16), QStringLiteral("604000=0"),
          QStringLiteral("60FF00=0"), QStringLiteral("231003=0")})
        QVERIFY2(written.contains(word), qPrintable(written.join(QLatin1Char(' '))));
    QVERIFY(statusRead);
    // Heard, every word took: it is off, though nothing here could see it.
    if (fault == QLatin1String("answers lost"))
        QVERIFY2(off, qPrintable(state));
    QCOMPARE(failureOf(m_state->controller()->stop(DriveController::StopKind::immediate)),
             QString());
    QVERIFY(m_peer->withDrive([](DriveEmulator& drive) { return drive.atRestAndOff(); }));
}

int main(int argc, char** argv) {
    PtyPort::preloadShim(argv);
    QCoreApplication app(argc, argv);
    StopOnTheLineTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stop_on_the_line.moc"
