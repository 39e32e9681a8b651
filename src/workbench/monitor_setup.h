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

// The names the monitor's settings are stored under, in the workbench's
// form values and in the bench settings. Some are the names the screen's
// fields had in the drive maker's original tool, which stored files keep.
namespace key {
inline constexpr char sampleInterval[] = "smp_t_tb";
inline constexpr char sampleCount[] = "smp_c_tb";
inline constexpr char pretrigger[] = "smp_offset_tb";
inline constexpr char triggerLevel[] = "trg_level_tb";
inline constexpr char hysteresis[] = "trg_hyst_tb";
inline constexpr char triggerMode[] = "triggerMode";
inline constexpr char triggerEdge[] = "triggerEdge";
inline constexpr char triggerSource[] = "triggerSource";
inline constexpr char alarmCapture[] = "alarmCapture";
inline constexpr char alarmFolder[] = "alarmFolder";
inline constexpr char stepChannel[] = "stepChannel";
inline constexpr char stepSize[] = "stepSize";
inline constexpr char stepLimit[] = "stepLimit";
inline constexpr char stepHold[] = "stepHold";
inline constexpr char cursorX1[] = "cursorX";
inline constexpr char cursorX2[] = "cursorX2";
inline constexpr char cursorY1[] = "cursorY1";
inline constexpr char cursorY2[] = "cursorY2";
} // namespace key

// The channels of a first start: actual velocity, actual position, following
// error and target velocity. New / Open keep the user's channels and only
// move those the product cannot capture (fitScopeChannels).
inline const QStringList kDefaultChannels = {QStringLiteral("606C00"), QStringLiteral("606300"),
                                             QStringLiteral("607800"), QStringLiteral("60FF00")};

// The stored values of the trigger drop-downs.
inline const QStringList kEdgeValues = {
    QStringLiteral("Rising Edge"), QStringLiteral("Falling Edge"), QStringLiteral("Either Edge")};
inline const QStringList kModeValues = {QStringLiteral("Free run"), QStringLiteral("Normal"),
                                        QStringLiteral("Auto"), QStringLiteral("Single")};

} // namespace scope
