/*
 * Checks the waveform maths against signals whose answers are known in closed form: statistics,
 * time ranges, interpolation, column reduction for drawing, sampling regularity, spectra and step
 * responses. Helpers build the time stamps first and then compute a sine, a first-order lag or a
 * second-order response at exactly those times, so uneven sampling reaches the maths as real
 * captures would. Test tables hold the signal beside its expected figures, and the matching test
 * passes both through spans to the function under test. NaN in an expected column means no result
 * or not checked, and infinity means never settled. The spectrum tests share the transform
 * prepared for earlier sizes, so one of them changes the size between calls on purpose.
 */
#include "scope/wave_math.h"
#include "support/serial_line_times.h"

#include <QElapsedTimer>
#include <QtTest>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

// Test table cells are stored by meta-type, so an enum used as a column type has to be known
// there. The macro specialises a Qt template and must therefore stand at global scope, ahead of
// the anonymous namespace.
Q_DECLARE_METATYPE(wave::Spectrum::Refusal)

namespace {

using Samples = QList<double>;

// NaN compares unequal to everything, itself included, so the tests recognise this marker with
// std::isnan and not with ==.
constexpr double none = std::numeric_limits<double>::quiet_NaN();
// Used for a settling time that must be absent. It is kept apart from NaN, which leaves the
// settling time unchecked.
constexpr double never = std::numeric_limits<double>::infinity();
constexpr double pi = std::numbers::pi;

// The span borrows the list's storage, so the list must outlive its use. A temporary passed
// straight into a call is fine, since it lives to the end of the full expression.
std::span<const double> view(const Samples& samples) {
    return {samples.constData(), std::size_t(samples.size())};
}

// Times start + k·period up to end, computed per sample so that they do not
// drift the way a running sum would.
Samples regularTimes(double start, double end, double period) {
    // Rounding, not truncation, decides the count: 0.999 / 0.001 may come out a hair under 999,
    // and cutting it down would lose the last sample. Both ends are included, so 0 to 0.999 by
    // 0.001 gives 999 + 1 = 1000 times.
    const auto count = qsizetype(std::llround((end - start) / period)) + 1;
    Samples times;
    times.reserve(count);
    for (qsizetype k = 0; k < count; ++k)
        times.append(start + double(k) * period);
    return times;
}

// Turns n intervals into n + 1 times starting at 0. A test can thus place a gap by its index and
// still state the exact sum, from which the mean period follows.
Samples timesWithIntervals(const Samples& intervals) {
    Samples times{0};
    for (double interval : intervals)
        times.append(times.last() + interval);
    return times;
}

// The values follow from the given times, not from the sample index, so a jittered or paused time
// base samples the same continuous sine at the wrong moments a real capture would have.
Samples sine(const Samples& times, double amplitude, double frequency, double offset = 0) {
    Samples values;
    values.reserve(times.size());
    for (double t : times)
        values.append(offset + amplitude * std::sin(2 * pi * frequency * t));
    return values;
}

// A first-order lag with time constant `tau` from level `from` to level `to`,
// stepping at `stepTime`.
Samples firstOrder(const Samples& times, double stepTime, double from, double to, double tau) {
    // A sample exactly at the step time still holds the old level. With a step at 0 and samples
    // from 0 on, that one sample is all there is to read the initial level from.
    Samples values;
    for (double t : times)
        values.append(t <= stepTime ? from : to + (from - to) * std::exp(-(t - stepTime) / tau));
    return values;
}

// A second-order system with damping `zeta` (below 1) and natural angular
// frequency `omega`.
Samples secondOrder(const Samples& times, double stepTime, double from, double to, double zeta,
                    double omega) {
    // The damped frequency is real, and the division by the same root below is defined, only while
    // zeta is under 1. A zeta of 0 is allowed and reduces the response to 1 - cos(omega * s).
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    Samples values;
    for (double t : times) {
        // Time is counted from the step, and the fraction of the way covered is computed for a
        // unit step and then scaled. One formula so serves steps up and down: from 150 to 100 the
        // factor is simply -50.
        const double s = t - stepTime;
        const double way = s <= 0
                               ? 0
                               : 1 - std::exp(-zeta * omega * s) *
                                         (std::cos(damped * s) +
                                          zeta / std::sqrt(1 - zeta * zeta) * std::sin(damped * s));
        values.append(from + (to - from) * way);
    }
    return values;
}

// The level of a sine of this amplitude against 1 unit rms.
double rmsDb(double amplitude) {
    // A sine's rms is its amplitude over the square root of 2, so amplitude 1 reads -3.01 dB and
    // amplitude 2.5 reads about 4.95 dB.
    return 20 * std::log10(amplitude / std::numbers::sqrt2);
}

// `count` times `period` apart, each but the first and the last moved by up
// to `share` of a period either way, so the mean interval stays the period.
Samples jitteredTimes(int count, double period, double share) {
    // The seed is fixed and the C++ standard fixes this engine's output, so each run gets the same
    // jitter and a failure can be repeated.
    std::mt19937 generator(7);
    Samples times;
    for (int i = 0; i < count; ++i) {
        // The engine yields 32-bit values, so dividing by 2^32 gives a number from 0 up to but not
        // including 1, which the line below stretches to -share up to share.
        const double u = double(generator()) / 4294967296.0;
        // The ends stay put so that the span, and with it the achieved rate, is exact. The times
        // keep their order as long as the share is below one half, because two neighbours can
        // approach each other by twice the share.
        const bool end = i == 0 || i == count - 1;
        times.append((i + (end ? 0 : (2 * u - 1) * share)) * period);
    }
    return times;
}

// 1000 samples 1 ms apart but for one pause half way through, long enough
// to take `share` of the whole span.
Samples pausedTimes(double share) {
    // 999 intervals join 1000 samples. Index 499 is the middle one, with 499 normal intervals on
    // either side.
    Samples intervals(999, 0.001);
    // The other 998 intervals last 0.998 s, and a pause p must satisfy p / (p + 0.998) = share.
    // For 0.24 that gives 0.23952 / 0.76, about 0.315 s out of 1.313 s. The share must stay below
    // 1.
    intervals[499] = share * 0.998 / (1 - share);
    return timesWithIntervals(intervals);
}

// The textbook first peak of an underdamped step, in percent of the step: about 37.2 % for a
// damping of 0.3 and 16.3 % for 0.5.
double overshootOf(double zeta) {
    return 100 * std::exp(-zeta * pi / std::sqrt(1 - zeta * zeta));
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the one
// named without the suffix, which then runs once per row. A test without such a partner runs once.
class TestWaveMath : public QObject {
    Q_OBJECT

private slots:
    void statistics_data() {
        QTest::addColumn<Samples>("values");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("mean");
        QTest::addColumn<double>("rms");
        QTest::addColumn<double>("tolerance");

        // Ten whole periods of 100 samples each, so the mean is exactly 0.
        const Samples sineValues = sine(regularTimes(0, 0.999, 0.001), 3, 10);
        // With 100 samples to a period, the crest and the trough fall on samples 25 and 75, so the
        // extremes are the full amplitude and not something slightly below it.
        QTest::newRow("sine") << sineValues << -3.0 << 3.0 << 0.0 << 3 / std::sqrt(2.0) << 1e-9;
        // Squaring drops the sign, so the RMS is +4 where the mean is -4. The tolerance of 0
        // demands the exact values.
        QTest::newRow("one negative value: the RMS is its size")
            << Samples{-4} << -4.0 << -4.0 << -4.0 << 4.0 << 0.0;
        // A running sum of these misses the mean by about 2e-3, which puts
        // it below the minimum.
        const double position = 1e9 + 0.3;
        // The squares lie near 1e18, where neighbouring doubles are 128 apart. After the root that
        // amounts to some 6e-8, so 1e-6 is reachable for the RMS if the summing itself adds little
        // error.
        QTest::newRow("constant position near 1e9, 100000 samples")
            << Samples(100000, position) << position << position << position << position << 1e-6;
    }

    void statistics() {
        QFETCH(Samples, values);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(double, mean);
        QFETCH(double, rms);
        QFETCH(double, tolerance);

        const auto result = wave::statistics(view(values));
        QVERIFY(result);
        QCOMPARE(result->count, values.size());
        QCOMPARE(result->minimum, minimum);
        QCOMPARE(result->maximum, maximum);
        QCOMPARE(result->peakToPeak, maximum - minimum);
        // Compared by absolute distance, because QCOMPARE on doubles is relative and would accept
        // nothing but an exact 0 for the sine's mean.
        QVERIFY2(std::abs(result->mean - mean) <= tolerance,
                 qPrintable(QString::number(result->mean, 'g', 17)));
        QVERIFY2(std::abs(result->rms - rms) <= tolerance,
                 qPrintable(QString::number(result->rms, 'g', 17)));
    }

    // An empty capture has no extremes and no mean, so the answer is an empty optional and not a
    // set of zeros.
    void statisticsOfNothing() { QVERIFY(!wave::statistics({})); }

    void rangeOf_data() {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<qsizetype>("first"); // -1: none, wherever it points
        QTest::addColumn<qsizetype>("last");

        // The result is half open: samples 1, 2 and 3 are inside, so last is 4, one past the final
        // sample. Both edges of the asked range are inclusive.
        QTest::newRow("edges on samples are inside") << 1.0 << 3.0 << qsizetype(1) << qsizetype(4);
        QTest::newRow("edges between samples") << 0.5 << 2.5 << qsizetype(1) << qsizetype(3);
        QTest::newRow("wider than the capture") << -10.0 << 10.0 << qsizetype(0) << qsizetype(5);
        QTest::newRow("one instant") << 2.0 << 2.0 << qsizetype(2) << qsizetype(3);
        QTest::newRow("before all") << -3.0 << -1.0 << qsizetype(-1) << qsizetype(-1);
        QTest::newRow("after all") << 5.0 << 6.0 << qsizetype(-1) << qsizetype(-1);
        QTest::newRow("between two samples") << 1.2 << 1.8 << qsizetype(-1) << qsizetype(-1);
        // A range given backwards counts as empty; the edges are not swapped.
        QTest::newRow("reversed") << 3.0 << 1.0 << qsizetype(-1) << qsizetype(-1);
    }

    void rangeOf() {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(qsizetype, first);
        QFETCH(qsizetype, last);

        const Samples times{0, 1, 2, 3, 4};
        const auto [begin, end] = wave::rangeOf(view(times), from, to);
        if (first < 0) {
            // An empty range may point anywhere, but it has to stay within the array, so that a
            // caller can form a subspan from it without checking first.
            QCOMPARE(begin, end);
            QVERIFY(begin >= 0 && begin <= times.size());
        } else {
            QCOMPARE(begin, first);
            QCOMPARE(end, last);
        }
    }

    void valueAt_data() {
        QTest::addColumn<Samples>("times");
        QTest::addColumn<Samples>("values");
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("expected"); // NaN: none

        const Samples times{0, 1, 3};
        const Samples values{10, 20, -20};
        QTest::newRow("first sample") << times << values << 0.0 << 10.0;
        QTest::newRow("inner sample") << times << values << 1.0 << 20.0;
        QTest::newRow("last sample") << times << values << 3.0 << -20.0;
        // A quarter of the way from 10 to 20 gives 12.5. The next row covers the gap from 1 to 3,
        // where 2.5 is three quarters of the way from 20 to -20, hence -10: the weight comes from
        // the times, not from the index.
        QTest::newRow("between") << times << values << 0.25 << 12.5;
        QTest::newRow("across a longer gap") << times << values << 2.5 << -10.0;
        // Values are interpolated but not extrapolated, so even a thousandth outside the capture
        // gives none.
        QTest::newRow("before the first") << times << values << -0.001 << none;
        QTest::newRow("after the last") << times << values << 3.001 << none;
        QTest::newRow("not a time") << times << values << none << none;
        // One sample has no neighbour to interpolate towards, so it can answer for its own instant
        // and no other.
        QTest::newRow("lone sample, at it") << Samples{5} << Samples{7} << 5.0 << 7.0;
        QTest::newRow("lone sample, beside it") << Samples{5} << Samples{7} << 5.1 << none;
        QTest::newRow("no samples") << Samples{} << Samples{} << 0.0 << none;
    }

    void valueAt() {
        QFETCH(Samples, times);
        QFETCH(Samples, values);
        QFETCH(double, t);
        QFETCH(double, expected);

        const std::optional<double> value = wave::valueAt(view(times), view(values), t);
        if (std::isnan(expected)) {
            QVERIFY2(!value, qPrintable(QString::number(value.value_or(0))));
        } else {
            QVERIFY(value);
            QCOMPARE(*value, expected);
        }
    }

    void columnExtremes_data() {
        QTest::addColumn<Samples>("times");
        QTest::addColumn<Samples>("values");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        // Per column: count, minimum, maximum, first, last.
        QTest::addColumn<QList<Samples>>("expected");

        Samples spiky(20, 1);
        spiky[7] = 50;
        spiky[8] = -30;
        // Four columns over 0 to 19 are 4.75 wide. Samples 5 to 9 fall into the second, which must
        // show both 50 and -30 although its first and last samples are 1. Sample 19 lies on the
        // outer edge and joins the last column.
        QTest::newRow("a spike and a dip survive; the sample at `to` is in")
            << regularTimes(0, 19, 1) << spiky << 0.0 << 19.0
            << QList<Samples>{
                   {5, 1, 1, 1, 1}, {5, -30, 50, 1, 1}, {5, 1, 1, 1, 1}, {5, 1, 1, 1, 1}};
        // The columns are 3 wide, and the sample at 3, exactly on the border, belongs to the right
        // one. First and last keep the order in time, so lines drawn between columns join at the
        // true values.
        QTest::newRow("first and last in time order")
            << regularTimes(0, 5, 1) << Samples{3, 1, 2, 6, 4, 5} << 0.0 << 6.0
            << QList<Samples>{{3, 1, 3, 3, 2}, {3, 4, 6, 6, 5}};
        // Columns 0.25 wide leave the middle two without samples. They read all zeros, so the
        // count, not the values, tells an empty column from one holding zeros.
        QTest::newRow("empty columns")
            << Samples{0, 0.1, 0.95, 1} << Samples{1, 2, 3, 4} << 0.0 << 1.0
            << QList<Samples>{{2, 1, 2, 1, 2}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {2, 3, 4, 3, 4}};
        const Samples wide = regularTimes(-2, 12, 1);
        QTest::newRow("samples outside are left out")
            << wide << wide << 0.0 << 10.0 << QList<Samples>{{5, 0, 4, 0, 4}, {6, 5, 10, 5, 10}};
        QTest::newRow("nothing in range")
            << Samples{0, 1} << Samples{1, 2} << 5.0 << 6.0
            << QList<Samples>{{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}};
        // With from equal to to there is no width to divide by. The two samples at that instant go
        // into the last column, as a sample on the outer edge does elsewhere.
        QTest::newRow("a range of no width keeps its samples")
            << Samples{0, 1, 1, 2} << Samples{5, 6, 7, 8} << 1.0 << 1.0
            << QList<Samples>{{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {2, 6, 7, 6, 7}};
    }

    void columnExtremes() {
        QFETCH(Samples, times);
        QFETCH(Samples, values);
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(QList<Samples>, expected);

        std::vector<wave::Column> out;
        // The number of columns asked for is taken from the length of the expected list, so each
        // row sets its own plot width.
        wave::columnExtremes(view(times), view(values), from, to, int(expected.size()), out);
        QCOMPARE(qsizetype(out.size()), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const wave::Column& column = out[std::size_t(i)];
            const Samples got{double(column.count), column.minimum, column.maximum, column.first,
                              column.last};
            QVERIFY2(got == expected[i], qPrintable(QStringLiteral("column %1").arg(i)));
        }
    }

    // A repaint at the same width must neither allocate nor keep what the
    // previous one found.
    void columnExtremesReusesMemory() {
        // Stale nines in more elements than the call needs show two things at once: the vector
        // must shrink to 10, and what was left in the surviving elements must be overwritten.
        std::vector<wave::Column> out(50, wave::Column{9, 9, 9, 9, 9});
        out.reserve(64);
        // The address of a field in the first element changes if the vector moves to new memory,
        // so an equal address afterwards means the buffer was kept.
        const double* memory = &out.front().minimum;
        const Samples times{0.5};
        const Samples values{-1};

        wave::columnExtremes(view(times), view(values), 0, 10, 10, out);
        QCOMPARE(out.size(), std::size_t(10));
        QCOMPARE(&out.front().minimum, memory);
        QCOMPARE(out[0].count, qsizetype(1));
        // The only value is negative: a maximum that started from the cleared 0 would stay at 0
        // here.
        QCOMPARE(out[0].maximum, -1.0);
        for (std::size_t i = 1; i < out.size(); ++i)
            QVERIFY(out[i].count == 0 && out[i].minimum == 0 && out[i].last == 0);

        // A plot of no width gives no columns, and the ones from the call before are removed.
        wave::columnExtremes(view(times), view(values), 0, 10, 0, out);
        QVERIFY(out.empty());
    }

    void timing_data() {
        QTest::addColumn<Samples>("times");
        QTest::addColumn<double>("median");
        QTest::addColumn<double>("mean");
        QTest::addColumn<bool>("even");

        QTest::newRow("regular") << regularTimes(0, 0.099, 0.001) << 0.001 << 0.001 << true;

        // 98 intervals of 1 ms and one of 10 ms make 0.108 s. The gap moves the mean to about 1.09
        // ms but leaves the median at 1 ms, and one outlier in 99 still counts as even.
        Samples intervals(99, 0.001);
        intervals[40] = 0.010;
        QTest::newRow("one long gap in a hundred samples")
            << timesWithIntervals(intervals) << 0.001 << 0.108 / 99 << true;

        // Of 100 intervals, 95 must be near the median.
        Samples fiveGaps(100, 0.001);
        for (int i : {3, 20, 50, 70, 99})
            fiveGaps[i] = 0.005;
        QTest::newRow("five gaps in a hundred intervals")
            << timesWithIntervals(fiveGaps) << 0.001 << 0.120 / 100 << true;
        // One more gap leaves 94 of 100 intervals near the median, just under the limit that the
        // row before just meets.
        Samples sixGaps = fiveGaps;
        sixGaps[10] = 0.005;
        QTest::newRow("six gaps in a hundred intervals")
            << timesWithIntervals(sixGaps) << 0.001 << 0.124 / 100 << false;

        // 50 intervals of 1 ms and 49 of 2 ms: the median is 1 ms by a single interval, the mean
        // is 0.148 / 99, about 1.49 ms, and nearly half the intervals are far from the median.
        Samples alternating;
        for (int i = 0; i < 99; ++i)
            alternating.append(i % 2 == 0 ? 0.001 : 0.002);
        QTest::newRow("alternating 1 and 2 ms")
            << timesWithIntervals(alternating) << 0.001 << 0.148 / 99 << false;

        // The factor cycles through 0.85, 1 and 1.15, 33 times each, so the mean stays at 1 ms
        // while no interval strays more than 15 % from the median.
        Samples jitter;
        for (int i = 0; i < 99; ++i)
            jitter.append(0.001 * (1 + 0.15 * (i % 3 - 1)));
        QTest::newRow("jitter within a fifth")
            << timesWithIntervals(jitter) << 0.001 << 0.001 << true;

        // The intervals are 1, 2, 3 and 4, and the median is the mean of the middle two, 2.5.
        QTest::newRow("median of an even count of intervals")
            << Samples{0, 1, 3, 6, 10} << 2.5 << 2.5 << false;
        QTest::newRow("all at one instant") << Samples{1, 1, 1} << 0.0 << 0.0 << false;
        QTest::newRow("one sample") << Samples{1} << 0.0 << 0.0 << false;
    }

    void timing() {
        QFETCH(Samples, times);
        QFETCH(double, median);
        QFETCH(double, mean);
        QFETCH(bool, even);

        const wave::Timing result = wave::timing(view(times));
        QVERIFY2(std::abs(result.medianPeriod - median) < 1e-12,
                 qPrintable(QString::number(result.medianPeriod)));
        QVERIFY2(std::abs(result.meanPeriod - mean) < 1e-12,
                 qPrintable(QString::number(result.meanPeriod)));
        QCOMPARE(result.even, even);
    }

    void spectrum_data() {
        QTest::addColumn<Samples>("times");
        QTest::addColumn<Samples>("values");
        QTest::addColumn<qsizetype>("bins");
        QTest::addColumn<double>("sampleRate");
        QTest::addColumn<double>("peakFrequency"); // NaN: not checked
        QTest::addColumn<double>("peakDb");        // NaN: not checked
        QTest::addColumn<double>("dbTolerance");
        QTest::addColumn<double>("dcDb"); // NaN: not checked
        QTest::addColumn<bool>("evenlySampled");

        const Samples second = regularTimes(0, 0.999, 0.001);
        // 1000 samples give 1000 / 2 + 1 = 501 bins from 0 to 500 Hz, 1 Hz apart, so 37 Hz lies
        // exactly on bin 37.
        QTest::newRow("sine on a bin") << second << sine(second, 2.5, 37) << qsizetype(501)
                                       << 1000.0 << 37.0 << rmsDb(2.5) << 0.1 << none << true;
        // Between bins the Hann window loses up to 1.42 dB.
        QTest::newRow("sine between bins") << second << sine(second, 2.5, 37.3) << qsizetype(501)
                                           << 1000.0 << 37.0 << rmsDb(2.5) << 1.5 << none << true;
        // The mean lies at 180 dB and spills into bin 1; the ripple must still
        // be the peak, and read right despite the transform's float.
        QTest::newRow("one count of ripple on a position near 1e9")
            << second << sine(second, 1, 50, 1e9) << qsizetype(501) << 1000.0 << 50.0 << rmsDb(1)
            << 0.1 << 180.0 << true;
        const Samples odd = regularTimes(0, 1, 0.001);
        // 1001 samples leave 1000 for the transform, so there are again 501 bins. The rate is
        // still 1000 Hz, because it comes from the time stamps.
        QTest::newRow("odd count: the last sample is dropped")
            << odd << sine(odd, 1, 100) << qsizetype(501) << 1000.0 << 100.0 << rmsDb(1) << 0.1
            << none << true;
        // The logarithm of zero is minus infinity, so the level is held at -200 dB. All bins are
        // equal here, which is why the peak's frequency is not checked.
        QTest::newRow("silence reads the floor")
            << regularTimes(0, 0.063, 0.001) << Samples(64, 0) << qsizetype(33) << 1000.0 << none
            << -200.0 << 0.0 << -200.0 << true;

        Samples alternating;
        for (int i = 0; i < 999; ++i)
            alternating.append(i % 2 == 0 ? 0.001 : 0.002);
        const Samples uneven = timesWithIntervals(alternating);
        // The achieved rate is 999 samples over 1.498 s, not the median's 1000.
        QTest::newRow("alternating 1 and 2 ms: the mean rate, flagged")
            << uneven << sine(uneven, 1, 10) << qsizetype(501) << 999 / 1.498 << 10.0 << rmsDb(1)
            << 1.5 << none << false;

        const Samples eight = regularTimes(0, 0.7, 0.1);
        // Eight samples at 10 Hz give five bins 1.25 Hz apart, with 2.5 Hz on bin 2. Seven samples
        // are refused, so eight is the smallest count that works.
        QTest::newRow("eight samples are enough") << eight << sine(eight, 1, 2.5) << qsizetype(5)
                                                  << 10.0 << 2.5 << rmsDb(1) << 0.1 << none << true;
        const Samples seven = regularTimes(0, 0.6, 0.1);
        QTest::newRow("seven are not") << seven << sine(seven, 1, 2.5) << qsizetype(0) << 0.0
                                       << none << none << 0.0 << none << false;
    }

    void spectrum() {
        QFETCH(Samples, times);
        QFETCH(Samples, values);
        QFETCH(qsizetype, bins);
        QFETCH(double, sampleRate);
        QFETCH(double, peakFrequency);
        QFETCH(double, peakDb);
        QFETCH(double, dbTolerance);
        QFETCH(double, dcDb);
        QFETCH(bool, evenlySampled);

        const wave::Spectrum result = wave::spectrum(view(times), view(values));
        QCOMPARE(qsizetype(result.frequency.size()), bins);
        QCOMPARE(qsizetype(result.magnitudeDb.size()), bins);
        QCOMPARE(result.evenlySampled, evenlySampled);
        // A refused capture has no bin to name, so the peak index is -1 and the checks below,
        // which index the arrays by it, do not apply.
        if (bins == 0) {
            QCOMPARE(result.peak, qsizetype(-1));
            return;
        }
        QVERIFY(std::abs(result.sampleRate - sampleRate) < 1e-6 * sampleRate);
        // The count of samples that went into the transform, recovered from the bins: 501 bins
        // mean 1000 samples, also where 1001 were given.
        const double used = 2.0 * double(bins - 1);
        for (qsizetype k = 0; k < bins; ++k) {
            QVERIFY(std::abs(result.frequency[std::size_t(k)] - double(k) * sampleRate / used) <
                    1e-9 * sampleRate);
            QVERIFY(result.magnitudeDb[std::size_t(k)] >= -200);
        }
        // The peak is never bin 0, which holds the mean. Otherwise a position with a large offset
        // would always report 0 Hz in place of its ripple.
        QVERIFY(result.peak >= 1 && result.peak < bins);
        QCOMPARE(result.peakFrequency, result.frequency[std::size_t(result.peak)]);
        QCOMPARE(result.peakDb, result.magnitudeDb[std::size_t(result.peak)]);
        if (!std::isnan(peakFrequency))
            QVERIFY2(std::abs(result.peakFrequency - peakFrequency) <= sampleRate / used,
                     qPrintable(QString::number(result.peakFrequency)));
        if (!std::isnan(peakDb))
            QVERIFY2(std::abs(result.peakDb - peakDb) <= dbTolerance,
                     qPrintable(QString::number(result.peakDb)));
        if (!std::isnan(dcDb))
            QVERIFY2(std::abs(result.magnitudeDb[0] - dcDb) <= 0.1,
                     qPrintable(QString::number(result.magnitudeDb[0])));
    }

    // The transform is prepared once per size; a change of size in between
    // must not leave a stale one in use, and a long capture stays quick even
    // when half its count is a prime (99,998 = 2 · 49,999).
    void spectrumFollowsChangingSizes() {
        // 1000 comes back at the end, after smaller and larger sizes, so a preparation left over
        // from another size would show as a wrong peak.
        for (const qsizetype count : {1000, 512, 99998, 100000, 1000}) {
            const double rate = 10000;
            const Samples times = regularTimes(0, double(count - 1) / rate, 1 / rate);
            // Moves 1250 Hz to the nearest bin, which lets the level be checked tightly. At 512
            // samples bin 64 is 1250 Hz exactly; at 99,998 the bin is 12,499.75, rounded to
            // 12,500, which is about 1250.025 Hz.
            const double frequency = std::round(1250 * double(count) / rate) * rate / double(count);
            const Samples values = sine(times, 1, frequency);
            QElapsedTimer clock;
            clock.start();
            const wave::Spectrum result = wave::spectrum(view(times), view(values));
            QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
            QCOMPARE(qsizetype(result.magnitudeDb.size()), count / 2 + 1);
            QVERIFY2(std::abs(result.peakFrequency - frequency) < 1e-6,
                     qPrintable(QString::number(result.peakFrequency)));
            QVERIFY2(std::abs(result.peakDb - rmsDb(1)) < 0.1,
                     qPrintable(QString::number(result.peakDb)));
            // On a bin, the Hann window leaves nothing beyond the neighbours.
            double elsewhere = -200;
            // Finds the strongest level outside the peak and its two neighbours, which the window
            // itself fills. Starting at -200, the floor of the scale, lets any bin replace it.
            for (qsizetype k = 0; k < qsizetype(result.magnitudeDb.size()); ++k) {
                if (std::abs(k - result.peak) > 1)
                    elsewhere = std::max(elsewhere, result.magnitudeDb[std::size_t(k)]);
            }
            QVERIFY2(elsewhere < -80, qPrintable(QString::number(elsewhere)));
        }
    }

    // A tone on the time base of a serial line, on an even one and on a
    // jittered one: found within a bin of its frequency, at its level
    // against 1 unit rms, on an axis that ends at half the achieved rate.
    void spectrumOfATone_data() {
        QTest::addColumn<Samples>("times");
        QTest::addColumn<double>("frequency"); // moved onto the nearest bin
        QTest::addColumn<double>("amplitude");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("dbTolerance");
        QTest::addColumn<bool>("even");

        // Taking the median interval for the period would read this tone
        // some 1.4 times too high. What the straight lines across the pause
        // and the longer intervals miss takes about half a dB off.
        QTest::newRow("serial line, with a pause of 454 ms")
            << serialLineTimes(2000) << 5.0 << 300.0 << 1500.0 << 1.0 << false;
        QTest::newRow("even, 1 ms")
            << regularTimes(0, 1.999, 0.001) << 37.0 << 2.5 << 0.0 << 0.1 << true;
        // Two neighbours moved by up to 0.2 ms each can change their interval by 0.4 ms. Roughly a
        // quarter of the intervals so differ from 1 ms by more than a fifth, which is why the row
        // expects uneven sampling.
        QTest::newRow("jitter of a fifth of the interval")
            << jitteredTimes(2000, 0.001, 0.2) << 120.0 << 1.0 << -40.0 << 0.3 << false;
    }

    void spectrumOfATone() {
        QFETCH(Samples, times);
        QFETCH(double, frequency);
        QFETCH(double, amplitude);
        QFETCH(double, offset);
        QFETCH(double, dbTolerance);
        QFETCH(bool, even);

        // The achieved rate is the number of intervals over the whole span, so pauses lower it.
        const double rate = double(times.size() - 1) / (times.last() - times.first());
        // An odd count loses one sample in the transform, so the bin width divides by the even
        // count. For 2000 samples at 1000 Hz a bin is 0.5 Hz, and 37 Hz is bin 74.
        const double bin = rate / double(times.size() - times.size() % 2);
        // On a bin the window takes nothing off the level.
        const double tone = std::round(frequency / bin) * bin;
        const wave::Spectrum result =
            wave::spectrum(view(times), view(sine(times, amplitude, tone, offset)));
        QCOMPARE(result.refusal, wave::Spectrum::Refusal::none);
        QCOMPARE(result.evenlySampled, even);
        QVERIFY2(std::abs(result.sampleRate - rate) <= 1e-9 * rate,
                 qPrintable(QString::number(result.sampleRate)));
        QVERIFY(std::abs(result.frequency.back() - rate / 2) <= 1e-9 * rate);
        QVERIFY2(std::abs(result.peakFrequency - tone) <= bin,
                 qPrintable(QStringLiteral("%1 Hz for %2 Hz").arg(result.peakFrequency).arg(tone)));
        QVERIFY2(
            std::abs(result.peakDb - rmsDb(amplitude)) <= dbTolerance,
            qPrintable(QStringLiteral("%1 dB for %2 dB").arg(result.peakDb).arg(rmsDb(amplitude))));
        // The mean reads at its own level.
        if (offset != 0)
            QVERIFY2(std::abs(result.magnitudeDb[0] - 20 * std::log10(std::abs(offset))) < 0.1,
                     qPrintable(QString::number(result.magnitudeDb[0])));
    }

    void spectrumRefusal_data() {
        using Refusal = wave::Spectrum::Refusal;
        QTest::addColumn<Samples>("times");
        QTest::addColumn<Refusal>("refusal");
        QTest::addColumn<double>("gapShare"); // NaN: not checked

        // The two pauses lie either side of the accepted limit. The share is reported in both
        // cases, so a bridged pause can be shown to the user too.
        QTest::newRow("a pause of 24 % is bridged") << pausedTimes(0.24) << Refusal::none << 0.24;
        QTest::newRow("a pause of 26 % is not") << pausedTimes(0.26) << Refusal::gaps << 0.26;
        // The 25-50 ms intervals of the serial line are not gaps, the stall is.
        QTest::newRow("a serial line stalled for half a minute")
            << serialLineTimes(2000, 30) << Refusal::gaps << none;
        QTest::newRow("seven samples")
            << regularTimes(0, 0.006, 0.001) << Refusal::tooFewSamples << none;
        // Ten samples pass the minimum count, so the refusal rests on the times alone. A span of
        // zero would leave no rate to divide by.
        QTest::newRow("all at one instant")
            << Samples(10, 1.0) << Refusal::timesDoNotAdvance << none;
        QTest::newRow("out of order")
            << Samples{0, 1, 2, 3, 5, 4, 6, 7, 8, 9} << Refusal::timesDoNotAdvance << none;
        QTest::newRow("a time that is not a number")
            << Samples{0, 1, 2, 3, none, 5, 6, 7, 8, 9} << Refusal::timesDoNotAdvance << none;
    }

    void spectrumRefusal() {
        using Refusal = wave::Spectrum::Refusal;
        QFETCH(Samples, times);
        QFETCH(Refusal, refusal);
        QFETCH(double, gapShare);

        // The sine is taken at the faulty times themselves, so the row with a NaN time has a NaN
        // value as well, and the refusal must come before either reaches the transform.
        const wave::Spectrum result = wave::spectrum(view(times), view(sine(times, 1, 3)));
        QCOMPARE(result.refusal, refusal);
        QCOMPARE(result.frequency.empty(), refusal != Refusal::none);
        QCOMPARE(result.magnitudeDb.empty(), refusal != Refusal::none);
        QCOMPARE(result.peak < 0, refusal != Refusal::none);
        // A gap is judged against the mean interval, the span divided by the number of intervals,
        // and the longest one has to exceed the set multiple of it.
        if (refusal == Refusal::gaps)
            QVERIFY(result.longestGap > wave::kGapIntervals * (times.last() - times.first()) /
                                            double(times.size() - 1));
        if (!std::isnan(gapShare))
            QVERIFY2(std::abs(result.gapShare - gapShare) < 1e-9,
                     qPrintable(QString::number(result.gapShare)));
    }

    void stepResponse_data() {
        QTest::addColumn<Samples>("times");
        QTest::addColumn<Samples>("values");
        QTest::addColumn<double>("stepTime");
        QTest::addColumn<double>("target"); // NaN: unknown
        QTest::addColumn<double>("initial");
        QTest::addColumn<double>("final");
        QTest::addColumn<double>("riseTime"); // NaN: not checked
        QTest::addColumn<double>("riseTolerance");
        QTest::addColumn<double>("overshoot");
        QTest::addColumn<double>("overshootTolerance");
        QTest::addColumn<double>("settlingTime"); // NaN: not checked; infinite: never

        const double tau = 0.125;
        // Rise time runs from 10 % to 90 % of the step. A lag reaches them at tau * ln(10/9) and
        // tau * ln(10), so the difference is tau * ln 9, about 0.275 s here.
        const double firstOrderRise = tau * std::log(9.0);
        // Within 2 % once exp(-t/tau) ≤ 0.02, at t = 0.489 s: the sample at 0.5 s.
        const Samples lag = regularTimes(0, 5, 0.05);
        QTest::newRow("first order up, sampled at 50 ms")
            << lag << firstOrder(lag, 0, 0, 4, tau) << 0.0 << 4.0 << 0.0 << 4.0 << firstOrderRise
            << 0.005 << 0.0 << 1e-6 << 0.5;
        // Stepping 20 ms after a sample, the first sample after it has
        // already moved: the crossing is then good to a sample period.
        const Samples early = regularTimes(-0.5, 5, 0.05);
        // The response enters the 2 % band at 0.02 + 0.489 = 0.509 s. The next sample is at 0.55
        // s, and counted from the step that is 0.53 s. The target of -2.5 against a final -2
        // leaves a steady-state error of -0.5.
        QTest::newRow("first order down across zero, between samples")
            << early << firstOrder(early, 0.02, 10, -2, tau) << 0.02 << -2.5 << 10.0 << -2.0
            << firstOrderRise << 0.05 << 0.0 << 1e-6 << 0.53;
        // Doubles near 1e9 are about 1.2e-7 apart, a visible fraction of a two-count step, so the
        // overshoot gets a looser tolerance than in the rows above.
        QTest::newRow("two counts on a position near 1e9")
            << lag << firstOrder(lag, 0, 1e9, 1e9 + 2, tau) << 0.0 << none << 1e9 << 1e9 + 2
            << firstOrderRise << 0.005 << 0.0 << 1e-4 << 0.5;

        const Samples fine = regularTimes(0, 10, 0.001);
        const double omega = 2 * pi;
        // Ten seconds let the oscillation die away: by the last tenth its envelope is down to
        // about 4e-8 of the step, so the final level can be checked to a millionth.
        QTest::newRow("second order up, damping 0.3")
            << fine << secondOrder(fine, 0, 100, 150, 0.3, omega) << 0.0 << none << 100.0 << 150.0
            << none << 0.0 << overshootOf(0.3) << 0.05 << none;
        QTest::newRow("second order down, damping 0.5")
            << fine << secondOrder(fine, 0, 150, 100, 0.5, omega) << 0.0 << none << 150.0 << 100.0
            << none << 0.0 << overshootOf(0.5) << 0.05 << none;
        // 1 − cos(ωt): its last tenth is one whole period, which averages to 1.
        QTest::newRow("undamped never settles")
            << fine << secondOrder(fine, 0, 0, 1, 0, omega) << 0.0 << none << 0.0 << 1.0
            << (std::acos(0.1) - std::acos(0.9)) / omega << 0.001 << 100.0 << 0.01 << never;
    }

    void stepResponse() {
        QFETCH(Samples, times);
        QFETCH(Samples, values);
        QFETCH(double, stepTime);
        QFETCH(double, target);
        QFETCH(double, initial);
        QFETCH(double, final);
        QFETCH(double, riseTime);
        QFETCH(double, riseTolerance);
        QFETCH(double, overshoot);
        QFETCH(double, overshootTolerance);
        QFETCH(double, settlingTime);

        const std::optional<double> known =
            std::isnan(target) ? std::nullopt : std::optional<double>(target);
        const auto result = wave::stepResponse(view(times), view(values), stepTime, known);
        QVERIFY(result);
        // Level tolerances scale with the step. The relative QCOMPARE would allow an error of
        // about 1e-3 at 1e9, far too coarse for a step of 2.
        const double step = std::abs(final - initial);
        QCOMPARE(result->stepTime, stepTime);
        QVERIFY2(std::abs(result->initial - initial) < 1e-6 * step,
                 qPrintable(QString::number(result->initial, 'g', 17)));
        QVERIFY2(std::abs(result->final - final) < 1e-6 * step,
                 qPrintable(QString::number(result->final, 'g', 17)));
        if (!std::isnan(riseTime))
            QVERIFY2(std::abs(result->riseTime - riseTime) <= riseTolerance,
                     qPrintable(QString::number(result->riseTime)));
        QVERIFY2(std::abs(result->overshootPercent - overshoot) <= overshootTolerance,
                 qPrintable(QString::number(result->overshootPercent)));
        if (std::isinf(settlingTime)) {
            QVERIFY2(!result->settlingTime, qPrintable(QString::number(*result->settlingTime)));
        } else if (!std::isnan(settlingTime)) {
            QVERIFY(result->settlingTime);
            QVERIFY2(std::abs(*result->settlingTime - settlingTime) < 1e-9,
                     qPrintable(QString::number(*result->settlingTime)));
        }
        // The steady-state error exists exactly when a target was given, and its sign is target
        // minus final, so a response that stops short of a higher target reads positive.
        QCOMPARE(result->steadyStateError.has_value(), known.has_value());
        if (known)
            QVERIFY(std::abs(*result->steadyStateError - (target - final)) < 1e-6);
    }

    void stepResponseRefused_data() {
        QTest::addColumn<Samples>("values");
        QTest::addColumn<double>("stepTime");

        QTest::newRow("flat") << Samples(50, 5) << 0.0;
        // A change of half a count is refused at this position while the two-count step above is
        // accepted, so what counts as a step must not be lost in the coarseness of the values.
        Samples halfCount(50, 1e9);
        for (qsizetype i = 10; i < halfCount.size(); ++i)
            halfCount[i] += 0.5;
        QTest::newRow("half a count on a position near 1e9") << halfCount << 0.0;
        Samples step(50, 0);
        for (qsizetype i = 10; i < step.size(); ++i)
            step[i] = 1;
        QTest::newRow("no sample before the step") << step << -1.0;
        // The last sample is at 49, and one at the step time belongs to the part before it, so
        // nothing remains to measure a response on.
        QTest::newRow("no sample after the step") << step << 49.0;
    }

    void stepResponseRefused() {
        QFETCH(Samples, values);
        QFETCH(double, stepTime);
        const Samples times = regularTimes(0, double(values.size() - 1), 1);
        QVERIFY(!wave::stepResponse(view(times), view(values), stepTime));
    }

    void stepEdges_data() {
        QTest::addColumn<Samples>("values");
        QTest::addColumn<double>("minimumJump");
        QTest::addColumn<QList<qsizetype>>("edges");

        // An edge is the index of the first sample after the jump: 0 to 5 gives index 2 and 5 to
        // -5 gives index 4. Direction does not matter, only the size.
        QTest::newRow("up and down")
            << Samples{0, 0, 5, 5, -5, -5} << 1.0 << QList<qsizetype>{2, 4};
        QTest::newRow("a jump of exactly the minimum")
            << Samples{0, 1, 2} << 1.0 << QList<qsizetype>{1, 2};
        // The differences are 0.3, -0.5 and 0.3, all smaller than the minimum of 1.
        QTest::newRow("noise below it") << Samples{0, 0.3, -0.2, 0.1} << 1.0 << QList<qsizetype>{};
        QTest::newRow("one value") << Samples{3} << 1.0 << QList<qsizetype>{};
    }

    void stepEdges() {
        QFETCH(Samples, values);
        QFETCH(double, minimumJump);
        QFETCH(QList<qsizetype>, edges);
        const std::vector<qsizetype> found = wave::stepEdges(view(values), minimumJump);
        QCOMPARE(QList<qsizetype>(found.begin(), found.end()), edges);
    }
};

// Supplies a main with a QCoreApplication, so no display is needed. The moc output is included
// after it because the test class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestWaveMath)
#include "tst_wave_math.moc"
