#pragma once

#include "drive/drive_controller.h"
#include "scope/scope_capture.h"
#include "scope/scope_view.h"
#include "scope/value_mapping.h"
#include "scope/wave_math.h"
#include "workbench/monitor_setup.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class WorkbenchState;

class QTimer;

// The waveform monitor's state: its channels and how they are drawn, the
// capture on show and the running one, and the step test's runs. The
// workbench state holds one, so a capture goes on while another screen shows.
struct MonitorSession {
    // The last capture, import or reread; empty when the live history shows.
    // While paused, the frozen view.
    WaveData wave;
    // Counts the frames shown: a capture, an import or a reread begins a new
    // one, which the plot shows whole whatever was zoomed before.
    quint64 frame = 0;
    // Where the trigger fell in wave, and the rate it was captured at.
    std::optional<qsizetype> trigger;
    double rate = 0;
    bool running = false;
    bool paused = false;
    // The capture engine, made at first use and owned by the workbench state.
    ScopeCapture* capture = nullptr;
    QMetaObject::Connection finished;
    // The screen's refresh timer while a capture runs; owned by the workbench state.
    QTimer* timer = nullptr;
    // The live history as the plot last showed it.
    WaveData live;
    // The last step test runs, oldest first, their times placed so that
    // every step falls at stepRunsStep.
    QList<WaveData> stepRuns;
    double stepRunsStep = 0;
    bool stepTestRunning = false;
    // The monitor's channel units, worked out for these values and product.
    QHash<QString, ChannelUnit> units;
    DriveValues unitValues;
    QString unitProduct;
    QSet<int> hidden;
    QStringList channels = scope::kDefaultChannels;
    // Channels imported from a wave file whose object this product lacks:
    // the key, and the file's channel object ("12340010"), so that the
    // capture is shown and exported as it came.
    QMap<QString, QString> foreign;
    QList<double> offsets = {0.0, 0.0, 0.0, 0.0};
    QList<double> scales = {1.0, 1.0, 1.0, 1.0};
};

// What the waveform monitor does apart from drawing: capturing, the trigger
// settings, measurements, the step test, capture on alarm, and moving
// captures to and from files. The capture lives in the workbench state, so
// it goes on while another screen is shown.
namespace scope {

// What the plot shows: the frozen view while paused, the running capture,
// the last capture, import or reread, else the controller's live history.
const WaveData& shownWave(WorkbenchState& state);

// The number of samples a capture collects: the stored sample count, 500
// when it is missing or not a whole number, held within 10-100,000.
int captureTarget(const WorkbenchState& state);

// The capture settings the screen's fields make; throws with a message for
// a field that is not a number.
CaptureSettings captureSettings(WorkbenchState& state);

// How a channel's raw values read in its unit: the catalog formula when its
// references are known, else raw.
ChannelUnit channelUnit(WorkbenchState& state, const QString& key);

// Whether Start (or Stop) can be pressed now.
bool canStart(const WorkbenchState& state);

// Stops a running capture; otherwise starts one, after checking the
// connection and every channel's object. Throws what stops the start.
void startScope(WorkbenchState& state);
// Run / Pause: pausing freezes the view while samples keep coming (a single
// capture stops instead); resuming shows the capture live again.
void togglePause(WorkbenchState& state);

// The capture's state for the indicator: Armed, Triggered, Auto, Stopped.
QString acquisitionText(const WorkbenchState& state);
// Samples per second the running or last capture achieved, 0 for none.
double achievedRate(const WorkbenchState& state);

// The wave file text of these samples over the four channels.
QString waveText(const WorkbenchState& state, const WaveData& wave);
// The samples as CSV: time and the four channels in their units, with a
// header line, and the step measurements above it when there are any.
QString csvText(WorkbenchState& state, const WaveData& wave);

// Makes the wave file's text the capture; throws naming the file when it
// does not read, and then nothing has changed.
void importWave(WorkbenchState& state, const QString& text, const QString& fileName);

// The controller's history over the current channels, as a capture.
WaveData liveWave(WorkbenchState& state);

// The cursors the check boxes switch on, at their stored places.
ScopeCursors cursors(const WorkbenchState& state);
// The first of them, for callers that only know one time cursor.
std::optional<double> cursor(const WorkbenchState& state);

// A step found in a channel of a capture and measured.
struct StepMeasurement {
    int channel = 0;
    wave::StepResponse response;
    QString unit;
};
// The step in `channel`: where a channel showing the target velocity steps,
// else where the channel itself jumps; measured up to the next step.
std::optional<StepMeasurement> measureStep(WorkbenchState& state, const WaveData& wave,
                                           int channel);

// The step test: in velocity mode with the drive enabled, writes a step of
// the stored size to the target velocity, holds it, writes the previous
// target back and captures the response on a single trigger. Checks the
// limits before writing anything; the stop path ends it at any moment.
QCoro::Task<void> stepTest(WorkbenchState& state);

// The key a channel of this capture holds: the capture's own, else the
// channel's present object.
QString channelKey(const WorkbenchState& state, const WaveData& wave, int channel);
// Whether the capture on show is the last step test's run, whose earlier
// runs are drawn behind it.
bool isLastStepRun(const WorkbenchState& state, const WaveData& wave);

// How the plot draws a capture of the monitor: the hidden channels, their
// scales and offsets and their units, for the axes mode. The painter and the
// read-out take the same, so a cursor reads what is drawn under it.
scopemap::Setup plotSetup(WorkbenchState& state, const WaveData& wave, ScopeView::Axes axes);

} // namespace scope
