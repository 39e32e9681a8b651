#pragma once

#include <QtGlobal>

#include <optional>
#include <span>
#include <utility>
#include <vector>

// Measurements on captured waveforms: pure functions over sample times (in
// seconds, ascending) and the values of one channel (in whatever unit the
// caller shows). Nothing here knows of drives or windows.
namespace wave {

struct Statistics {
    double minimum = 0;
    double maximum = 0;
    double mean = 0;
    double rms = 0;
    double peakToPeak = 0;
    qsizetype count = 0;
};
// None for no values.
std::optional<Statistics> statistics(std::span<const double> values);

// The samples whose time lies in [from, to], as a half-open index range
// [first, last); first == last when none does.
std::pair<qsizetype, qsizetype> rangeOf(std::span<const double> times, double from, double to);

// The value at time t, interpolated linearly between the two samples around
// it; the sample's own value at a sample time; none before the first or
// after the last sample.
std::optional<double> valueAt(std::span<const double> times, std::span<const double> values,
                              double t);

// What one pixel column of a plot covers: the smallest and largest value of
// the samples that fall into it, and the first and last of them (so a trace
// joins neighbouring columns where it really goes). Empty columns have
// `count` 0.
struct Column {
    double minimum = 0;
    double maximum = 0;
    double first = 0;
    double last = 0;
    qsizetype count = 0;
};
// Splits [from, to] into `columns` equal columns and fills `out` (resized to
// `columns`, reusing its memory) in one pass over the samples in range.
void columnExtremes(std::span<const double> times, std::span<const double> values, double from,
                    double to, int columns, std::vector<Column>& out);

// How evenly the samples are spaced. `even` when at least 95 % of the
// intervals lie within 20 % of the median interval (a capture over a serial
// line has the odd longer gap, which a spectrum tolerates).
struct Timing {
    double medianPeriod = 0;
    double meanPeriod = 0;
    bool even = false;
};
// Fewer than two samples: all zero and not even.
Timing timing(std::span<const double> times);

// Magnitude spectrum of one channel through a Hann window, taking the median
// interval as the sample period. Bin k is at k · sampleRate / n for the n
// samples used (the count rounded down to even). Magnitudes in dB of the
// window-corrected amplitude (a sine of amplitude A reads 20·log10(A) at its
// bin), floored at -200 dB. The peak is the strongest bin from the second
// one up: under the window a channel's mean spills into the first.
struct Spectrum {
    std::vector<double> frequency;
    std::vector<double> magnitudeDb;
    double sampleRate = 0;
    qsizetype peak = -1;
    double peakFrequency = 0;
    double peakDb = -200;
    bool evenlySampled = false;
};
// Fewer than 8 samples: an empty spectrum (peak -1).
Spectrum spectrum(std::span<const double> times, std::span<const double> values);

// A step response measured on the samples from shortly before a step to the
// end of the step (the caller cuts off whatever follows, such as the step
// back). Levels in the channel's unit, times in seconds.
struct StepResponse {
    double stepTime = 0;
    double initial = 0;  // mean of the samples before the step
    double final = 0;    // mean of the last tenth of the samples
    double riseTime = 0; // from 10 % to 90 % of the way, interpolated
    double overshootPercent = 0;
    // From the step until the signal stays within 2 % of the step size
    // around the final value; none when it never settles.
    std::optional<double> settlingTime;
    // target − final, when the target is known.
    std::optional<double> steadyStateError;
};
// None when the step is too small to measure (below 1e-9 of the larger
// level, or zero) or the signal never reaches 90 % of the way.
std::optional<StepResponse> stepResponse(std::span<const double> times,
                                         std::span<const double> values, double stepTime,
                                         std::optional<double> target = std::nullopt);

// Indices i where |values[i] − values[i−1]| ≥ minimumJump: where a target
// or reference channel steps.
std::vector<qsizetype> stepEdges(std::span<const double> values, double minimumJump);

} // namespace wave
