#pragma once

#include "drive/power_state.h"

#include <QString>

#include <optional>

class DriveController;
class NoResponseError;
class WorkbenchState;

// How the window puts the state of the link and the drive into words. The
// header's tag, the status bar and the toolbar all take their wording from
// here, so that they cannot disagree about the controller's state.
namespace connectionwords {

// Where the link stands, as far as the window is concerned.
enum class LinkView { offline, connecting, simulator, serial, noResponse, portLost };
LinkView linkView(const DriveController& controller);

// The header tag's second half: "SIMULATOR", "SERIAL", "OFFLINE", ...
QString tagText(const WorkbenchState& state, LinkView view);
// The status bar's connection field: "Connect State:On", ...
QString stateText(const WorkbenchState& state, LinkView view);
// The power state's name in the window's language.
QString powerStateName(const WorkbenchState& state, PowerState power);
// The state the drive status line names: from the statusword while one is
// known for the present connection, else none.
std::optional<PowerState> shownPowerState(const DriveController& controller);

// A port that went away under the connection, said in the window's language.
QString portLostText(bool english, const QString& port, const QString& reason);

// A drive that does not answer, said in the window's language.
QString noResponseText(const WorkbenchState& state, const NoResponseError& error);

} // namespace connectionwords
