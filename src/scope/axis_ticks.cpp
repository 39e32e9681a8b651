#include "scope/axis_ticks.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace axis {

namespace {

// A double holds about 16 significant digits; labels keep four of them in
// reserve so that rounding in the arithmetic never shows in one.
constexpr double kFinestStep = 1e-12;
// Beyond these, plain decimals grow too long for an axis.
constexpr int kMostDecimals = 9;
constexpr double kLargestPlain = 1e15;

double powerOfTen(int exponent) {
    return std::pow(10.0, exponent);
}

// i · mantissa · 10^exponent, scaled by an exact power of ten so that a
// tick such as 0.3 is the double nearest 0.3, not 3 · 0.1.
double multiple(double i, int mantissa, int exponent) {
    const double units = i * mantissa;
    const double value =
        exponent >= 0 ? units * powerOfTen(exponent) : units / powerOfTen(-exponent);
    // ceil() of a small negative ratio gives -0, which would print as "-0".
    return value == 0 ? 0 : value;
}

} // namespace

Ticks ticks(double from, double to, int wanted) {
    Ticks result;
    if (!std::isfinite(from) || !std::isfinite(to) || wanted < 1)
        return result;
    if (from > to)
        std::swap(from, to);
    const double width = to - from;
    if (width == 0) {
        result.ticks.push_back({from, QString::number(from, 'g', 15)});
        return result;
    }

    const double size = std::max(std::abs(from), std::abs(to));
    const double rough = std::max(width / wanted, size * kFinestStep);
    // The smallest of 1, 2, 5 (and 10, which is 1 of the next power) times
    // 10^exponent that is at least the rough step; the slack lets a rough
    // step that is itself round through despite its last bit.
    int exponent = int(std::floor(std::log10(rough)));
    int mantissa = 10;
    for (const int candidate : {1, 2, 5}) {
        if (multiple(1, candidate, exponent) >= rough * (1 - 1e-12)) {
            mantissa = candidate;
            break;
        }
    }
    if (mantissa == 10) {
        mantissa = 1;
        ++exponent;
    }
    result.step = multiple(1, mantissa, exponent);
    result.decimals = std::max(0, -exponent);

    // A tick within a millionth of a step of an end is on it: the ends come
    // out of arithmetic that may have left them a few bits off.
    const double first = std::ceil(from / result.step - 1e-6);
    const double last = std::floor(to / result.step + 1e-6);
    const bool plain = result.decimals <= kMostDecimals && size < kLargestPlain;
    // In exponent form each label carries digits down to the step's own.
    const int mantissaDecimals = std::max(0, int(std::floor(std::log10(size))) - exponent);
    for (double i = first; i <= last; ++i) {
        const double value = multiple(i, mantissa, exponent);
        result.ticks.push_back({value, plain ? QString::number(value, 'f', result.decimals)
                                             : QString::number(value, 'e', mantissaDecimals)});
    }
    return result;
}

} // namespace axis
