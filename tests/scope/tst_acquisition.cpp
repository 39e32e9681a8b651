// The trigger of the waveform monitor: which sample fires it for each edge
// and mode, how many samples before it a frame keeps, and when gathering
// ends.
#include "scope/acquisition.h"

#include <QtTest>

Q_DECLARE_METATYPE(TriggerMode)
Q_DECLARE_METATYPE(TriggerEdge)

namespace {

// Feeds the values as samples 0, 1, 2, ... at 1 s apart; channel 0 carries
// the value, channel 1 the sample's number so a frame shows which it kept.
void feed(Acquisition& acquisition, const QList<double>& values, int from = 0) {
    for (qsizetype i = 0; i < values.size(); ++i) {
        const double number = double(from + i);
        acquisition.push(number, {values.at(i), number, 0, 0}, values.at(i));
    }
}

std::vector<double> numbersOf(const WaveData& frame) {
    return frame.channels[1];
}

} // namespace

class AcquisitionTest : public QObject {
    Q_OBJECT

private slots:
    void firesOnTheCrossingSample_data();
    void firesOnTheCrossingSample();
    void hysteresisStopsNoiseFromRetriggering();
    void freeRunTakesTheCountAndStops();
    void normalModeRearmsAndKeepsTheLastFrame();
    void automaticModeTakesAFrameAfterTheTimeOut();
    void forcedTriggerWaitsForThePretrigger();
    void stopKeepsWhatWasGathered();
};

void AcquisitionTest::firesOnTheCrossingSample_data() {
    QTest::addColumn<TriggerMode>("mode");
    QTest::addColumn<TriggerEdge>("edge");
    QTest::addColumn<double>("level");
    QTest::addColumn<int>("pretrigger");
    QTest::addColumn<QList<double>>("signal");
    // The sample number the trigger of the last frame lands on; -1 for no
    // triggered frame.
    QTest::addColumn<int>("fired");

    const auto single = TriggerMode::single;
    const auto normal = TriggerMode::normal;
    const auto automatic = TriggerMode::automatic;
    const QList<double> up = {-5, -5, -5, -5, 5, 5, 5, -5, -5, -5, -5, -5};
    const QList<double> down = {5, 5, 5, 5, -5, -5, -5, 5, 5, 5, 5, 5};
    for (const auto& [name, mode] :
         {std::pair{"single", single}, std::pair{"normal", normal}, std::pair{"auto", automatic}}) {
        const auto row = [name](const char* what) -> QTestData& {
            return QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(what, name)));
        };
        row("rising") << mode << TriggerEdge::rising << 0.0 << 2 << up << 4;
        row("falling") << mode << TriggerEdge::falling << 0.0 << 2 << up << 7;
        row("either edge, rising first") << mode << TriggerEdge::either << 0.0 << 2 << up << 4;
        row("either edge, falling first") << mode << TriggerEdge::either << 0.0 << 2 << down << 4;
        row("level reached exactly counts") << mode << TriggerEdge::rising << 5.0 << 1 << up << 4;
    }
    QTest::newRow("rising while the pretrigger fills is not taken")
        << single << TriggerEdge::rising << 0.0 << 3 << QList<double>{-5, -5, 5, 5, 5, 5, 5, 5}
        << -1;
    QTest::newRow("starting above the level is no rising edge")
        << single << TriggerEdge::rising << 0.0 << 0 << QList<double>{5, 6, 7, 8, 9} << -1;
    QTest::newRow("falling after a slow ramp")
        << single << TriggerEdge::falling << 2.5 << 3
        << QList<double>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0} << 7;
    // After a frame the edge memory is that of the samples just before the
    // re-arm: a crossing inside the frame is gone with it, one between the
    // frame's last sample and the first re-armed one is an edge.
    QTest::newRow("normal, either edge, re-armed on a flat low after a frame that fell")
        << normal << TriggerEdge::either << 0.0 << 0
        << QList<double>{-5, 5, 5, 5, -5, -5, -5, -5, -5, -5} << 1;
    QTest::newRow("normal, rising from the frame's last sample to the first re-armed one")
        << normal << TriggerEdge::rising << 0.0 << 0
        << QList<double>{-5, 5, 5, 5, -5, 5, 5, 5, 5, 5, 5, 5} << 5;
    // Auto's time-out starts a frame at sample 8 while the signal is low; it
    // crosses inside that frame and stays on the far side.
    QTest::newRow("auto, re-armed on a flat high after a frame without trigger")
        << automatic << TriggerEdge::rising << 0.0 << 0
        << QList<double>{-5, -5, -5, -5, -5, -5, -5, -5, -5, 5, 5, 5, 5, 5, 5, 5} << -1;
    QTest::newRow("auto, either edge, re-armed on a flat low after a frame without trigger")
        << automatic << TriggerEdge::either << 0.0 << 0
        << QList<double>{5, 5, 5, 5, 5, 5, 5, 5, 5, -5, -5, -5, -5, -5, -5, -5} << -1;
}

void AcquisitionTest::firesOnTheCrossingSample() {
    QFETCH(TriggerMode, mode);
    QFETCH(TriggerEdge, edge);
    QFETCH(double, level);
    QFETCH(int, pretrigger);
    QFETCH(QList<double>, signal);
    QFETCH(int, fired);

    TriggerSettings settings;
    settings.mode = mode;
    settings.edge = edge;
    settings.level = level;
    settings.pretrigger = pretrigger;
    settings.count = 4;
    settings.autoTimeout = 8;
    Acquisition acquisition(settings);
    feed(acquisition, signal);

    if (fired < 0) {
        QVERIFY(acquisition.state() != AcquisitionState::triggered);
        QVERIFY(!acquisition.triggerIndex());
        return;
    }
    QCOMPARE(acquisition.state(),
             mode == TriggerMode::single ? AcquisitionState::stopped : AcquisitionState::armed);
    QVERIFY(acquisition.frames() >= 1);
    const WaveData& frame = acquisition.frame();
    QCOMPARE(frame.size(), 4);
    QCOMPARE(acquisition.triggerIndex(), std::optional<qsizetype>(pretrigger));
    QCOMPARE(frame.channels[1].at(size_t(pretrigger)), double(fired));
    // The frame is consecutive samples: the pretrigger ones come first, in order.
    for (qsizetype i = 0; i < frame.size(); ++i)
        QCOMPARE(frame.channels[1].at(size_t(i)), double(fired - pretrigger + i));
}

void AcquisitionTest::hysteresisStopsNoiseFromRetriggering() {
    TriggerSettings settings;
    settings.mode = TriggerMode::normal;
    settings.edge = TriggerEdge::rising;
    settings.level = 0;
    settings.hysteresis = 1;
    settings.count = 1;
    Acquisition acquisition(settings);
    // Noise of ±0.5 around the level after one clean rise: one frame only.
    feed(acquisition, {-3, 2, -0.5, 0.5, -0.5, 0.5, -0.5, 0.5});
    QCOMPARE(acquisition.frames(), 1);
    // A real swing below the band arms it again.
    feed(acquisition, {-2, 1}, 8);
    QCOMPARE(acquisition.frames(), 2);
    QCOMPARE(acquisition.frame().channels[1].at(0), 9.0);
}

void AcquisitionTest::freeRunTakesTheCountAndStops() {
    TriggerSettings settings;
    settings.mode = TriggerMode::freeRun;
    settings.count = 5;
    settings.pretrigger = 3; // no trigger, so nothing comes before it
    Acquisition acquisition(settings);
    QCOMPARE(acquisition.state(), AcquisitionState::autoRun);
    feed(acquisition, {1, 2, 3});
    // Gathering shows as it grows.
    QCOMPARE(acquisition.frame().size(), 3);
    feed(acquisition, {4, 5, 6, 7}, 3);
    QCOMPARE(acquisition.state(), AcquisitionState::stopped);
    QCOMPARE(numbersOf(acquisition.frame()), (std::vector<double>{0, 1, 2, 3, 4}));
    QVERIFY(!acquisition.triggerIndex());
}

void AcquisitionTest::normalModeRearmsAndKeepsTheLastFrame() {
    TriggerSettings settings;
    settings.mode = TriggerMode::normal;
    settings.count = 3;
    settings.pretrigger = 1;
    Acquisition acquisition(settings);
    feed(acquisition, {-1, 1, 1, 1, 1, 1});
    QCOMPARE(acquisition.frames(), 1);
    QCOMPARE(acquisition.state(), AcquisitionState::armed);
    QCOMPARE(numbersOf(acquisition.frame()), (std::vector<double>{0, 1, 2}));
    // While armed again, the last frame stays on show.
    feed(acquisition, {-1, -1}, 6);
    QCOMPARE(numbersOf(acquisition.frame()), (std::vector<double>{0, 1, 2}));
    feed(acquisition, {1, 1, 1}, 8);
    QCOMPARE(acquisition.frames(), 2);
    QCOMPARE(numbersOf(acquisition.frame()), (std::vector<double>{7, 8, 9}));
}

void AcquisitionTest::automaticModeTakesAFrameAfterTheTimeOut() {
    TriggerSettings settings;
    settings.mode = TriggerMode::automatic;
    settings.count = 3;
    settings.autoTimeout = 4;
    Acquisition acquisition(settings);
    // Samples 0-3 wait; sample 4 is 4 s after arming and starts a frame.
    feed(acquisition, {-1, -1, -1, -1});
    QCOMPARE(acquisition.state(), AcquisitionState::armed);
    feed(acquisition, {-1}, 4);
    QCOMPARE(acquisition.state(), AcquisitionState::autoRun);
    feed(acquisition, {-1, -1}, 5);
    QCOMPARE(acquisition.frames(), 1);
    QCOMPARE(numbersOf(acquisition.frame()), (std::vector<double>{4, 5, 6}));
    QVERIFY(!acquisition.triggerIndex());
    // A real edge before the next time-out is a triggered frame.
    feed(acquisition, {-1, 1, 1, 1}, 7);
    QCOMPARE(acquisition.frames(), 2);
    QCOMPARE(acquisition.triggerIndex(), std::optional<qsizetype>(0));
    QCOMPARE(numbersOf(acquisition.frame()), (std::vector<double>{8, 9, 10}));
}

void AcquisitionTest::forcedTriggerWaitsForThePretrigger() {
    TriggerSettings settings;
    settings.mode = TriggerMode::single;
    settings.source = -1;
    settings.count = 5;
    settings.pretrigger = 3;
    Acquisition acquisition(settings);
    // A rolling buffer of the last three samples before the event.
    feed(acquisition, {0, 0, 0, 0, 0, 0, 0});
    acquisition.forceTrigger();
    feed(acquisition, {9, 9, 9}, 7);
    QCOMPARE(acquisition.state(), AcquisitionState::stopped);
    QCOMPARE(numbersOf(acquisition.frame()), (std::vector<double>{4, 5, 6, 7, 8}));
    QCOMPARE(acquisition.triggerIndex(), std::optional<qsizetype>(3));
}

void AcquisitionTest::stopKeepsWhatWasGathered() {
    TriggerSettings settings;
    settings.mode = TriggerMode::freeRun;
    settings.count = 100;
    Acquisition acquisition(settings);
    feed(acquisition, {1, 2, 3});
    acquisition.stop();
    feed(acquisition, {4, 5}, 3);
    QCOMPARE(acquisition.state(), AcquisitionState::stopped);
    QCOMPARE(numbersOf(acquisition.frame()), (std::vector<double>{0, 1, 2}));
}

QTEST_GUILESS_MAIN(AcquisitionTest)
#include "tst_acquisition.moc"
