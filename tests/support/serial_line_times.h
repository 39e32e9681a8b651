#pragma once

#include <QList>

#include <cstdint>
#include <random>

// Sample times as the monitor records them when it polls a drive over a
// serial line: seven replies in ten come 8.3 ms apart, a quarter one poll
// late (16.7 ms), the rest 25 to 50 ms apart, each with a millisecond of
// jitter; the median interval is under 9 ms, the mean near 12 ms. Half way
// through, one pause of `pause` seconds, as when the line stalls. The same
// seed gives the same times everywhere: only the generator's raw output,
// which the standard fixes, is used.
inline QList<double> serialLineTimes(int count, double pause = 0.454, std::uint32_t seed = 1) {
    std::mt19937 generator(seed);
    const auto uniform = [&generator] { return double(generator()) / 4294967296.0; };
    QList<double> times;
    times.reserve(count);
    double t = 0;
    for (int i = 0; i < count; ++i) {
        times.append(t);
        const double kind = uniform();
        const double jitter = (uniform() - 0.5) * 0.002;
        if (i == count / 2)
            t += pause;
        else if (kind < 0.70)
            t += 0.0083 + jitter;
        else if (kind < 0.95)
            t += 0.0167 + jitter;
        else
            t += 0.025 + 0.025 * uniform();
    }
    return times;
}
