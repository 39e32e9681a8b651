// Axis labels at round places: a 1-2-5 step, and exactly the decimals the
// step needs, so that a narrow range far from zero no longer prints the
// same label nine times and no label reads a value it is not drawn at.
#include "scope/axis_ticks.h"

#include <QSet>
#include <QTest>

#include <cmath>
#include <limits>

// One table drives one test: each row gives a range, a wanted count, and the step and labels
// expected from axis::ticks. Rows with two or more ticks then go through checks that hold for any
// range, so a new row gets them for free.
class AxisTicksTest : public QObject {
    Q_OBJECT

private slots:
    void ticks_data() {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<int>("wanted");
        QTest::addColumn<double>("step");
        QTest::addColumn<QStringList>("labels");

        QTest::newRow("7629.39 ± 0.0002")
            << 7629.3898 << 7629.3902 << 8 << 5e-5
            << QStringList{"7629.38980", "7629.38985", "7629.38990", "7629.38995", "7629.39000",
                           "7629.39005", "7629.39010", "7629.39015", "7629.39020"};
        QTest::newRow("0 to 1") << 0.0 << 1.0 << 10 << 0.1
                                << QStringList{"0.0", "0.1", "0.2", "0.3", "0.4", "0.5",
                                               "0.6", "0.7", "0.8", "0.9", "1.0"};
        QTest::newRow("-3 to a million")
            << -3.0 << 1e6 << 8 << 2e5
            << QStringList{"0", "200000", "400000", "600000", "800000", "1000000"};
        // No "-0.0" where the range crosses zero.
        QTest::newRow("across zero")
            << -0.35 << 0.35 << 7 << 0.1
            << QStringList{"-0.3", "-0.2", "-0.1", "0.0", "0.1", "0.2", "0.3"};
        QTest::newRow("ends given the other way round")
            << 1.0 << 0.0 << 5 << 0.2 << QStringList{"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"};
        // 25.5 / 6 is 4.25, and the next 1-2-5 step up is 5. The ticks are the multiples inside
        // the range, from 5 to 25, not the ends themselves.
        QTest::newRow("a step of 5, ends between ticks")
            << 2.4 << 27.9 << 6 << 5.0 << QStringList{"5", "10", "15", "20", "25"};
        QTest::newRow("a millionth")
            << 0.0 << 1e-6 << 5 << 2e-7 << QStringList{"0.0000000", "0.0000002", "0.0000004",
                                                       "0.0000006", "0.0000008", "0.0000010"};
        // At a step of 1e-12 the labels change to exponent form, zero included, while the 2e-7
        // step above still prints plain decimals.
        QTest::newRow("too fine for plain decimals")
            << 0.0 << 5e-12 << 5 << 1e-12
            << QStringList{"0e+00", "1e-12", "2e-12", "3e-12", "4e-12", "5e-12"};
        QTest::newRow("a position near 1e9 with a ripple of four counts")
            << 999999998.0 << 1000000002.0 << 8 << 0.5
            << QStringList{"999999998.0",  "999999998.5",  "999999999.0",
                           "999999999.5",  "1000000000.0", "1000000000.5",
                           "1000000001.0", "1000000001.5", "1000000002.0"};
        // A double near 1e9 holds no more than that: one tick, not labels
        // that differ in digits it does not have.
        QTest::newRow("narrower than a double can tell apart")
            << 1e9 << 1e9 + 1e-6 << 8 << 1e-3 << QStringList{"1000000000.000"};
        // A range without width still gets one label, at its value, with step 0. Infinite or NaN
        // ends and a wanted count of 0 give no ticks at all.
        QTest::newRow("no width") << 7.0 << 7.0 << 8 << 0.0 << QStringList{"7"};
        QTest::newRow("no end") << 0.0 << std::numeric_limits<double>::infinity() << 8 << 0.0
                                << QStringList{};
        QTest::newRow("no end, not a number")
            << std::numeric_limits<double>::quiet_NaN() << 1.0 << 8 << 0.0 << QStringList{};
        QTest::newRow("none wanted") << 0.0 << 1.0 << 0 << 0.0 << QStringList{};
    }

    void ticks() {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(int, wanted);
        QFETCH(double, step);
        QFETCH(QStringList, labels);

        const axis::Ticks result = axis::ticks(from, to, wanted);
        QStringList got;
        for (const axis::Tick& tick : result.ticks)
            got.append(tick.label);
        QCOMPARE(got, labels);
        // The tolerance scales with the step, so 2e-7 is checked as strictly as 2e5. Where 0 is
        // expected the step has to be exactly 0, and a NaN step fails.
        QVERIFY2(std::abs(result.step - step) <= 1e-12 * step,
                 qPrintable(QString::number(result.step, 'g', 17)));
        if (result.ticks.size() < 2)
            return;

        QCOMPARE(QSet<QString>(got.begin(), got.end()).size(), got.size());
        // `wanted` counts intervals, not ticks: 0 to 1 with 10 wanted gives eleven labels.
        QVERIFY(qsizetype(result.ticks.size()) <= wanted + 1);
        // The ends may be given in either order, but the ticks are expected in ascending order.
        const double low = std::min(from, to);
        const double high = std::max(from, to);
        for (std::size_t i = 0; i < result.ticks.size(); ++i) {
            const axis::Tick& tick = result.ticks[i];
            // Inside the range, on a multiple of the step, reading its value.
            QVERIFY(tick.value >= low - 1e-6 * step && tick.value <= high + 1e-6 * step);
            const double multiples = tick.value / step;
            QVERIFY2(std::abs(multiples - std::round(multiples)) < 1e-6,
                     qPrintable(QString::number(tick.value, 'g', 17)));
            // Catches labels with too few decimals. With a step of 0.5, 999999998.5 printed
            // without decimals would be off by 0.5, far above the 0.005 allowed.
            QVERIFY2(std::abs(tick.label.toDouble() - tick.value) <= step / 100,
                     qPrintable(tick.label));
            // Neighbours lie exactly one step apart, so a tick left out in the middle or a
            // descending order fails here.
            if (i > 0)
                QVERIFY(std::abs(tick.value - result.ticks[i - 1].value - step) <= 1e-6 * step);
        }
    }
};

QTEST_GUILESS_MAIN(AxisTicksTest)
#include "tst_axis_ticks.moc"
