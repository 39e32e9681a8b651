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

// The spectrum of one channel, for captures whose samples come unevenly
// (over a serial line the intervals run from a few milliseconds to half a
// second, their median well below their mean). Taking any one interval as
// the period would put every peak at the wrong frequency, so the channel is
// first resampled onto an even grid at the achieved mean rate: as many
// points as samples, from the first sample's time to the last's, each value
// interpolated linearly between the real samples around it. The grid goes
// through a Hann window and the FFT. Bin k is at k · sampleRate / n for the
// n points used (the count rounded down to even), so the axis ends at half
// the achieved rate.
//
// Magnitudes are in dB relative to 1 unit rms: a sine of amplitude A reads
// 20·log10(A/√2) at its bin, a constant c reads 20·log10|c| at bin 0,
// floored at -200 dB. The peak is the strongest bin from the second one up:
// under the window a channel's mean spills into the first.
//
// Where samples are missing, interpolation can only draw a straight line.
// An interval longer than kGapIntervals mean intervals is counted as a gap
// (the jitter of a serial line stays well inside that); when the gaps
// together cover more than kMostGapShare of the capture's span, a spectrum
// would mostly show those lines, and a tone in the rest would read at least
// 2.5 dB low, so none is made.
inline constexpr double kGapIntervals = 4;
inline constexpr double kMostGapShare = 0.25;
// Fewer samples than this leave too few bins to tell anything apart.
inline constexpr qsizetype kFewestSpectrumSamples = 8;

struct Spectrum {
    // Why there are no bins.
    enum class Refusal {
        none,
        tooFewSamples,
        timesDoNotAdvance, // all at one instant, out of order or not finite
        gaps,
    };
    std::vector<double> frequency;
    std::vector<double> magnitudeDb;
    // Of the grid: the achieved mean rate.
    double sampleRate = 0;
    qsizetype peak = -1;
    double peakFrequency = 0;
    double peakDb = -200;
    // Whether the samples were close to even before the resampling (see
    // timing()).
    bool evenlySampled = false;
    Refusal refusal = Refusal::tooFewSamples;
    // The share of the span in gaps and the longest gap in seconds, for
    // saying why a spectrum was refused; set whenever the times advance.
    double gapShare = 0;
    double longestGap = 0;
};
// Refused: an empty spectrum (peak -1) with `refusal` set.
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
