// The plot places a value through the mapping and the read-out turns a Y
// cursor back into a value through its inverse: for every axes mode, scale
// and offset the round trip gives the value back, in the channel's unit.
#include "scope/value_mapping.h"

#include <QTest>

#include <cmath>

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

QTEST_GUILESS_MAIN(ValueMappingTest)
#include "tst_value_mapping.moc"
