#pragma once

#include <QString>

#include <vector>

// Where the labels of a plot axis go and what they read. Pure arithmetic on
// one value range, so the plots of time, value, frequency and level all
// label alike and the rule is tested without a window.
namespace axis {

struct Tick {
    double value = 0;
    QString label;
};

struct Ticks {
    // The distance between neighbouring ticks: 1, 2 or 5 × 10^k; 0 when the
    // range has no width.
    double step = 0;
    // Digits after the point in every label: as many as the step needs
    // (none for a step of 1 or more), so that no two labels read alike.
    int decimals = 0;
    // Ascending, every multiple of the step inside the range.
    std::vector<Tick> ticks;
};

// Ticks at the multiples of the smallest 1-2-5 step that cuts [from, to]
// into at most `wanted` intervals (from and to may come in either order).
// With `wanted` of 3 or more there is at least one tick, from 5 on at least
// two. A range with no width gets one tick at its value. A step finer than a
// millionth of a millionth of the values' size would print labels that
// differ only in digits a double does not hold, so the step never gets
// finer than that: a range narrower still has at most one tick. Labels are
// plain decimals ("7629.38985", "1000000"); where that would need more than
// nine decimals or more than fifteen digits before the point they switch to
// an exponent ("2.5e-12"), still with digits enough to tell ticks apart.
// A range with an end that is not finite, or `wanted` below 1: no ticks.
Ticks ticks(double from, double to, int wanted);

} // namespace axis
