#pragma once

// The names the commissioning screen's values are stored under: its form's
// control names, as ui.json gives them. The form binding reads and writes
// them; the workbench state clears the runs among them when a stop ends what
// the screen keeps running on its own.
namespace commissioning {

// "Run forward continuously" in velocity mode.
inline constexpr char runContinuously[] = "speed_run_cb";
// The back-and-forth run in position mode.
inline constexpr char backAndForth[] = "pos_auto_cb";
// The automatic run of the drive's own program.
inline constexpr char automaticRun[] = "driverAutoRunning";

// What runs on its own once started; a stop unticks them all, so that
// nothing takes effect again on the next enable.
inline constexpr const char* ownRuns[] = {runContinuously, backAndForth, automaticRun};

} // namespace commissioning
