/*
 * Draws ScopePainter into an off-screen image and judges the result by its pixels, with no window
 * involved. The helpers form a chain: flatSamples makes the data, plot wraps it in a painter with
 * one scale and offset for all four channels, and paint renders that on a white canvas. The tests
 * then search the image by colour, with rowOf for the height of a trace and pixelsOfChannel for
 * whether a channel shows at all. The fixed coordinates depend on kCanvas, so a change to its size
 * or to the painter's margins moves them all. The last test calls sampleValue directly and paints
 * nothing.
 */
#include "app/screens/scope_painter.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>

namespace {

// The order matters: a key's place in this list is the channel number used by the hidden sets, the
// scales and offsets, and kChannelColours.
const QStringList kKeys = {QStringLiteral("606C00"), QStringLiteral("606300"),
                           QStringLiteral("607800"), QStringLiteral("60FF00")};
const QSize kCanvas(400, 260); // plot area 58, 20, 320 x 200
constexpr int kColumn = 360;   // inside the area, clear of grid lines and legend

// Samples 50 ms apart in which every channel holds the same value.
QList<DriveSample> flatSamples(qint64 value, int count = 5) {
    QList<DriveSample> samples;
    // Five samples run from 1.0 to 1.2 s, so the time axis has a real width even though the values
    // never change.
    for (int i = 0; i < count; ++i) {
        DriveSample sample;
        sample.time = 1.0 + 0.05 * i;
        for (const QString& key : kKeys)
            sample.values.insert(key, value);
        samples.append(sample);
    }
    return samples;
}

QImage paint(const ScopePainter& painter) {
    QImage image(kCanvas, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. White is also what the label test counts as blank, so
    // another fill would break it.
    image.fill(Qt::white);
    QPainter on(&image);
    painter.paint(on, kCanvas);
    return image;
}

ScopePainter plot(QList<DriveSample> samples, QSet<int> hidden, double scale = 1, double offset = 0,
                  std::optional<double> cursor = std::nullopt) {
    return ScopePainter(std::move(samples), std::move(hidden), {scale, scale, scale, scale},
                        {offset, offset, offset, offset}, cursor, kKeys,
                        QStringLiteral("Time (s)"));
}

int distance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
           std::abs(qBlue(a) - qBlue(b));
}

// The row of a column whose pixel comes closest to the colour, or -1 when
// nothing there is even near it.
int rowOf(const QImage& image, int x, QRgb colour) {
    int best = -1;
    // Colour distance can reach 765, so starting at 400 is what makes a column with nothing
    // similar return -1. The comparison below is strict, so of two equally close rows the upper
    // one wins.
    int bestDistance = 400;
    for (int y = 0; y < image.height(); ++y) {
        const int d = distance(image.pixel(x, y), colour);
        if (d < bestDistance) {
            bestDistance = d;
            best = y;
        }
    }
    return best;
}

// Pixels anywhere that are clearly of the hue of the given channel.
int pixelsOfChannel(const QImage& image, int channel) {
    int found = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            // The margins keep out black, white and grey: with r = g = b no test can pass.
            // Channels 0 and 3 are both strong in red, and blue tells them apart, so each test
            // compares two components.
            const bool hit = channel == 0   ? r > g + 60 && r > b + 60
                             : channel == 1 ? g > r + 40 && g > b + 40
                             : channel == 2 ? b > r + 60 && b > g + 40
                                            : r > g + 60 && b > g + 60;
            found += hit ? 1 : 0;
        }
    }
    return found;
}

} // namespace

class ScopePainterTest : public QObject {
    Q_OBJECT

private slots:
    void traceHeight_data();
    void traceHeight();
    void hiddenChannelLeavesNoColour();
    void cursorColumnIsBlack();
    void noSamplesDrawsNoTraceAndNoTimeLabels();
    void sampleValueFallsBackToTheSampleFields_data();
    void sampleValueFallsBackToTheSampleFields();
};

void ScopePainterTest::traceHeight_data() {
    QTest::addColumn<qint64>("value");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("offset");
    QTest::addColumn<int>("expectedRow");
    // Middle of the area is 120; a normalised 1 reaches 0.42 x 200 = 84 above it.
    QTest::newRow("all zero: flat at mid-height") << qint64(0) << 1.0 << 0.0 << 120;
    QTest::newRow("offset 1 raises by 42 %") << qint64(0) << 1.0 << 1.0 << 36;
    QTest::newRow("negative offset lowers") << qint64(0) << 1.0 << -0.5 << 162;
    // The peak counts as a magnitude: -7000 / 7000 = -1, which puts the trace at 120 + 84 = 204.
    // The sign survives the normalising.
    QTest::newRow("a value at its peak reaches 42 %") << qint64(-7000) << 1.0 << 0.0 << 204;
    // 7000 normalises to 1 and the scale halves it, so the trace rises 0.5 x 84 = 42 rows, to 78.
    QTest::newRow("scale shrinks the normalised value") << qint64(7000) << 0.5 << 0.0 << 78;
}

void ScopePainterTest::traceHeight() {
    QFETCH(qint64, value);
    QFETCH(double, scale);
    QFETCH(double, offset);
    QFETCH(int, expectedRow);
    // Channels 1 to 3 are hidden because all four hold the same value and their traces would lie
    // on top of channel 0.
    const QImage image = paint(plot(flatSamples(value), {1, 2, 3}, scale, offset));
    const int row = rowOf(image, kColumn, ScopePainter::kChannelColours[0]);
    // One row of slack allows for rounding and line smoothing. A row of -1 still fails, since the
    // smallest expected row is 36.
    QVERIFY2(std::abs(row - expectedRow) <= 1, qPrintable(QString::number(row)));
}

void ScopePainterTest::hiddenChannelLeavesNoColour() {
    QList<DriveSample> samples = flatSamples(0, 20);
    // Channel 0 alternates between 0 and 100, while channel 3 steps through 0, 400, 800, 1200 and
    // 1600. The different periods keep the traces from covering each other completely, so each
    // colour can be found.
    for (int i = 0; i < samples.size(); ++i) // four different waves
        for (int c = 0; c < 4; ++c)
            samples[i].values.insert(kKeys.at(c), qint64((i % (c + 2)) * 100 * (c + 1)));
    const QImage all = paint(plot(samples, {}));
    const QImage withoutSecond = paint(plot(samples, {1}));
    for (int channel = 0; channel < 4; ++channel)
        QVERIFY(pixelsOfChannel(all, channel) > 0);
    QCOMPARE(pixelsOfChannel(withoutSecond, 1), 0); // neither trace nor legend
    QVERIFY(pixelsOfChannel(withoutSecond, 0) > 0);
    QVERIFY(pixelsOfChannel(withoutSecond, 2) > 0);
}

void ScopePainterTest::cursorColumnIsBlack() {
    // x = 58 + 320 x 0.25 = 138
    const QImage image = paint(plot(flatSamples(0), {0, 1, 2, 3}, 1, 0, 0.25));
    bool found = false;
    // The line may land a pixel to either side of 138, but one single column must be black all the
    // way. Rows 22 to 217 stay two pixels inside the area, clear of its border.
    for (int x = 137; x <= 139 && !found; ++x) {
        bool black = true;
        for (int y = 22; y < 218; ++y)
            black = black && image.pixel(x, y) == qRgb(0, 0, 0);
        found = black;
    }
    QVERIFY(found);
    // Without a cursor the same column holds no black at all.
    const QImage none = paint(plot(flatSamples(0), {0, 1, 2, 3}));
    for (int y = 22; y < 218; ++y)
        QVERIFY(none.pixel(138, y) != qRgb(0, 0, 0));
}

void ScopePainterTest::noSamplesDrawsNoTraceAndNoTimeLabels() {
    const QImage empty = paint(plot({}, {}));
    const QImage full = paint(plot(flatSamples(0), {}));
    // The time labels sit in the strip under the area (bottom 220, + 5).
    auto inked = [](const QImage& image) {
        int count = 0;
        // Rows 225 to 236 hold the labels, and anything not pure white counts as ink. The full
        // plot is measured too, so a strip in the wrong place cannot pass as empty.
        for (int y = 225; y < 237; ++y)
            for (int x = 40; x < 390; ++x)
                count += image.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
        return count;
    };
    QCOMPARE(inked(empty), 0);
    QVERIFY(inked(full) > 0);
    // No channel is hidden in this plot, so the legend colours must be missing as well as the
    // traces.
    for (int channel = 0; channel < 4; ++channel)
        QCOMPARE(pixelsOfChannel(empty, channel), 0);
}

void ScopePainterTest::sampleValueFallsBackToTheSampleFields_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("expected");
    QTest::newRow("polled value wins") << "606C00" << 11.0;
    QTest::newRow("position from the sample") << "606300" << -2.5;
    QTest::newRow("current from the sample") << "607800" << 3.25;
    QTest::newRow("anything else is 0") << "60FF00" << 0.0;
}

void ScopePainterTest::sampleValueFallsBackToTheSampleFields() {
    QFETCH(QString, key);
    QFETCH(double, expected);
    DriveSample sample;
    // The velocity field differs from the polled 606C00 value on purpose: getting 11 and not 99
    // shows that the polled map comes first.
    sample.velocity = 99;
    sample.position = -2.5;
    sample.current = 3.25;
    sample.values.insert(QStringLiteral("606C00"), 11);
    QCOMPARE(sampleValue(sample, key), expected);
}

QTEST_MAIN(ScopePainterTest)
#include "tst_scope_painter.moc"
