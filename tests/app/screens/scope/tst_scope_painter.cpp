#include "app/screens/scope/scope_painter.h"
#include "drive/drive_controller.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <numbers>

Q_DECLARE_METATYPE(ScopeView)
Q_DECLARE_METATYPE(ScopeView::Axes)
using Positions = QList<double>;

namespace {

const QSize kCanvas(400, 260); // plot area 58, 20, 320 x 200
constexpr int kColumn = 360;   // inside the area, clear of grid lines and legend
constexpr int kAreaLeft = 58;
constexpr int kAreaRight = 377; // the last column inside the area
constexpr int kAreaTop = 20;
constexpr int kAreaBottom = 219;

WaveData emptyWave() {
    WaveData wave;
    wave.keys = {QStringLiteral("606C00"), QStringLiteral("606300"), QStringLiteral("607800"),
                 QStringLiteral("60FF00")};
    return wave;
}

// Samples 50 ms apart in which every channel holds the same value.
WaveData flatWave(double value, int count = 5) {
    WaveData wave = emptyWave();
    for (int i = 0; i < count; ++i)
        wave.append(1.0 + 0.05 * i, {value, value, value, value});
    return wave;
}

// `count` samples evenly over [start, start + 1] s, channel 0 zero but for
// one sample; the other channels zero.
WaveData spikeWave(int count, int at, double value, double start = 0) {
    WaveData wave = emptyWave();
    wave.reserve(count);
    for (int i = 0; i < count; ++i)
        wave.append(start + double(i) / (count - 1), {i == at ? value : 0.0, 0, 0, 0});
    return wave;
}

ScopePainter::Input inputFor(const WaveData& wave, QSet<int> hidden) {
    ScopePainter::Input input;
    input.wave = &wave;
    input.hidden = std::move(hidden);
    input.timeTitle = QStringLiteral("Time (s)");
    return input;
}

ScopePainter plot(const WaveData& wave, QSet<int> hidden, double scale = 1, double offset = 0,
                  ScopeCursors cursors = {}) {
    ScopePainter::Input input = inputFor(wave, std::move(hidden));
    input.scales = {scale, scale, scale, scale};
    input.offsets = {offset, offset, offset, offset};
    input.cursors = cursors;
    return ScopePainter(std::move(input));
}

// `ratio` device pixels to the unit, as on a high-density screen.
template <typename Painter> QImage paint(const Painter& painter, int ratio = 1) {
    QImage image(kCanvas * ratio, QImage::Format_ARGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter on(&image);
    painter.paint(on, kCanvas);
    return image;
}

int distance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
           std::abs(qBlue(a) - qBlue(b));
}

// The row of a column whose pixel comes closest to the colour, or -1 when
// nothing there is even near it.
int rowOf(const QImage& image, int x, QRgb colour) {
    int best = -1;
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

// The topmost and bottommost row inside the area where columns [from, to]
// hold a pixel of about the colour (at least half covered; the grey of frame
// and grid is as far from white, so the hue must show too); -1, -1 for none.
// Columns and rows in device pixels, `ratio` to the unit.
std::pair<int, int> inkedRows(const QImage& image, int from, int to, QRgb colour, int ratio = 1) {
    std::pair<int, int> rows(-1, -1);
    const int right = (kAreaRight + 1) * ratio - 1;
    for (int x = std::max(from, kAreaLeft * ratio); x <= std::min(to, right); ++x) {
        for (int y = kAreaTop * ratio; y < (kAreaBottom + 1) * ratio; ++y) {
            const QRgb p = image.pixel(x, y);
            const int chroma =
                std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)});
            if (distance(p, colour) >= 250 || chroma < 60)
                continue;
            rows.first = rows.first < 0 ? y : std::min(rows.first, y);
            rows.second = std::max(rows.second, y);
        }
    }
    return rows;
}

bool isOfChannel(QRgb p, int channel) {
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    return channel == 0   ? r > g + 60 && r > b + 60
           : channel == 1 ? g > r + 40 && g > b + 40
           : channel == 2 ? b > r + 60 && b > g + 40
                          : r > g + 60 && b > g + 60;
}

// Pixels anywhere that are clearly of the hue of the given channel.
int pixelsOfChannel(const QImage& image, int channel) {
    int found = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            found += isOfChannel(image.pixel(x, y), channel) ? 1 : 0;
    return found;
}

bool isDark(QRgb p) {
    return qGray(p) < 128;
}

bool isGrid(QRgb p) {
    return p == qRgb(0xDD, 0xDD, 0xDD);
}

// Within a pixel of each other, one by one.
bool samePlaces(const QList<int>& found, const Positions& expected) {
    if (found.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < found.size(); ++i)
        if (std::abs(found[i] - expected[i]) > 1)
            return false;
    return true;
}

QString placesText(const QList<int>& found) {
    QStringList parts;
    for (int at : found)
        parts.append(QString::number(at));
    return parts.join(QLatin1Char(' '));
}

SpectrumPainter::Texts spectrumTexts(bool korean, bool note) {
    SpectrumPainter::Texts texts;
    if (korean) {
        texts.title = QString::fromUtf8("CH1 스펙트럼");
        texts.level = QString::fromUtf8("dB (1 rpm rms 기준)");
        texts.frequency = QString::fromUtf8("주파수(Hz)");
        texts.peak = QString::fromUtf8("피크 %1 Hz, %2 dB (1 rpm rms 기준)");
        if (note)
            texts.note = QString::fromUtf8(
                "샘플 간격이 고르지 않아 평균 속도(초당 84.2개)로 다시 샘플링했습니다");
    } else {
        texts.title = QStringLiteral("Spectrum of CH1");
        texts.level = QStringLiteral("dB re 1 rpm rms");
        texts.frequency = QStringLiteral("Frequency (Hz)");
        texts.peak = QStringLiteral("Peak %1 Hz, %2 dB re 1 rpm rms");
        if (note)
            texts.note = QStringLiteral(
                "Samples came unevenly: resampled at their mean rate, 84.2 per second");
    }
    return texts;
}

// A sine of amplitude 3 sampled at 2 kHz: the axis runs 0 … 1000 Hz and the
// bins lie 2 Hz apart, so a bin's number is not its frequency.
wave::Spectrum sineSpectrum(double frequency, int count) {
    std::vector<double> times;
    std::vector<double> values;
    for (int i = 0; i < count; ++i) {
        times.push_back(i / 2000.0);
        values.push_back(3 * std::sin(2 * std::numbers::pi * frequency * i / 2000.0));
    }
    return wave::spectrum(times, values);
}

} // namespace

class ScopePainterTest : public QObject {
    Q_OBJECT

private slots:
    void traceHeight_data();
    void traceHeight();
    void hiddenChannelLeavesNoColour_data();
    void hiddenChannelLeavesNoColour();
    void xCursorColumnIsBlack_data();
    void xCursorColumnIsBlack();
    void yCursorIsADashedRow_data();
    void yCursorIsADashedRow();
    void noSamplesDrawsNoTraceAndNoTimeLabels();
    void decimationKeepsASingleSample_data();
    void decimationKeepsASingleSample();
    void denseTraceBridgesAGap();
    void zoomMovesASampleToItsColumn_data();
    void zoomMovesASampleToItsColumn();
    void fittedAxesPutExtremesAtThePaddedRange_data();
    void fittedAxesPutExtremesAtThePaddedRange();
    void flatChannelSitsInTheMiddleOfItsRange();
    void mappingsInvertEachOther_data();
    void mappingsInvertEachOther();
    void overlaysFadeFromOldestToNewest();
    void gridFollowsRoundTicks_data();
    void gridFollowsRoundTicks();
    void spectrumMarksItsPeak_data();
    void spectrumMarksItsPeak();
    void spectrumTextsStayApart_data();
    void spectrumTextsStayApart();
    void spectrumShowsItsNoteOrWhyThereIsNone_data();
    void spectrumShowsItsNoteOrWhyThereIsNone();
    void sampleValueFallsBackToTheSampleFields_data();
    void sampleValueFallsBackToTheSampleFields();
};

void ScopePainterTest::traceHeight_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("offset");
    QTest::addColumn<int>("expectedRow");
    // Middle of the area is 120; a normalised 1 reaches 0.42 x 200 = 84 above it.
    QTest::newRow("all zero: flat at mid-height") << 0.0 << 1.0 << 0.0 << 120;
    QTest::newRow("offset 1 raises by 42 %") << 0.0 << 1.0 << 1.0 << 36;
    QTest::newRow("negative offset lowers") << 0.0 << 1.0 << -0.5 << 162;
    QTest::newRow("a value at its peak reaches 42 %") << -7000.0 << 1.0 << 0.0 << 204;
    QTest::newRow("scale shrinks the normalised value") << 7000.0 << 0.5 << 0.0 << 78;
}

void ScopePainterTest::traceHeight() {
    QFETCH(double, value);
    QFETCH(double, scale);
    QFETCH(double, offset);
    QFETCH(int, expectedRow);
    const WaveData wave = flatWave(value);
    const QImage image = paint(plot(wave, {1, 2, 3}, scale, offset));
    const int row = rowOf(image, kColumn, ScopePainter::kChannelColours[0]);
    QVERIFY2(std::abs(row - expectedRow) <= 1, qPrintable(QString::number(row)));
}

void ScopePainterTest::hiddenChannelLeavesNoColour_data() {
    QTest::addColumn<ScopeView::Axes>("axes");
    QTest::newRow("normalised") << ScopeView::Axes::normalised;
    // These also draw value axes, in the channel's colour for one per channel.
    QTest::newRow("per channel") << ScopeView::Axes::perChannel;
    QTest::newRow("shared") << ScopeView::Axes::shared;
}

void ScopePainterTest::hiddenChannelLeavesNoColour() {
    QFETCH(ScopeView::Axes, axes);
    WaveData wave = emptyWave();
    for (int i = 0; i < 20; ++i) { // four different waves
        std::array<double, 4> values{};
        for (int c = 0; c < 4; ++c)
            values[size_t(c)] = (i % (c + 2)) * 100 * (c + 1);
        wave.append(1.0 + 0.05 * i, values);
    }
    auto painted = [&](QSet<int> hidden) {
        ScopePainter::Input input = inputFor(wave, std::move(hidden));
        input.view.axes = axes;
        return paint(ScopePainter(std::move(input)));
    };
    const QImage all = painted({});
    const QImage withoutSecond = painted({1});
    for (int channel = 0; channel < 4; ++channel)
        QVERIFY(pixelsOfChannel(all, channel) > 0);
    QCOMPARE(pixelsOfChannel(withoutSecond, 1), 0); // neither trace, axis nor legend
    QVERIFY(pixelsOfChannel(withoutSecond, 0) > 0);
    QVERIFY(pixelsOfChannel(withoutSecond, 2) > 0);
}

void ScopePainterTest::xCursorColumnIsBlack_data() {
    QTest::addColumn<bool>("second");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<double>("x0");
    QTest::addColumn<double>("x1");
    QTest::addColumn<int>("expectedColumn");
    // x = 58 + 320 x (fraction - x0) / (x1 - x0); -1: nowhere.
    QTest::newRow("X1 at a quarter") << false << 0.25 << 0.0 << 1.0 << 138;
    QTest::newRow("X2 at a quarter") << true << 0.25 << 0.0 << 1.0 << 138;
    QTest::newRow("X1 through a zoom") << false << 0.3 << 0.2 << 0.6 << 138;
    QTest::newRow("X2 left of the window is not drawn") << true << 0.1 << 0.2 << 0.6 << -1;
    QTest::newRow("X1 right of the window is not drawn") << false << 0.7 << 0.2 << 0.6 << -1;
}

void ScopePainterTest::xCursorColumnIsBlack() {
    QFETCH(bool, second);
    QFETCH(double, fraction);
    QFETCH(double, x0);
    QFETCH(double, x1);
    QFETCH(int, expectedColumn);
    const WaveData wave = flatWave(0);
    ScopeCursors cursors;
    (second ? cursors.x2 : cursors.x1) = fraction;
    ScopePainter::Input input = inputFor(wave, {0, 1, 2, 3});
    input.cursors = cursors;
    input.view.x0 = x0;
    input.view.x1 = x1;
    const QImage image = paint(ScopePainter(std::move(input)));
    auto blackColumn = [&](int x) {
        for (int y = 22; y < 218; ++y)
            if (image.pixel(x, y) != qRgb(0, 0, 0))
                return false;
        return true;
    };
    QList<int> columns;
    for (int x = kAreaLeft + 1; x < kAreaRight; ++x)
        if (blackColumn(x))
            columns.append(x);
    if (expectedColumn < 0) {
        QVERIFY2(columns.isEmpty(), qPrintable(QString::number(columns.value(0))));
        return;
    }
    QCOMPARE(columns.size(), 1);
    QVERIFY2(std::abs(columns.first() - expectedColumn) <= 1,
             qPrintable(QString::number(columns.first())));
}

void ScopePainterTest::yCursorIsADashedRow_data() {
    QTest::addColumn<bool>("second");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<double>("y0");
    QTest::addColumn<double>("y1");
    QTest::addColumn<int>("expectedRow");
    // y = 20 + 200 x (1 - (fraction - y0) / (y1 - y0)); -1: nowhere.
    QTest::newRow("Y1 at a quarter") << false << 0.25 << 0.0 << 1.0 << 170;
    QTest::newRow("Y2 through a zoom") << true << 0.75 << 0.5 << 1.0 << 120;
    QTest::newRow("Y1 below the window is not drawn") << false << 0.25 << 0.5 << 1.0 << -1;
}

void ScopePainterTest::yCursorIsADashedRow() {
    QFETCH(bool, second);
    QFETCH(double, fraction);
    QFETCH(double, y0);
    QFETCH(double, y1);
    QFETCH(int, expectedRow);
    const WaveData wave = flatWave(0);
    ScopeCursors cursors;
    (second ? cursors.y2 : cursors.y1) = fraction;
    ScopePainter::Input input = inputFor(wave, {0, 1, 2, 3});
    input.cursors = cursors;
    input.view.y0 = y0;
    input.view.y1 = y1;
    const QImage image = paint(ScopePainter(std::move(input)));

    int bestRow = -1;
    int bestCount = 0;
    for (int y = kAreaTop + 2; y < kAreaBottom - 1; ++y) {
        int count = 0;
        for (int x = kAreaLeft + 1; x < kAreaRight; ++x)
            count += isDark(image.pixel(x, y)) ? 1 : 0;
        if (count > bestCount) {
            bestCount = count;
            bestRow = y;
        }
    }
    if (expectedRow < 0) {
        QCOMPARE(bestCount, 0);
        return;
    }
    QVERIFY2(std::abs(bestRow - expectedRow) <= 1, qPrintable(QString::number(bestRow)));
    // Dashed: much of the row, but not all of it.
    QVERIFY2(bestCount > 80 && bestCount < 280, qPrintable(QString::number(bestCount)));
    // Its name right of the area's end.
    int label = 0;
    for (int y = expectedRow - 8; y <= expectedRow + 8; ++y)
        for (int x = kAreaRight + 3; x < kCanvas.width(); ++x)
            label += isDark(image.pixel(x, y)) ? 1 : 0;
    QVERIFY(label > 0);
}

void ScopePainterTest::noSamplesDrawsNoTraceAndNoTimeLabels() {
    const WaveData none = emptyWave();
    const WaveData some = flatWave(0);
    const QImage empty = paint(plot(none, {}));
    const QImage full = paint(plot(some, {}));
    // The time labels sit in the strip under the area (bottom 220, + 5).
    auto inked = [](const QImage& image) {
        int count = 0;
        for (int y = 225; y < 237; ++y)
            for (int x = 40; x < 390; ++x)
                count += image.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
        return count;
    };
    QCOMPARE(inked(empty), 0);
    QVERIFY(inked(full) > 0);
    for (int channel = 0; channel < 4; ++channel)
        QCOMPARE(pixelsOfChannel(empty, channel), 0);
}

void ScopePainterTest::decimationKeepsASingleSample_data() {
    QTest::addColumn<int>("at");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("ratio");
    // The sample is the channel's peak: up it reaches row 36, down row 204.
    QTest::newRow("up, mid-capture") << 61234 << 1000.0 << true << 1;
    QTest::newRow("down, mid-capture") << 38111 << -1000.0 << false << 1;
    QTest::newRow("the first sample") << 0 << 1000.0 << true << 1;
    QTest::newRow("the last sample") << 99999 << -1000.0 << false << 1;
    // A high-density screen scales the painter, which takes another way.
    QTest::newRow("up, twice the pixels") << 61234 << 1000.0 << true << 2;
    QTest::newRow("the last sample, twice the pixels") << 99999 << -1000.0 << false << 2;
}

void ScopePainterTest::decimationKeepsASingleSample() {
    QFETCH(int, at);
    QFETCH(double, value);
    QFETCH(bool, up);
    QFETCH(int, ratio);
    // 100,000 samples on 320 columns: about 312 in each.
    const WaveData wave = spikeWave(100000, at, value);
    const QImage image = paint(plot(wave, {1, 2, 3}), ratio);
    const int x = kAreaLeft + qRound(320.0 * at / 99999);
    const QRgb red = ScopePainter::kChannelColours[0];
    const auto [topRow, bottomRow] = inkedRows(image, (x - 2) * ratio, (x + 2) * ratio, red, ratio);
    if (up)
        QVERIFY2(std::abs(topRow - 36 * ratio) <= 2 * ratio, qPrintable(QString::number(topRow)));
    else
        QVERIFY2(std::abs(bottomRow - 204 * ratio) <= 2 * ratio,
                 qPrintable(QString::number(bottomRow)));
    // Away from it the trace stays on its zero line.
    const int away = (x < 200 ? x + 100 : x - 100) * ratio;
    const auto [awayTop, awayBottom] = inkedRows(image, away, away, red, ratio);
    QVERIFY2(awayTop >= 118 * ratio && awayBottom <= 122 * ratio,
             qPrintable(QStringLiteral("%1-%2").arg(awayTop).arg(awayBottom)));
}

void ScopePainterTest::denseTraceBridgesAGap() {
    // 100,000 samples with nothing between 0.4 and 0.6 s, where the capture
    // steps from 0 to its peak: the line crosses the empty columns, half way
    // up (row 78) in the middle one.
    WaveData wave = emptyWave();
    for (int i = 0; i < 100000; ++i) {
        const double t = i < 50000 ? 0.4 * i / 49999 : 0.6 + 0.4 * (i - 50000) / 49999;
        wave.append(t, {i < 50000 ? 0.0 : 1000.0, 0, 0, 0});
    }
    const QImage image = paint(plot(wave, {1, 2, 3}));
    const auto [top, bottom] = inkedRows(image, 218, 218, ScopePainter::kChannelColours[0]);
    QVERIFY2(std::abs(top - 78) <= 2 && std::abs(bottom - 78) <= 2,
             qPrintable(QStringLiteral("%1-%2").arg(top).arg(bottom)));
}

void ScopePainterTest::zoomMovesASampleToItsColumn_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("x0");
    QTest::addColumn<double>("x1");
    QTest::addColumn<double>("expectedColumn");
    // The sample lies 30 % into the capture: x = 58 + 320 x (0.3 - x0) / (x1 - x0).
    QTest::newRow("fitted") << 101 << 0.0 << 1.0 << 154.0;
    QTest::newRow("zoomed to 20-60 %") << 101 << 0.2 << 0.6 << 138.0;
    QTest::newRow("zoomed to 25-35 %") << 101 << 0.25 << 0.35 << 218.0;
    QTest::newRow("dense, zoomed to 20-60 %: per column") << 20001 << 0.2 << 0.6 << 138.0;
    QTest::newRow("dense, zoomed to 29-31 %: each sample") << 20001 << 0.29 << 0.31 << 218.0;
}

void ScopePainterTest::zoomMovesASampleToItsColumn() {
    QFETCH(int, count);
    QFETCH(double, x0);
    QFETCH(double, x1);
    QFETCH(double, expectedColumn);
    // The capture starts at 2 s, so a window taken from 0 would show.
    const WaveData wave = spikeWave(count, (count - 1) * 3 / 10, -1000, 2.0);
    ScopePainter::Input input = inputFor(wave, {1, 2, 3});
    input.view.x0 = x0;
    input.view.x1 = x1;
    const QImage image = paint(ScopePainter(std::move(input)));
    // Only the sample takes the trace into the bottom rows (it reaches 204).
    double sum = 0;
    int found = 0;
    for (int y = 196; y <= kAreaBottom; ++y) {
        for (int x = kAreaLeft + 1; x < kAreaRight; ++x) {
            if (isOfChannel(image.pixel(x, y), 0)) {
                sum += x;
                ++found;
            }
        }
    }
    QVERIFY(found > 0);
    QVERIFY2(std::abs(sum / found - expectedColumn) <= 1.5,
             qPrintable(QString::number(sum / found)));
}

void ScopePainterTest::fittedAxesPutExtremesAtThePaddedRange_data() {
    QTest::addColumn<ScopeView::Axes>("axes");
    QTest::addColumn<double>("gain");
    QTest::addColumn<bool>("secondShown");
    QTest::addColumn<double>("y0");
    QTest::addColumn<int>("lowColumn");
    QTest::addColumn<int>("highColumn");
    QTest::addColumn<int>("lowRow");
    QTest::addColumn<int>("highRow");
    QTest::addColumn<double>("rangeLow");
    QTest::addColumn<double>("rangeHigh");
    // Channel 0 is -200 for the first half, 600 for the second, in a unit of
    // gain x raw + 10; channel 1 rises from 0 to 1000 (gain 1).
    // Gain 0.5: -90 … 310 padded by 20 each side, so its levels sit 1/22 of
    // the height from the bottom and from the top (rows 211 and 29).
    using Axes = ScopeView::Axes;
    QTest::newRow("per channel") << Axes::perChannel << 0.5 << false << 0.0 << 138 << 298 << 211
                                 << 29 << -110.0 << 330.0;
    QTest::newRow("per channel, negative gain turns it over")
        << Axes::perChannel << -1.0 << false << 0.0 << 138 << 298 << 29 << 211 << -630.0 << 250.0;
    // A second axis moves the area's left edge from 58 to 114; channel 1's
    // range does not touch channel 0's.
    QTest::newRow("per channel, second channel shown")
        << Axes::perChannel << 0.5 << true << 0.0 << 180 << 312 << 211 << 29 << -110.0 << 330.0;
    // Shared: -90 … 1000 padded by 54.5: 310 sits at 0.379 of the height.
    QTest::newRow("shared with the second channel")
        << Axes::shared << 0.5 << true << 0.0 << 138 << 298 << 211 << 144 << -144.5 << 1054.5;
    QTest::newRow("shared leaves hidden channels out")
        << Axes::shared << 0.5 << false << 0.0 << 138 << 298 << 211 << 29 << -110.0 << 330.0;
    // The upper half of the range fills the area: the high level moves down,
    // the low one out of view.
    QTest::newRow("per channel, upper half")
        << Axes::perChannel << 0.5 << false << 0.5 << 138 << 298 << -1 << 38 << -110.0 << 330.0;
}

void ScopePainterTest::fittedAxesPutExtremesAtThePaddedRange() {
    QFETCH(ScopeView::Axes, axes);
    QFETCH(double, gain);
    QFETCH(bool, secondShown);
    QFETCH(double, y0);
    QFETCH(int, lowColumn);
    QFETCH(int, highColumn);
    QFETCH(int, lowRow);
    QFETCH(int, highRow);
    QFETCH(double, rangeLow);
    QFETCH(double, rangeHigh);
    WaveData wave = emptyWave();
    for (int i = 0; i < 200; ++i)
        wave.append(i / 199.0, {i < 100 ? -200.0 : 600.0, 1000.0 * i / 199, 0, 0});
    ScopePainter::Input input = inputFor(wave, secondShown ? QSet<int>{2, 3} : QSet<int>{1, 2, 3});
    input.view.axes = axes;
    input.view.y0 = y0;
    input.units[0] = ChannelUnit{QStringLiteral("rpm"), gain, 10};
    // Scale and offset belong to the normalised view alone.
    input.scales = {3, 3, 3, 3};
    input.offsets = {0.5, 0.5, 0.5, 0.5};
    const ScopePainter painter(std::move(input));
    const QImage image = paint(painter);

    const QRgb red = ScopePainter::kChannelColours[0];
    const int low = inkedRows(image, lowColumn, lowColumn, red).first;
    const int high = inkedRows(image, highColumn, highColumn, red).first;
    QVERIFY2(lowRow < 0 ? low < 0 : std::abs(low - lowRow) <= 1, qPrintable(QString::number(low)));
    QVERIFY2(std::abs(high - highRow) <= 1, qPrintable(QString::number(high)));

    const auto range = painter.fittedRange(0);
    QVERIFY(range);
    QCOMPARE(range->first, rangeLow);
    QCOMPARE(range->second, rangeHigh);
}

void ScopePainterTest::flatChannelSitsInTheMiddleOfItsRange() {
    const WaveData wave = flatWave(7);
    ScopePainter::Input input = inputFor(wave, {1, 2, 3});
    input.view.axes = ScopeView::Axes::perChannel;
    const ScopePainter painter(input);
    QVERIFY(painter.fittedRange(0) == std::make_optional(std::pair(6.0, 8.0)));
    const int row = rowOf(paint(painter), kColumn, ScopePainter::kChannelColours[0]);
    QVERIFY2(std::abs(row - 120) <= 1, qPrintable(QString::number(row)));

    input.view.axes = ScopeView::Axes::normalised;
    QVERIFY(!ScopePainter(input).fittedRange(0));
}

void ScopePainterTest::mappingsInvertEachOther_data() {
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<ScopeView::Axes>("axes");
    QTest::addColumn<int>("shown");
    QTest::addColumn<ScopeView>("view");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<double>("expectedX");
    QTest::addColumn<double>("expectedY");
    using Axes = ScopeView::Axes;
    const ScopeView fit;
    QTest::newRow("fitted") << kCanvas << Axes::normalised << 4 << fit << 0.25 << 138.0 << 170.0;
    QTest::newRow("zoomed") << kCanvas << Axes::normalised << 4
                            << ScopeView{Axes::normalised, 0.2, 0.6, 0.5, 1} << 0.3 << 138.0
                            << 300.0;
    // Four axes: the area runs from 58 + 3 x 56 = 226 to the usual right edge.
    QTest::newRow("per channel, four axes")
        << kCanvas << Axes::perChannel << 4 << fit << 0.5 << 302.0 << 120.0;
    QTest::newRow("per channel, two axes, zoomed")
        << kCanvas << Axes::perChannel << 2 << ScopeView{Axes::perChannel, 0.5, 1, 0, 0.5} << 0.75
        << 246.0 << -80.0;
    QTest::newRow("per channel, none shown")
        << kCanvas << Axes::perChannel << 0 << fit << 0.5 << 218.0 << 120.0;
    QTest::newRow("shared keeps the default area")
        << kCanvas << Axes::shared << 4 << fit << 0.5 << 218.0 << 120.0;
    // Too small for axes: the area keeps its one pixel.
    QTest::newRow("tiny canvas") << QSize(60, 40) << Axes::perChannel << 4 << fit << 0.5 << 58.5
                                 << 20.5;
}

void ScopePainterTest::mappingsInvertEachOther() {
    QFETCH(QSize, canvas);
    QFETCH(ScopeView::Axes, axes);
    QFETCH(int, shown);
    QFETCH(ScopeView, view);
    QFETCH(double, fraction);
    QFETCH(double, expectedX);
    QFETCH(double, expectedY);
    const WaveData wave = flatWave(0);
    QSet<int> hidden;
    for (int channel = shown; channel < 4; ++channel)
        hidden.insert(channel);
    ScopePainter::Input input = inputFor(wave, hidden);
    view.axes = axes;
    input.view = view;
    const ScopePainter painter(std::move(input));

    const double x = painter.xOfTimeFraction(fraction, canvas);
    const double y = painter.yOfValueFraction(fraction, canvas);
    QVERIFY2(std::abs(x - expectedX) < 1e-9, qPrintable(QString::number(x)));
    QVERIFY2(std::abs(y - expectedY) < 1e-9, qPrintable(QString::number(y)));
    QVERIFY(std::abs(painter.timeFractionAt(x, canvas) - fraction) < 1e-12);
    QVERIFY(std::abs(painter.valueFractionAt(y, canvas) - fraction) < 1e-12);
    // The window's ends are the area's edges.
    const QRectF area = ScopePainter::plotArea(canvas, view, shown);
    QVERIFY(std::abs(painter.xOfTimeFraction(view.x1, canvas) - area.right()) < 1e-9);
    QVERIFY(std::abs(painter.yOfValueFraction(view.y0, canvas) - area.bottom()) < 1e-9);
}

void ScopePainterTest::overlaysFadeFromOldestToNewest() {
    // The live channel peaks at 1000, so an earlier run at 500 sits half way
    // up (row 78) and one at -500 half way down (row 162): placed by the live
    // trace's peak, not by their own.
    WaveData live = flatWave(0);
    live.channels[0][0] = 1000;
    WaveData older = flatWave(500);
    WaveData newer = flatWave(-500);
    ScopePainter::Input input = inputFor(live, {1, 2, 3});
    input.overlays = {&older, &newer};
    input.overlayChannel = 0;
    const QImage image = paint(ScopePainter(std::move(input)));

    // How strongly red the strongest pixel of rows [from, to] of the column is.
    auto strongest = [&](int from, int to) {
        std::pair<int, int> best(-1, 0);
        for (int y = from; y <= to; ++y) {
            const QRgb p = image.pixel(kColumn, y);
            const int strength = qRed(p) - qGreen(p);
            if (strength > best.second)
                best = {y, strength};
        }
        return best;
    };
    const auto [olderRow, olderStrength] = strongest(60, 100);
    const auto [newerRow, newerStrength] = strongest(140, 180);
    QVERIFY2(std::abs(olderRow - 78) <= 1, qPrintable(QString::number(olderRow)));
    QVERIFY2(std::abs(newerRow - 162) <= 1, qPrintable(QString::number(newerRow)));
    QVERIFY2(olderStrength > 5 && olderStrength < newerStrength,
             qPrintable(QStringLiteral("%1 %2").arg(olderStrength).arg(newerStrength)));
    // Fainter than the live trace, which is drawn at full strength.
    const QRgb liveTrace = image.pixel(kColumn, strongest(110, 130).first);
    QVERIFY(newerStrength < qRed(liveTrace) - qGreen(liveTrace));
    // The runs hold the other channels as well; only channel 0's is drawn.
    QCOMPARE(pixelsOfChannel(image, 1), 0);
}

void ScopePainterTest::gridFollowsRoundTicks_data() {
    QTest::addColumn<ScopeView::Axes>("axes");
    QTest::addColumn<double>("x0");
    QTest::addColumn<double>("x1");
    QTest::addColumn<Positions>("columns");
    QTest::addColumn<Positions>("rows");
    // Time 1.0 … 1.7 s: a line every 0.1 s, at 58 + 320 · k / 7.
    QTest::newRow("seconds that do not divide by ten")
        << ScopeView::Axes::normalised << 0.0 << 1.0
        << Positions{103.7, 149.4, 195.1, 240.9, 286.6, 332.3}
        << Positions{45, 70, 95, 120, 145, 170, 195};
    // Zoomed to 1.23 … 1.71 s: every 0.05 s from 1.25 on.
    QTest::newRow("zoomed off the round places")
        << ScopeView::Axes::normalised << 0.23 / 0.7 << 0.71 / 0.7
        << Positions{71.3, 104.7, 138.0, 171.3, 204.7, 238.0, 271.3, 304.7, 338.0, 371.3}
        << Positions{45, 70, 95, 120, 145, 170, 195};
    // One value axis over -50 … 1050: its rows at 0, 200, … 1000.
    QTest::newRow("rows at one axis's labels")
        << ScopeView::Axes::perChannel << 0.0 << 1.0
        << Positions{103.7, 149.4, 195.1, 240.9, 286.6, 332.3}
        << Positions{29.1, 65.5, 101.8, 138.2, 174.5, 210.9};
}

void ScopePainterTest::gridFollowsRoundTicks() {
    QFETCH(ScopeView::Axes, axes);
    QFETCH(double, x0);
    QFETCH(double, x1);
    QFETCH(Positions, columns);
    QFETCH(Positions, rows);
    // 1.0 … 1.7 s, channel 0 a ramp from 0 to 1000, shown for an axis only.
    WaveData wave = emptyWave();
    for (int i = 0; i <= 70; ++i)
        wave.append(1.0 + i / 100.0, {1000.0 * i / 70, 0, 0, 0});
    const bool axis = axes != ScopeView::Axes::normalised;
    ScopePainter::Input input = inputFor(wave, axis ? QSet<int>{1, 2, 3} : QSet<int>{0, 1, 2, 3});
    input.view.axes = axes;
    input.view.x0 = x0;
    input.view.x1 = x1;
    const QImage image = paint(ScopePainter(std::move(input)));

    // Row 130 and column 360 cross no grid line of the expected ones, nor
    // the ramp where it could hide one.
    QList<int> foundColumns;
    for (int x = kAreaLeft + 1; x < kAreaRight; ++x)
        if (isGrid(image.pixel(x, 130)))
            foundColumns.append(x);
    QList<int> foundRows;
    for (int y = kAreaTop + 1; y < kAreaBottom; ++y)
        if (isGrid(image.pixel(kColumn, y)))
            foundRows.append(y);
    QVERIFY2(samePlaces(foundColumns, columns), qPrintable(placesText(foundColumns)));
    QVERIFY2(samePlaces(foundRows, rows), qPrintable(placesText(foundRows)));
}

void ScopePainterTest::spectrumMarksItsPeak_data() {
    QTest::addColumn<double>("frequency");
    QTest::addColumn<int>("count");
    QTest::newRow("100 Hz") << 100.0 << 1000;
    QTest::newRow("360 Hz") << 360.0 << 1000;
    QTest::newRow("840 Hz") << 840.0 << 1000;
    QTest::newRow("too few samples: no trace, no marker") << 100.0 << 5;
}

void ScopePainterTest::spectrumMarksItsPeak() {
    QFETCH(double, frequency);
    QFETCH(int, count);
    const wave::Spectrum spectrum = sineSpectrum(frequency, count);
    const QRgb colour = ScopePainter::kChannelColours[0];
    const SpectrumPainter painter(spectrum, colour, spectrumTexts(false, false));
    const QImage image = paint(painter);
    if (spectrum.peak < 0) {
        QCOMPARE(pixelsOfChannel(image, 0), 0);
        return;
    }
    QVERIFY(std::abs(spectrum.peakFrequency - frequency) <= 2);
    const SpectrumPainter::Layout layout = painter.layout(kCanvas, QFont());
    const QRectF& area = layout.area;
    const double peakX = area.left() + spectrum.peakFrequency / 1000 * area.width();
    const double peakY =
        area.top() + (layout.topDb - spectrum.peakDb) / SpectrumPainter::kDbRange * area.height();
    // Nothing of the trace rises above its peak: what is of its colour there
    // is the marker.
    double sum = 0;
    int found = 0;
    for (int y = 0; y < int(peakY) - 2; ++y) {
        for (int x = 0; x < kCanvas.width(); ++x) {
            if (isOfChannel(image.pixel(x, y), 0)) {
                sum += x;
                ++found;
            }
        }
    }
    QVERIFY2(found >= 10, qPrintable(QString::number(found)));
    QVERIFY2(std::abs(sum / found - peakX) <= 2, qPrintable(QString::number(sum / found)));
}

void ScopePainterTest::spectrumTextsStayApart_data() {
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<double>("frequency");
    QTest::addColumn<bool>("korean");
    QTest::addColumn<bool>("note");
    // The peak in the top left was where the read-out ran over the title.
    QTest::newRow("small, peak on the left") << kCanvas << 30.0 << false << true;
    QTest::newRow("small, peak on the right") << kCanvas << 960.0 << false << false;
    QTest::newRow("small, Korean") << kCanvas << 30.0 << true << true;
    QTest::newRow("narrow, Korean") << QSize(300, 200) << 360.0 << true << true;
    QTest::newRow("wide") << QSize(1300, 640) << 30.0 << false << true;
    QTest::newRow("wide, Korean") << QSize(1300, 640) << 960.0 << true << false;
}

void ScopePainterTest::spectrumTextsStayApart() {
    using Kind = SpectrumPainter::Label::Kind;
    QFETCH(QSize, canvas);
    QFETCH(double, frequency);
    QFETCH(bool, korean);
    QFETCH(bool, note);
    const wave::Spectrum spectrum = sineSpectrum(frequency, 1000);
    const SpectrumPainter painter(spectrum, ScopePainter::kChannelColours[0],
                                  spectrumTexts(korean, note));
    const SpectrumPainter::Layout layout = painter.layout(canvas, QFont());
    const QRectF& area = layout.area;
    const std::vector<SpectrumPainter::Label>& labels = layout.labels;
    const auto name = [](const SpectrumPainter::Label& label) {
        return QStringLiteral("\"%1\" at %2,%3 %4x%5")
            .arg(label.text)
            .arg(label.rect.x())
            .arg(label.rect.y())
            .arg(label.rect.width())
            .arg(label.rect.height());
    };

    QList<Kind> kinds;
    for (const SpectrumPainter::Label& label : labels)
        kinds.append(label.kind);
    QVERIFY(kinds.contains(Kind::title) && kinds.contains(Kind::peak));
    QCOMPARE(kinds.contains(Kind::note), note);
    QCOMPARE(kinds.count(Kind::axisTitle), 2);
    for (size_t i = 0; i < labels.size(); ++i) {
        const SpectrumPainter::Label& label = labels[i];
        QVERIFY2(QRectF(QPointF(0, 0), canvas).contains(label.rect), qPrintable(name(label)));
        QVERIFY2(!label.rect.intersects(area), qPrintable(name(label)));
        for (size_t j = 0; j < i; ++j)
            QVERIFY2(!label.rect.intersects(labels[j].rect),
                     qPrintable(name(label) + QStringLiteral(" over ") + name(labels[j])));
    }

    // Each tick label where its value is: levels left of the area, centred
    // on their height; frequencies under it, centred on theirs unless moved
    // in from the canvas's right edge.
    int levels = 0;
    int frequencies = 0;
    for (const SpectrumPainter::Label& label : labels) {
        if (label.kind != Kind::tick)
            continue;
        bool ok = false;
        const double value = label.text.toDouble(&ok);
        QVERIFY2(ok, qPrintable(label.text));
        if (label.rect.right() <= area.left()) {
            ++levels;
            const double y =
                area.top() + (layout.topDb - value) / SpectrumPainter::kDbRange * area.height();
            QVERIFY2(std::abs(label.rect.center().y() - y) <= 0.5, qPrintable(name(label)));
        } else {
            ++frequencies;
            const double x = area.left() + value / 1000 * area.width();
            const bool movedIn = label.rect.right() >= canvas.width() - 2;
            QVERIFY2(movedIn || std::abs(label.rect.center().x() - x) <= 0.5,
                     qPrintable(name(label)));
        }
    }
    QVERIFY(levels >= 3 && frequencies >= 3);

    // The read-out gives the peak's numbers; its marker, 10 pixels tall
    // over the loudest bin at most, stays inside the area.
    const auto peak = std::find_if(labels.begin(), labels.end(),
                                   [](const auto& label) { return label.kind == Kind::peak; });
    QVERIFY(peak->text.contains(QString::number(spectrum.peakDb, 'f', 1)));
    QVERIFY(peak->text.contains(QString::number(spectrum.peakFrequency, 'f', 0)));
    const double loudest =
        *std::max_element(spectrum.magnitudeDb.begin(), spectrum.magnitudeDb.end());
    QVERIFY((layout.topDb - loudest) / SpectrumPainter::kDbRange * area.height() >= 10);
}

void ScopePainterTest::spectrumShowsItsNoteOrWhyThereIsNone_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("note");
    QTest::addColumn<bool>("trace");
    QTest::newRow("even: neither") << 1000 << false << true;
    QTest::newRow("a note over the plot") << 1000 << true << true;
    QTest::newRow("refused: why, in place of the trace") << 5 << false << false;
}

void ScopePainterTest::spectrumShowsItsNoteOrWhyThereIsNone() {
    QFETCH(int, count);
    QFETCH(bool, note);
    QFETCH(bool, trace);
    const wave::Spectrum spectrum = sineSpectrum(50, count);
    SpectrumPainter::Texts texts = spectrumTexts(false, note);
    texts.refusal = QStringLiteral("No spectrum: it takes at least 8 samples");
    const SpectrumPainter painter(spectrum, ScopePainter::kChannelColours[2], texts);
    const QImage image = paint(painter);
    const QRectF area = painter.layout(kCanvas, QFont()).area;
    // The note's and the refusal's orange, above the area and inside it.
    int above = 0;
    int inside = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > 140 && qGreen(p) > 50 && qGreen(p) < 130 && qBlue(p) < 60)
                ++(y < area.top() ? above : inside);
        }
    }
    QCOMPARE(above > 0, note);
    QCOMPARE(inside > 0, !trace);
    QCOMPARE(pixelsOfChannel(image, 2) > 0, trace);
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
    sample.velocity = 99;
    sample.position = -2.5;
    sample.current = 3.25;
    sample.values.insert(QStringLiteral("606C00"), 11);
    QCOMPARE(sampleValue(sample, key), expected);
}

QTEST_MAIN(ScopePainterTest)
#include "tst_scope_painter.moc"
