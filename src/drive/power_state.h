#pragma once

#include <QtGlobal>

#include <optional>

// The drive's power state as its statusword (0x6041) reports it, following
// the drive profile's state machine.
enum class PowerState {
    notReadyToSwitchOn,
    switchOnDisabled,
    readyToSwitchOn,
    switchedOn,
    operationEnabled,
    quickStopActive,
    faultReactionActive,
    fault,
};

// The state a statusword shows, read from its state bits (0-3, 5, 6); none
// for a bit pattern the profile does not define.
inline std::optional<PowerState> powerStateOf(qint64 statusword) {
    const qint64 word = statusword & 0x6F;
    switch (statusword & 0x4F) {
    case 0x00:
        return PowerState::notReadyToSwitchOn;
    case 0x40:
        return PowerState::switchOnDisabled;
    case 0x0F:
        return PowerState::faultReactionActive;
    case 0x08:
        return PowerState::fault;
    default:
        break;
    }
    switch (word) {
    case 0x21:
        return PowerState::readyToSwitchOn;
    case 0x23:
        return PowerState::switchedOn;
    case 0x27:
        return PowerState::operationEnabled;
    case 0x07:
        return PowerState::quickStopActive;
    default:
        return std::nullopt;
    }
}

// The state's name in the drive profile's words, for log lines and the
// engine's messages.
inline const char* powerStateText(PowerState state) {
    switch (state) {
    case PowerState::notReadyToSwitchOn:
        return "Not ready to switch on";
    case PowerState::switchOnDisabled:
        return "Switch on disabled";
    case PowerState::readyToSwitchOn:
        return "Ready to switch on";
    case PowerState::switchedOn:
        return "Switched on";
    case PowerState::operationEnabled:
        return "Operation enabled";
    case PowerState::quickStopActive:
        return "Quick stop active";
    case PowerState::faultReactionActive:
        return "Fault reaction active";
    case PowerState::fault:
        break;
    }
    return "Fault";
}
