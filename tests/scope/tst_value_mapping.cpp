// The plot places a value through the mapping and the read-out turns a Y
// cursor back into a value through its inverse: for every axes mode, scale
// and offset the round trip gives the value back, in the channel's unit.
#include "scope/value_mapping.h"

#include <QTest>

#include <cmath>
#include <numbers>

namespace {

// Four channels over three samples: a sine-like swing on channel 1, a flat
// line on channel 2, a negative ramp on channel 3, large values on channel 4.
WaveData sample() {
    WaveData wave;
    wave.append(0.0, {-200.0, 7.0, 0.0, 1.0e6});
    wave.append(0.1, {300.0, 7.0, -50.0, 1.5e6});
    wave.append(0.2, {100.0, 7.0, -100.0, 2.0e6});
    return wave;
}

} // namespace

class ValueMappingTest : public QObject {
    Q_OBJECT

private slots:
    void aCursorReadsTheValueDrawnThere_data();
    void aCursorReadsTheValueDrawnThere();
    void theNormalisedViewPutsThePeakAtItsReach();
    void statisticsReadInTheUnit();
    void theReadout_data();
    void theReadout();
};

void ValueMappingTest::aCursorReadsTheValueDrawnThere_data() {
    QTest::addColumn<int>("axes");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("gain");
    QTest::addColumn<double>("unitOffset");
    const int normalised = int(ScopeView::Axes::normalised);
    const int perChannel = int(ScopeView::Axes::perChannel);
    const int shared = int(ScopeView::Axes::shared);
    QTest::newRow("normalised, raw") << normalised << 1.0 << 0.0 << 1.0 << 0.0;
    QTest::newRow("normalised, scaled and shifted") << normalised << 10.0 << -0.5 << 1.0 << 0.0;
    QTest::newRow("normalised, in a unit") << normalised << 0.1 << 0.25 << 0.006 << 0.0;
    QTest::newRow("per channel, in a unit") << perChannel << 1.0 << 0.0 << 0.006 << 2.0;
    QTest::newRow("per channel, falling unit") << perChannel << 1.0 << 0.0 << -3.0 << 0.0;
    QTest::newRow("shared axis") << shared << 1.0 << 0.0 << 0.5 << -10.0;
}

void ValueMappingTest::aCursorReadsTheValueDrawnThere() {
    QFETCH(int, axes);
    QFETCH(double, scale);
    QFETCH(double, offset);
    QFETCH(double, gain);
    QFETCH(double, unitOffset);
    const WaveData wave = sample();
    scopemap::Setup setup;
    setup.axes = ScopeView::Axes(axes);
    setup.scales = {scale, scale, scale, scale};
    setup.offsets = {offset, offset, offset, offset};
    for (ChannelUnit& unit : setup.units)
        unit = {QStringLiteral("u"), gain, unitOffset};
    const auto mappings = scopemap::valueMappings(setup, wave);
    for (int channel = 0; channel < WaveData::kChannels; ++channel) {
        for (const double raw : wave.channel(channel)) {
            const double fraction = mappings[size_t(channel)].fractionOf(raw);
            const std::optional<double> back = mappings[size_t(channel)].rawAt(fraction);
            QVERIFY(back);
            QVERIFY2(std::abs(*back - raw) <= 1e-9 * std::max(1.0, std::abs(raw)),
                     qPrintable(QStringLiteral("channel %1: %2 read back as %3")
                                    .arg(channel + 1)
                                    .arg(raw)
                                    .arg(*back)));
        }
    }
    // Outside the normalised view every trace lies inside its fitted range.
    if (setup.axes != ScopeView::Axes::normalised) {
        for (int channel = 0; channel < WaveData::kChannels; ++channel)
            for (const double raw : wave.channel(channel)) {
                const double fraction = mappings[size_t(channel)].fractionOf(raw);
                QVERIFY(fraction >= 0 && fraction <= 1);
            }
    }
}

void ValueMappingTest::theNormalisedViewPutsThePeakAtItsReach() {
    scopemap::Setup setup;
    const auto mappings = scopemap::valueMappings(setup, sample());
    // Channel 1 peaks at 300: at 0.5 + reach; its smallest, -200, below the middle.
    QCOMPARE(mappings[0].fractionOf(300), 0.5 + scopemap::kReach);
    QCOMPARE(mappings[0].fractionOf(0), 0.5);
    // A flat channel at scale 0 cannot be read back.
    setup.scales = {0, 1, 1, 1};
    QVERIFY(!scopemap::valueMappings(setup, sample())[0].rawAt(0.7));
}

void ValueMappingTest::statisticsReadInTheUnit() {
    const QList<double> raw = {-10, 0, 10, 20};
    // A falling unit turns the raw maximum into the smallest value.
    const auto stats = scopemap::statisticsInUnit(raw, {QStringLiteral("rpm"), -2, 5});
    QVERIFY(stats);
    QCOMPARE(stats->minimum, -35.0);
    QCOMPARE(stats->maximum, 25.0);
    QCOMPARE(stats->mean, -5.0);
    QCOMPARE(stats->peakToPeak, 60.0);
    // The RMS of the values in the unit: 25, 5, -15, -35.
    QCOMPARE(stats->rms, std::sqrt((625.0 + 25 + 225 + 1225) / 4));
    QVERIFY(!scopemap::statisticsInUnit({}, {}));
}

namespace {

// 2 s at 10 ms on CH1 (201 samples), the other channels flat.
WaveData signal(int kind) {
    WaveData wave;
    for (int i = 0; i <= 200; ++i) {
        const double t = i * 0.01;
        const double value = kind == 0   ? 100 * t
                             : kind == 1 ? 50 * std::sin(2 * std::numbers::pi * 2.5 * t)
                                         : 20 + 100 * std::sin(2 * std::numbers::pi * 5 * t);
        wave.append(t, {value, 0, 0, 0});
    }
    return wave;
}

using Expected = QList<double>; // t1, t2, x1, x2, y1, y2, minimum, maximum, mean; NaN: none

} // namespace

void ValueMappingTest::theReadout_data() {
    QTest::addColumn<int>("kind"); // 0 ramp 100·t, 1 sine 2.5 Hz of 50, 2 sine 5 Hz of 100 on 20
    QTest::addColumn<int>("axes");
    QTest::addColumn<QList<double>>("cursors"); // x1, x2, y1, y2; NaN: off
    QTest::addColumn<QList<double>>("view");    // x0, x1
    QTest::addColumn<double>("gain");
    QTest::addColumn<Expected>("expected");
    const double off = std::nan("");
    const int normalised = int(ScopeView::Axes::normalised);
    const int perChannel = int(ScopeView::Axes::perChannel);
    QTest::newRow("ramp, on samples")
        << 0 << normalised << QList<double>{0.25, 0.75, off, off} << QList<double>{0, 1} << 1.0
        << Expected{0.5, 1.5, 50, 150, off, off, 0, 200, 100};
    QTest::newRow("ramp, between samples")
        << 0 << normalised << QList<double>{0.2525, 0.5, off, off} << QList<double>{0, 1} << 1.0
        << Expected{0.505, 1.0, 50.5, 100, off, off, 0, 200, 100};
    QTest::newRow("ramp, cursors swapped")
        << 0 << normalised << QList<double>{0.75, 0.25, off, off} << QList<double>{0, 1} << 1.0
        << Expected{1.5, 0.5, 150, 50, off, off, 0, 200, 100};
    QTest::newRow("sine, crest and trough")
        << 1 << normalised << QList<double>{0.05, 0.15, off, off} << QList<double>{0, 1} << 1.0
        << Expected{0.1, 0.3, 50, -50, off, off, -50, 50, 0};
    // On an axis of its own the ramp spans 0-200 padded by 5 % each side.
    QTest::newRow("value cursors through the axis")
        << 0 << perChannel << QList<double>{off, off, 0.5, 1.0} << QList<double>{0, 1} << 1.0
        << Expected{off, off, off, off, 100, 210, 0, 200, 100};
    // In the normalised view the peak, 200, sits at 0.5 + reach.
    QTest::newRow("value cursors, normalised")
        << 0 << normalised << QList<double>{off, off, 0.5, 0.5 + scopemap::kReach}
        << QList<double>{0, 1} << 1.0 << Expected{off, off, off, off, 0, 200, 0, 200, 100};
    QTest::newRow("in a unit") << 0 << perChannel << QList<double>{0.25, off, 1.0, off}
                               << QList<double>{0, 1} << 0.5
                               << Expected{0.5, off, 25, off, 105, off, 0, 100, 50};
    // Statistics cover the view: the first quarter period of the 5 Hz sine
    // only rises from 20 to 120.
    QTest::newRow("statistics over the whole capture")
        << 2 << normalised << QList<double>{off, off, off, off} << QList<double>{0, 1} << 1.0
        << Expected{off, off, off, off, off, off, -80, 120, 20};
    QTest::newRow("statistics over the view")
        << 2 << normalised << QList<double>{off, off, off, off} << QList<double>{0, 0.025} << 1.0
        << Expected{off, off, off, off, off, off, 20, 120, off};
}

void ValueMappingTest::theReadout() {
    QFETCH(int, kind);
    QFETCH(int, axes);
    QFETCH(QList<double>, cursors);
    QFETCH(QList<double>, view);
    QFETCH(double, gain);
    QFETCH(Expected, expected);
    auto optional = [](double value) {
        return std::isnan(value) ? std::nullopt : std::optional<double>(value);
    };
    scopemap::Setup setup;
    setup.axes = ScopeView::Axes(axes);
    setup.hidden = {1, 2, 3};
    setup.units[0] = {QStringLiteral("u"), gain, 0};
    ScopeView shown;
    shown.axes = setup.axes;
    shown.x0 = view[0];
    shown.x1 = view[1];
    const ScopeCursors placed{optional(cursors[0]), optional(cursors[1]), optional(cursors[2]),
                              optional(cursors[3])};
    const scopemap::Reading reading = scopemap::readout(signal(kind), setup, shown, placed);
    QVERIFY(reading.channels[0]);
    for (int channel = 1; channel < WaveData::kChannels; ++channel)
        QVERIFY(!reading.channels[size_t(channel)]);
    const scopemap::ChannelReading& ch1 = *reading.channels[0];
    QVERIFY(ch1.stats);
    const QList<std::optional<double>> got = {
        reading.t1,         reading.t2,         ch1.x1,         ch1.x2, ch1.y1, ch1.y2,
        ch1.stats->minimum, ch1.stats->maximum, ch1.stats->mean};
    const QStringList names = {"t1", "t2", "x1", "x2", "y1", "y2", "minimum", "maximum", "mean"};
    for (qsizetype i = 0; i < got.size(); ++i) {
        if (std::isnan(expected[i])) {
            // Not asked of this row, or none: a cursor that is off reads nothing.
            if (i < 6)
                QVERIFY2(!got[i], qPrintable(names[i]));
            continue;
        }
        QVERIFY2(got[i], qPrintable(names[i]));
        QVERIFY2(std::abs(*got[i] - expected[i]) < 1e-6 * std::max(1.0, std::abs(expected[i])) ||
                     (i >= 6 && std::abs(*got[i] - expected[i]) < 0.05),
                 qPrintable(
                     QStringLiteral("%1: %2, not %3").arg(names[i]).arg(*got[i]).arg(expected[i])));
    }
}

QTEST_GUILESS_MAIN(ValueMappingTest)
#include "tst_value_mapping.moc"
