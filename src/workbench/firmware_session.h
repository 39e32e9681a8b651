#pragma once

#include "firmware/firmware_updater.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class WorkbenchState;

// The firmware session: the loaded image, the transfer to the bootloader and
// its log, kept in the workbench state so that a transfer goes on while
// another screen shows.
struct FirmwareSession {
    QString name;
    std::optional<QByteArray> bytes;
    // The running firmware transfer and its last report.
    std::shared_ptr<ZarnFirmwareUpdater> updater;
    std::optional<FirmwareProgress> progress;
    bool busy = false;
    // Cancel was pressed for the transfer under way, perhaps before its
    // updater existed.
    bool cancelRequested = false;
    QString log;
};

// The text for a transfer's state in the workbench's language; empty when no
// transfer has reported yet.
QString firmwareStateText(const WorkbenchState& state, std::optional<FirmwareUpdateState> value);

// Keeps the firmware file when it passes the image checks; the file loaded
// before stays when it does not. Raises the check's error.
void loadFirmware(WorkbenchState& state, const QString& path);

// Sends the loaded file to the bootloader on the port of the connection
// settings. The drive link is closed first, since both cannot share the
// port, and stays closed afterwards. Raises whatever ended the transfer.
QCoro::Task<void> flashFirmware(WorkbenchState& state);

// Cancel: ends the running transfer at its next step, even before its
// updater exists; nothing when none runs.
void cancelFirmware(WorkbenchState& state);
