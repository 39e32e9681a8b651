#pragma once

#include <QString>
#include <QStringList>

// The waveform monitor's setup as the bench settings and the monitor both
// know it: how many samples a capture may keep and the trigger's choices.
namespace scope {

// A capture keeps up to this many samples per channel, in one block
// reserved when it starts.
inline constexpr int kMaximumTarget = 100000;
inline constexpr int kMinimumTarget = 10;
inline constexpr int kDefaultTarget = 500;
inline constexpr int kCapturePeriodMs = 50;
// Step test runs kept for overlaying.
inline constexpr int kStepRunsKept = 4;

// The stored values of the trigger drop-downs.
inline const QStringList kEdgeValues = {
    QStringLiteral("Rising Edge"), QStringLiteral("Falling Edge"), QStringLiteral("Either Edge")};
inline const QStringList kModeValues = {QStringLiteral("Free run"), QStringLiteral("Normal"),
                                        QStringLiteral("Auto"), QStringLiteral("Single")};

} // namespace scope
