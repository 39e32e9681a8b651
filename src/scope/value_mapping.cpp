/*
 * Turns raw samples into plot positions and cursor positions back into values. valueMappings()
 * takes each channel's raw extremes, fits a padded range in its unit where the axes mode has one,
 * and reduces the result to a slope and a base. readout() builds the same mappings and inverts
 * them for the Y cursors, while X cursors go through the sample times. Nothing is kept between
 * calls, so both depend only on the wave and settings passed in.
 */
#include "scope/value_mapping.h"

#include <algorithm>
#include <cmath>

namespace scopemap {

namespace {

// With a gain of -2 and no offset, raw 1 to 3 becomes -6 to -2.
Range inUnit(const ChannelUnit& unit, Range raw) {
    // A negative gain turns the raw minimum into the largest value.
    const double a = unit.toUnit(raw.first);
    const double b = unit.toUnit(raw.second);
    return {std::min(a, b), std::max(a, b)};
}

// A range of 0 to 10 becomes -0.5 to 10.5, and a flat 5 becomes 4 to 6, which spares
// valueMappings() a division by a zero height.
Range padded(Range range) {
    const double width = range.second - range.first;
    // A flat channel has no height to pad; it sits in the middle of a range
    // of its own.
    if (!(width > 0))
        return {range.first - 1, range.second + 1};
    return {range.first - kPadding * width, range.second + kPadding * width};
}

} // namespace

// The span points into `wave`, which must outlive it and keep its vectors unchanged meanwhile.
std::span<const double> valuesOf(const WaveData& wave, int channel) {
    const std::span<const double> values = wave.channel(channel);
    return values.first(std::min(values.size(), wave.times.size()));
}

Ranges rawExtremes(const WaveData& wave) {
    Ranges result;
    for (int channel = 0; channel < WaveData::kChannels; ++channel) {
        const std::span<const double> values = valuesOf(wave, channel);
        if (values.empty())
            continue;
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        result[size_t(channel)] = Range(*low, *high);
    }
    return result;
}

Ranges fittedRanges(const Setup& setup, const Ranges& raw) {
    Ranges result;
    if (setup.axes == ScopeView::Axes::normalised)
        return result;
    // Hidden channels get a range here too; it affects no other channel.
    if (setup.axes == ScopeView::Axes::perChannel) {
        for (int channel = 0; channel < WaveData::kChannels; ++channel)
            if (raw[size_t(channel)])
                result[size_t(channel)] =
                    padded(inUnit(setup.units[size_t(channel)], *raw[size_t(channel)]));
        return result;
    }
    std::optional<Range> shared;
    for (int channel = 0; channel < WaveData::kChannels; ++channel) {
        // A hidden channel does not widen the common axis, yet the fill() below gives it that
        // range as well. With no visible samples, no channel gets one.
        if (setup.hidden.contains(channel) || !raw[size_t(channel)])
            continue;
        const Range range = inUnit(setup.units[size_t(channel)], *raw[size_t(channel)]);
        shared = shared ? Range(std::min(shared->first, range.first),
                                std::max(shared->second, range.second))
                        : range;
    }
    if (shared)
        result.fill(padded(*shared));
    return result;
}

std::array<ValueMapping, WaveData::kChannels> valueMappings(const Setup& setup,
                                                            const WaveData& wave) {
    const Ranges raw = rawExtremes(wave);
    const Ranges fitted = fittedRanges(setup, raw);
    std::array<ValueMapping, WaveData::kChannels> mappings;
    for (int channel = 0; channel < WaveData::kChannels; ++channel) {
        ValueMapping& mapping = mappings[size_t(channel)];
        if (setup.axes == ScopeView::Axes::normalised) {
            // Starting at 1 avoids dividing by zero for a silent channel and keeps values smaller
            // than 1 from being blown up to full height. For raw -200 to 100 at scale 1 the peak
            // is 200, so -200 lands at 0.5 - 0.42 = 0.08.
            double peak = 1;
            if (const auto& r = raw[size_t(channel)])
                peak = std::max({peak, std::abs(r->first), std::abs(r->second)});
            mapping.slope = setup.scales.value(channel, 1.0) / peak * kReach;
            mapping.base = 0.5 + setup.offsets.value(channel, 0.0) * kReach;
        } else if (const auto& range = fitted[size_t(channel)]) {
            const ChannelUnit& unit = setup.units[size_t(channel)];
            const double height = range->second - range->first;
            // This is (gain · raw + offset - bottom) / height split into slope and base. With gain
            // 2, offset 10 and a range of 0 to 40 they are 0.05 and 0.25, so raw 5, which reads
            // 20, sits at 0.5. A channel without a range keeps the flat default, which has no
            // inverse.
            mapping.slope = unit.gain / height;
            mapping.base = (unit.offset - range->first) / height;
        }
    }
    return mappings;
}

std::optional<wave::Statistics> statisticsInUnit(std::span<const double> raw,
                                                 const ChannelUnit& unit) {
    std::optional<wave::Statistics> stats = wave::statistics(raw);
    if (!stats)
        return stats;
    const double low = unit.toUnit(stats->minimum);
    const double high = unit.toUnit(stats->maximum);
    // The mean of (gain · x + offset)² expanded, so it needs the raw mean and must run before the
    // mean is converted below. Raw 1 and 3 with gain 2 and offset 1 give 20 + 8 + 1 = 29, the mean
    // square of 3 and 7. Rounding can leave a tiny negative sum, hence the floor at 0.
    const double meanSquare = stats->rms * stats->rms;
    stats->rms = std::sqrt(std::max(0.0, unit.gain * unit.gain * meanSquare +
                                             2 * unit.gain * unit.offset * stats->mean +
                                             unit.offset * unit.offset));
    stats->minimum = std::min(low, high);
    stats->maximum = std::max(low, high);
    stats->mean = unit.toUnit(stats->mean);
    // The offset cancels in a difference, and a negative gain must not make it negative.
    stats->peakToPeak = std::abs(unit.gain) * stats->peakToPeak;
    return stats;
}

Reading readout(const WaveData& wave, const Setup& setup, const ScopeView& view,
                const ScopeCursors& cursors) {
    Reading reading;
    if (wave.empty())
        return reading;
    const double t0 = wave.times.front();
    // The floor gives a single sample some width; a cursor at 0 then reads it, while one further
    // right lies past the last time and reads nothing.
    const double span = std::max(wave.times.back() - t0, 0.001);
    auto timeAt = [t0, span](std::optional<double> fraction) -> std::optional<double> {
        if (!fraction)
            return std::nullopt;
        return t0 + *fraction * span;
    };
    reading.t1 = timeAt(cursors.x1);
    reading.t2 = timeAt(cursors.x2);
    // Indices from `first` up to but excluding `last`: a view of 0.25 to 0.75 over 8 s covers the
    // samples from 2 to 6 s after the first.
    const auto [first, last] = wave::rangeOf(wave.times, t0 + view.x0 * span, t0 + view.x1 * span);
    const std::array<ValueMapping, WaveData::kChannels> mappings = valueMappings(setup, wave);
    for (int channel = 0; channel < WaveData::kChannels; ++channel) {
        if (setup.hidden.contains(channel))
            continue;
        const ChannelUnit& unit = setup.units[size_t(channel)];
        const std::span<const double> raw = valuesOf(wave, channel);
        ChannelReading values;
        auto valueAt = [&](std::optional<double> time) -> std::optional<double> {
            if (!time)
                return std::nullopt;
            // Interpolates between neighbouring samples in raw values; as the unit is a straight
            // line, converting afterwards gives the same result.
            const std::optional<double> value = wave::valueAt(wave.times, raw, *time);
            return value ? std::optional(unit.toUnit(*value)) : std::nullopt;
        };
        values.x1 = valueAt(reading.t1);
        values.x2 = valueAt(reading.t2);
        // A Y cursor reads through the channel's axis: the inverse of where
        // the plot draws it.
        auto level = [&](std::optional<double> fraction) -> std::optional<double> {
            if (!fraction)
                return std::nullopt;
            const std::optional<double> at = mappings[size_t(channel)].rawAt(*fraction);
            return at ? std::optional(unit.toUnit(*at)) : std::nullopt;
        };
        values.y1 = level(cursors.y1);
        values.y2 = level(cursors.y2);
        // A view zoomed in between two samples holds none, and the statistics stay empty.
        if (last > first)
            values.stats = statisticsInUnit(raw.subspan(size_t(first), size_t(last - first)), unit);
        reading.channels[size_t(channel)] = values;
    }
    return reading;
}

} // namespace scopemap
