#pragma once

class QWidget;
class WorkbenchState;

// The variable that turns a run into a start check: set to 1, the program
// closes its window by itself once the window has drawn its first frame and
// the workbench has finished loading its data files. An installed copy can
// thus be checked without anyone at the screen. The check prints the window's
// title and outer rectangle in logical pixels ("Window "Molvane" at (10, 10)
// 1440 x 900") and where the data came from ("Loaded data from <folder>") and
// ends with 0, or prints the load failure and ends with 2.
inline constexpr char kStartCheckVariable[] = "MOLVANE_START_CHECK";

bool startCheckRequested();

// Watches `window`, which already has its native window, and `state`, and
// ends the run as described above.
void closeWhenStarted(QWidget& window, WorkbenchState& state);
