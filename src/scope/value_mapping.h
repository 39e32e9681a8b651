#pragma once

#include "scope/scope_view.h"
#include "scope/wave_data.h"
#include "scope/wave_math.h"

#include <QList>
#include <QSet>

#include <array>
#include <optional>
#include <span>
#include <utility>

// Where the monitor's plot puts a value, and back. The painter places every
// trace through these mappings and the read-out turns a Y cursor into a
// value through their inverse, so the two cannot disagree.
namespace scopemap {

using Range = std::pair<double, double>;
using Ranges = std::array<std::optional<Range>, WaveData::kChannels>;

// In the normalised view a trace at its peak reaches this share of the
// plot's height above or below the middle (at scale 1).
inline constexpr double kReach = 0.42;
// A fitted value range leaves this share of its height free above and below,
// so a trace's extremes do not run along the frame.
inline constexpr double kPadding = 0.05;

// What the mappings depend on besides the samples.
struct Setup {
    ScopeView::Axes axes = ScopeView::Axes::normalised;
    QSet<int> hidden;
    QList<double> scales = {1, 1, 1, 1};
    QList<double> offsets = {0, 0, 0, 0};
    std::array<ChannelUnit, WaveData::kChannels> units;
};

// A channel's raw value to the fraction of the fitted value range it sits
// at (0 bottom, 1 top): slope · raw + base.
struct ValueMapping {
    double slope = 0;
    double base = 0.5;
    double fractionOf(double raw) const { return slope * raw + base; }
    // The raw value at a fraction; none when the mapping is flat (a scale of 0).
    std::optional<double> rawAt(double fraction) const {
        if (slope == 0)
            return std::nullopt;
        return (fraction - base) / slope;
    }
};

// The samples of a channel that have a time.
std::span<const double> valuesOf(const WaveData& wave, int channel);
// Each channel's smallest and largest raw value; none for a channel without samples.
Ranges rawExtremes(const WaveData& wave);
// The fitted value range of every channel in its unit for the axes mode
// (none in the normalised view, whose traces are scaled to their own peak).
Ranges fittedRanges(const Setup& setup, const Ranges& raw);
// Every channel's mapping for the axes mode.
std::array<ValueMapping, WaveData::kChannels> valueMappings(const Setup& setup,
                                                            const WaveData& wave);

// The statistics of raw values read in their unit. The unit is a straight
// line: the extremes and the mean map through it, the RMS through its square.
std::optional<wave::Statistics> statisticsInUnit(std::span<const double> raw,
                                                 const ChannelUnit& unit);

// What the read-out shows of a capture: the times under the X cursors, and
// per channel the values there, the values of the Y cursors through its axis,
// and the statistics over the time the view shows, all in its unit. A hidden
// channel reads nothing.
struct ChannelReading {
    std::optional<double> x1;
    std::optional<double> x2;
    std::optional<double> y1;
    std::optional<double> y2;
    std::optional<wave::Statistics> stats;
};
struct Reading {
    std::optional<double> t1;
    std::optional<double> t2;
    std::array<std::optional<ChannelReading>, WaveData::kChannels> channels;
};
Reading readout(const WaveData& wave, const Setup& setup, const ScopeView& view,
                const ScopeCursors& cursors);

} // namespace scopemap
