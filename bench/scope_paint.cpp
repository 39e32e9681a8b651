// What one repaint of the waveform monitor's plot costs at its fullest: four
// channels of 10,000 samples each, all in view, painted into an 1100 x 600
// picture (the size of the plot on a large window) with an axis per channel
// and all four cursors shown. That is far more samples than pixel columns, so
// this measures the per-column drawing, whose cost follows the width. Prints
// the mean and worst cost and the mean as a share of the 50 ms capture
// period, at which the plot repaints while a capture runs. Target: under 4 %
// (2 ms).
//
//   make bench && QT_QPA_PLATFORM=offscreen ./build/bench/bench_scope_paint [repaints]

#include "app/frame/molvane_app.h"
#include "app/screens/scope/scope_painter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr double kPeriodMs = 50.0;
constexpr int kSamples = 10000;

// The processor time of this thread: on a machine shared with other work the
// wall clock also counts the time others ran.
double threadMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    theme::apply(app);
    const int repaints = argc > 1 ? std::atoi(argv[1]) : 300;
    if (repaints <= 0) {
        std::fprintf(stderr, "usage: %s [repaints]\n", argv[0]);
        return 2;
    }

    WaveData wave;
    wave.keys = {QStringLiteral("606C00"), QStringLiteral("606300"), QStringLiteral("607800"),
                 QStringLiteral("60FF00")};
    // Busy traces: every sample differs from the one before, in every channel.
    wave.reserve(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        std::array<double, WaveData::kChannels> values{};
        for (int c = 0; c < WaveData::kChannels; ++c)
            values[size_t(c)] = double(std::lround(1000 * (c + 1) * std::sin(i * 0.05 * (c + 1))));
        wave.append(0.001 * i, values);
    }
    ScopePainter::Input input;
    input.wave = &wave;
    input.view.axes = ScopeView::Axes::perChannel;
    input.units = {
        ChannelUnit{QStringLiteral("rpm"), 0.1, 0}, ChannelUnit{QStringLiteral("inc"), 1, 0},
        ChannelUnit{QStringLiteral("A"), 0.001, 0}, ChannelUnit{QStringLiteral("V"), 0.01, 24}};
    input.cursors = {0.25, 0.75, 0.3, 0.7};
    input.timeTitle = QStringLiteral("Time (s)");
    const ScopePainter plot(std::move(input));
    const QSize size(1100, 600);
    // Opaque, like the window's backing store the plot paints into.
    QImage image(size, QImage::Format_RGB32);

    auto once = [&] {
        image.fill(Qt::white);
        QPainter painter(&image);
        plot.paint(painter, size);
    };
    for (int i = 0; i < 10; ++i) // fonts and glyph caches warmed up
        once();

    double total = 0;
    double worst = 0;
    const double cpuStart = threadMs();
    QElapsedTimer timer;
    for (int i = 0; i < repaints; ++i) {
        timer.start();
        once();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        total += ms;
        worst = std::max(worst, ms);
    }
    const double mean = total / repaints;
    const double cpuMean = (threadMs() - cpuStart) / repaints;
    std::printf("scope plot, 4 x %d samples, 1100 x 600: wall mean %.3f ms, worst %.3f ms; "
                "processor mean %.3f ms\n",
                kSamples, mean, worst, cpuMean);
    std::printf("share of the %.0f ms capture period: %.1f %% wall, %.1f %% processor "
                "(target under 4 %%)\n",
                kPeriodMs, 100.0 * mean / kPeriodMs, 100.0 * cpuMean / kPeriodMs);
    return 0;
}
