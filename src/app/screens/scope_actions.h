#pragma once

#include "drive/drive_controller.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;
class WorkbenchState;

// What the waveform monitor does apart from drawing: capturing the
// controller's telemetry, and moving captures to and from wave files. The
// capture lives in the workbench state, so it goes on while another screen
// is shown.
namespace scope {

inline constexpr char kRoute[] = "Scope_form";
// The controller's history holds at most this many samples.
inline constexpr int kMaximumTarget = 1000;
inline constexpr int kMinimumTarget = 10;
inline constexpr int kDefaultTarget = 500;
inline constexpr int kCapturePeriodMs = 50;

// The capture when there is one, else the controller's live history.
QList<DriveSample> shownSamples(const WorkbenchState& state);

// The number of samples a capture collects: the stored sample count, 500
// when it is missing or not a whole number, held within 10-1000.
int captureTarget(const WorkbenchState& state);

// Whether Start (or Stop) can be pressed now.
bool canStart(const WorkbenchState& state);

// Stops a running capture; otherwise starts one, after checking the
// connection and every channel's object. Throws what stops the start.
void startScope(WorkbenchState& state);

// The wave file text of these samples over the four channels.
QString waveText(const WorkbenchState& state, const QList<DriveSample>& samples);

// Asks for a wave file and makes it the capture; nothing on a cancel.
QCoro::Task<void> importWave(WorkbenchState& state, QWidget* parent);

// The cursor position as a fraction of the plot width when X1 or X2 is set.
std::optional<double> cursor(const WorkbenchState& state);

} // namespace scope
