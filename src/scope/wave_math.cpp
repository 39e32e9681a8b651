#include "scope/wave_math.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <memory>
#include <numbers>

namespace wave {

namespace {

// Times and values of one channel come as two spans; a caller that passes
// them of different lengths gets the samples both have.
qsizetype pairedCount(std::span<const double> times, std::span<const double> values) {
    return qsizetype(std::min(times.size(), values.size()));
}

// Positions run near 1e9 counts with a few counts of motion on top: a plain
// running sum of 100,000 of them loses the fraction, so the first estimate
// is corrected by the mean of what is left over, which is small and exact.
double meanOf(std::span<const double> values) {
    if (values.empty())
        return 0;
    double sum = 0;
    for (double value : values)
        sum += value;
    const double rough = sum / double(values.size());
    double residual = 0;
    for (double value : values)
        residual += value - rough;
    return rough + residual / double(values.size());
}

int largestPrimeFactor(int n) {
    int largest = 1;
    for (int p = 2; p <= n / p; ++p) {
        while (n % p == 0) {
            largest = p;
            n /= p;
        }
    }
    return std::max(largest, n);
}

// KissFFT takes any size, but a prime factor p in it costs p operations per
// sample: a capture of 99,998 samples (2 · 49,999) took seconds. Such sizes
// go through Bluestein's chirp transform instead, which computes the same n
// bins from three transforms of a size KissFFT is fast at.
constexpr int largestDirectFactor = 100;

// The plans hold the twiddles for one size; a live plot asks for the same size
// again and again, so the plans and the buffers stay with the thread until a
// different size comes along.
class FftPlan {
public:
    // Bins 0 … n/2 of the windowed signal, `input` holding its n samples.
    std::vector<kiss_fft_scalar> input;
    std::vector<kiss_fft_cpx> output;
    std::vector<double> window;

    bool prepare(int n) {
        if (size == n)
            return true;
        size = 0;
        real.reset();
        forward.reset();
        inverse.reset();
        if (largestPrimeFactor(n / 2) <= largestDirectFactor) {
            real.reset(kiss_fftr_alloc(n, 0, nullptr, nullptr));
            if (!real)
                return false;
        } else if (!prepareChirp(n)) {
            return false;
        }
        size = n;
        // The periodic Hann window: its transform is exactly n/2 at bin 0 and
        // -n/4 at bins ±1, which the caller relies on.
        window.resize(std::size_t(n));
        for (int i = 0; i < n; ++i)
            window[std::size_t(i)] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n);
        input.resize(std::size_t(n));
        output.resize(std::size_t(n / 2 + 1));
        return true;
    }

    void run() {
        if (real) {
            kiss_fftr(real.get(), input.data(), output.data());
            return;
        }
        // X[k] = c[k] · Σ (x[j] c[j]) · conj(c[k − j]), a convolution.
        const std::size_t n = input.size();
        std::fill(work.begin() + std::ptrdiff_t(n), work.end(), kiss_fft_cpx{0, 0});
        for (std::size_t j = 0; j < n; ++j)
            work[j] = {kiss_fft_scalar(input[j] * chirp[j].real()),
                       kiss_fft_scalar(input[j] * chirp[j].imag())};
        kiss_fft(forward.get(), work.data(), transformed.data());
        for (std::size_t m = 0; m < transformed.size(); ++m) {
            const kiss_fft_cpx a = transformed[m];
            const kiss_fft_cpx b = chirpSpectrum[m];
            transformed[m] = {a.r * b.r - a.i * b.i, a.r * b.i + a.i * b.r};
        }
        kiss_fft(inverse.get(), transformed.data(), work.data());
        const double scale = 1.0 / double(work.size());
        for (std::size_t k = 0; k < output.size(); ++k) {
            const std::complex<double> bin =
                chirp[k] * std::complex<double>(work[k].r, work[k].i) * scale;
            output[k] = {kiss_fft_scalar(bin.real()), kiss_fft_scalar(bin.imag())};
        }
    }

private:
    struct Free {
        void operator()(void* state) const { KISS_FFT_FREE(state); }
    };
    int size = 0;
    std::unique_ptr<kiss_fftr_state, Free> real;
    std::unique_ptr<kiss_fft_state, Free> forward;
    std::unique_ptr<kiss_fft_state, Free> inverse;
    std::vector<std::complex<double>> chirp;
    std::vector<kiss_fft_cpx> chirpSpectrum;
    std::vector<kiss_fft_cpx> work;
    std::vector<kiss_fft_cpx> transformed;

    bool prepareChirp(int n) {
        if (n > std::numeric_limits<int>::max() / 2)
            return false;
        const int length = kiss_fft_next_fast_size(2 * n - 1);
        forward.reset(kiss_fft_alloc(length, 0, nullptr, nullptr));
        inverse.reset(kiss_fft_alloc(length, 1, nullptr, nullptr));
        if (!forward || !inverse)
            return false;
        // c[j] = exp(-iπ j²/n); j² is reduced modulo 2n first, as the angle
        // of j² itself would lose its fraction for large j.
        chirp.resize(std::size_t(n));
        const auto period = qint64(2) * n;
        for (qint64 j = 0; j < n; ++j) {
            const double angle = std::numbers::pi * double(j * j % period) / n;
            chirp[std::size_t(j)] = std::polar(1.0, -angle);
        }
        // The conjugate chirp at offsets -(n-1) … n-1, wrapped around.
        work.assign(std::size_t(length), kiss_fft_cpx{0, 0});
        for (std::size_t m = 0; m < std::size_t(n); ++m) {
            const kiss_fft_cpx value{kiss_fft_scalar(chirp[m].real()),
                                     kiss_fft_scalar(-chirp[m].imag())};
            work[m] = value;
            if (m > 0)
                work[std::size_t(length) - m] = value;
        }
        chirpSpectrum.resize(std::size_t(length));
        kiss_fft(forward.get(), work.data(), chirpSpectrum.data());
        transformed.resize(std::size_t(length));
        return true;
    }
};

constexpr double floorDb = -200;

double toDb(double amplitude) {
    // 1e-10 is -200 dB; below it (and for a silent channel) the floor.
    return amplitude > 1e-10 ? 20 * std::log10(amplitude) : floorDb;
}

} // namespace

std::optional<Statistics> statistics(std::span<const double> values) {
    if (values.empty())
        return std::nullopt;
    Statistics result;
    result.count = qsizetype(values.size());
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    result.minimum = *low;
    result.maximum = *high;
    result.peakToPeak = result.maximum - result.minimum;
    result.mean = meanOf(values);
    // RMS² = mean² + variance, with the variance summed around the mean so
    // that a large offset does not swamp the ripple on it (and hypot so that
    // squaring a huge mean does not overflow).
    double squares = 0;
    for (double value : values) {
        const double deviation = value - result.mean;
        squares += deviation * deviation;
    }
    result.rms = std::hypot(result.mean, std::sqrt(squares / double(values.size())));
    return result;
}

std::pair<qsizetype, qsizetype> rangeOf(std::span<const double> times, double from, double to) {
    const auto first = std::lower_bound(times.begin(), times.end(), from);
    const auto last = std::upper_bound(first, times.end(), to);
    const qsizetype begin = first - times.begin();
    return {begin, std::max(begin, qsizetype(last - times.begin()))};
}

std::optional<double> valueAt(std::span<const double> times, std::span<const double> values,
                              double t) {
    const qsizetype n = pairedCount(times, values);
    // Written so that a NaN time falls outside as well.
    if (n == 0 || !(t >= times[0] && t <= times[std::size_t(n - 1)]))
        return std::nullopt;
    const auto samples = times.first(std::size_t(n));
    const std::size_t at =
        std::size_t(std::lower_bound(samples.begin(), samples.end(), t) - samples.begin());
    if (samples[at] == t)
        return values[at];
    const double t0 = samples[at - 1];
    const double t1 = samples[at];
    const double v0 = values[at - 1];
    const double v1 = values[at];
    return v0 + (v1 - v0) * ((t - t0) / (t1 - t0));
}

void columnExtremes(std::span<const double> times, std::span<const double> values, double from,
                    double to, int columns, std::vector<Column>& out) {
    if (columns <= 0) {
        out.clear();
        return;
    }
    // assign() keeps the capacity, so a plot that repaints at one width
    // allocates nothing here.
    out.assign(std::size_t(columns), Column{});
    const qsizetype n = pairedCount(times, values);
    const auto [first, last] = rangeOf(times.first(std::size_t(n)), from, to);
    const double width = to - from;
    const int lastColumn = columns - 1;
    for (qsizetype i = first; i < last; ++i) {
        const double t = times[std::size_t(i)];
        const double value = values[std::size_t(i)];
        // A range of no width has nowhere else to put its samples; and the
        // sample exactly at `to` would land one past the end.
        int column = lastColumn;
        if (width > 0) {
            const double position = (t - from) / width * columns;
            if (position < lastColumn)
                column = std::max(0, int(position));
        }
        Column& c = out[std::size_t(column)];
        if (c.count == 0) {
            c.minimum = c.maximum = c.first = value;
        } else {
            c.minimum = std::min(c.minimum, value);
            c.maximum = std::max(c.maximum, value);
        }
        c.last = value;
        ++c.count;
    }
}

Timing timing(std::span<const double> times) {
    Timing result;
    if (times.size() < 2)
        return result;
    std::vector<double> intervals(times.size() - 1);
    for (std::size_t i = 0; i + 1 < times.size(); ++i)
        intervals[i] = times[i + 1] - times[i];
    result.meanPeriod = (times.back() - times.front()) / double(intervals.size());

    const std::size_t middle = intervals.size() / 2;
    std::nth_element(intervals.begin(), intervals.begin() + std::ptrdiff_t(middle),
                     intervals.end());
    double median = intervals[middle];
    if (intervals.size() % 2 == 0) {
        // The lower middle one is the largest of the lower half.
        const double below =
            *std::max_element(intervals.begin(), intervals.begin() + std::ptrdiff_t(middle));
        median = (median + below) / 2;
    }
    result.medianPeriod = median;

    // Samples that all share one time have no period to be even about.
    if (median > 0) {
        const double tolerance = 0.2 * median;
        const auto close = std::count_if(intervals.begin(), intervals.end(), [&](double d) {
            return std::abs(d - median) <= tolerance;
        });
        // In integers: close / intervals ≥ 95 %.
        result.even = std::size_t(close) * 100 >= intervals.size() * 95;
    }
    return result;
}

Spectrum spectrum(std::span<const double> times, std::span<const double> values) {
    Spectrum result;
    const qsizetype count = pairedCount(times, values);
    if (count < kFewestSpectrumSamples)
        return result;
    const auto t = times.first(std::size_t(count));
    const auto v = values.first(std::size_t(count));

    result.refusal = Spectrum::Refusal::timesDoNotAdvance;
    const double span = t.back() - t.front();
    const double meanPeriod = span / double(count - 1);
    if (!(span > 0) || !std::isfinite(span) || !(meanPeriod > 0) || !std::isfinite(1 / meanPeriod))
        return result;
    double inGaps = 0;
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        const double interval = t[i + 1] - t[i];
        // Written so that a NaN fails as well.
        if (!(interval >= 0))
            return result;
        if (interval > kGapIntervals * meanPeriod) {
            inGaps += interval;
            result.longestGap = std::max(result.longestGap, interval);
        }
    }
    result.gapShare = inGaps / span;
    if (result.gapShare > kMostGapShare) {
        result.refusal = Spectrum::Refusal::gaps;
        return result;
    }

    const qsizetype n = count - count % 2;
    thread_local FftPlan plan;
    if (n > std::numeric_limits<int>::max() || !plan.prepare(int(n)))
        return result;
    result.refusal = Spectrum::Refusal::none;
    result.evenlySampled = timing(t).even;

    // The transform runs in float, which cannot hold a ripple of a few counts
    // on a position near 1e9. The mean goes out before and comes back after,
    // exactly, through the window's transform: nothing of the signal is lost.
    // It goes out of both ends of each interpolation, whose difference is
    // exact, so the grid keeps the ripple too.
    const double offset = meanOf(v);
    std::size_t at = 0;
    for (std::size_t j = 0; j < std::size_t(n); ++j) {
        // Point j of the grid, computed on its own so that no drift builds up;
        // point count − 1 would be the last sample's time.
        const double g = t.front() + span * (double(j) / double(count - 1));
        while (at + 2 < t.size() && t[at + 1] <= g)
            ++at;
        const double t0 = t[at];
        const double t1 = t[at + 1];
        double value = v[at + 1] - offset;
        if (t1 > t0) {
            const double share = std::clamp((g - t0) / (t1 - t0), 0.0, 1.0);
            value = (v[at] - offset) + (v[at + 1] - v[at]) * share;
        }
        plan.input[j] = kiss_fft_scalar(value * plan.window[j]);
    }
    plan.run();

    const std::size_t bins = std::size_t(n / 2 + 1);
    const double length = double(n);
    result.sampleRate = 1 / meanPeriod;
    result.frequency.resize(bins);
    result.magnitudeDb.resize(bins);
    // The window passes half of a sine's amplitude (its coherent gain), and
    // a one-sided spectrum holds half of it in each of ±f: bin k ∈ (0, n/2)
    // holds an amplitude of 2·|X| / (n/2), an rms of √2·|X| / (n/2). The
    // mean and Nyquist have no mirror image, and their rms is their size.
    const double windowSum = length / 2;
    for (std::size_t k = 0; k < bins; ++k) {
        double re = plan.output[k].r;
        const double im = plan.output[k].i;
        if (k == 0)
            re += offset * length / 2;
        else if (k == 1)
            re -= offset * length / 4;
        const double oneSided = (k == 0 || k == bins - 1) ? 1 : std::numbers::sqrt2;
        result.frequency[k] = double(k) * result.sampleRate / length;
        result.magnitudeDb[k] = toDb(oneSided * std::hypot(re, im) / windowSum);
    }

    // A mean under the window also fills bin 1 (the transform above), so the
    // peak is sought from bin 2 on: otherwise every channel with an offset,
    // which is most of them, would report its own mean as the peak.
    const auto strongest =
        std::max_element(result.magnitudeDb.begin() + 2, result.magnitudeDb.end());
    result.peak = strongest - result.magnitudeDb.begin();
    result.peakFrequency = result.frequency[std::size_t(result.peak)];
    result.peakDb = *strongest;
    return result;
}

std::optional<StepResponse> stepResponse(std::span<const double> times,
                                         std::span<const double> values, double stepTime,
                                         std::optional<double> target) {
    const qsizetype n = pairedCount(times, values);
    const auto t = times.first(std::size_t(n));
    const auto v = values.first(std::size_t(n));
    // A sample taken at the step's instant still shows the old level.
    const std::size_t after =
        std::size_t(std::upper_bound(t.begin(), t.end(), stepTime) - t.begin());
    // Without a sample on each side there is neither a level to start from
    // nor a response.
    if (after == 0 || after == t.size())
        return std::nullopt;

    StepResponse result;
    result.stepTime = stepTime;
    result.initial = meanOf(v.first(after));
    const std::size_t tail = std::max<std::size_t>(1, v.size() / 10);
    result.final = meanOf(v.last(tail));
    const double step = result.final - result.initial;
    const double scale = std::max(std::abs(result.initial), std::abs(result.final));
    if (!(std::abs(step) >= 1e-9 * scale) || step == 0)
        return std::nullopt;

    // Measured as the fraction of the way from initial to final, which makes a
    // step down read like one up.
    const auto progress = [&](std::size_t i) { return (v[i] - result.initial) / step; };
    // Where the response first reaches `level`, interpolated from the sample
    // before; none when it never does.
    const auto crossing = [&](double level, std::size_t from) -> std::optional<double> {
        for (std::size_t i = from; i < v.size(); ++i) {
            const double p = progress(i);
            if (p < level)
                continue;
            const double before = progress(i - 1);
            if (before >= level)
                return t[i - 1];
            return t[i - 1] + (level - before) / (p - before) * (t[i] - t[i - 1]);
        }
        return std::nullopt;
    };
    const std::optional<double> at10 = crossing(0.1, after);
    const std::optional<double> at90 = at10 ? crossing(0.9, after) : std::nullopt;
    if (!at90)
        return std::nullopt;
    result.riseTime = *at90 - *at10;

    double furthest = 1;
    for (std::size_t i = after; i < v.size(); ++i)
        furthest = std::max(furthest, progress(i));
    result.overshootPercent = (furthest - 1) * 100;

    // Settled from the sample after the last one outside the band on.
    const double band = 0.02 * std::abs(step);
    std::size_t settled = v.size();
    while (settled > after && std::abs(v[settled - 1] - result.final) <= band)
        --settled;
    if (settled < v.size())
        result.settlingTime = t[settled] - stepTime;

    if (target)
        result.steadyStateError = *target - result.final;
    return result;
}

std::vector<qsizetype> stepEdges(std::span<const double> values, double minimumJump) {
    std::vector<qsizetype> edges;
    for (std::size_t i = 1; i < values.size(); ++i) {
        if (std::abs(values[i] - values[i - 1]) >= minimumJump)
            edges.push_back(qsizetype(i));
    }
    return edges;
}

} // namespace wave
