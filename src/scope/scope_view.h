#pragma once

#include <optional>

// What part of a capture the plot shows and how values are placed.
struct ScopeView {
    enum class Axes {
        normalised, // each trace scaled to its own peak, with scale and Y offset
        perChannel, // each channel on an axis of its own, in its unit
        shared,     // all channels on one axis
    };
    Axes axes = Axes::normalised;
    // The window shown, as fractions of the fitted ranges (time: first to
    // last sample; value: what the axes mode fits). 0-1 on both is "fit".
    double x0 = 0;
    double x1 = 1;
    double y0 = 0;
    double y1 = 1;
    bool fitted() const { return x0 == 0 && x1 == 1 && y0 == 0 && y1 == 1; }
};

// The measuring cursors. X cursors are fractions of the capture's time span
// (0 = first sample, 1 = last), Y cursors fractions of the fitted value range
// (0 = bottom, 1 = top). None for a cursor that is off.
struct ScopeCursors {
    std::optional<double> x1;
    std::optional<double> x2;
    std::optional<double> y1;
    std::optional<double> y2;
};
