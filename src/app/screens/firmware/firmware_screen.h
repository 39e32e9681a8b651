#pragma once

#include "app/screens/work_screen.h"
#include "firmware/firmware_updater.h"

#include <qcoro/qcorotask.h>

#include <optional>

class LegacyButton;
class QLabel;
class QPlainTextEdit;
class QProgressBar;

// Asks for a firmware file and keeps it when it passes the image checks; the
// file loaded before stays when it does not. Raises the check's error.
QCoro::Task<void> askForFirmware(WorkbenchState& state, QWidget* parent);

// Picks a firmware file, shows the port the transfer will use, starts and
// cancels the transfer and shows its progress and a running log.
class FirmwareScreen : public WorkScreen {
    Q_OBJECT

public:
    explicit FirmwareScreen(WorkbenchState& state, QWidget* parent = nullptr);
    void refresh() override;

private:
    void run(std::function<QCoro::Task<void>()> work);
    void refreshLog();

    LegacyButton* m_load = nullptr;
    QLabel* m_file = nullptr;
    LegacyButton* m_transfer = nullptr;
    QLabel* m_port = nullptr;
    LegacyButton* m_settings = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_progressText = nullptr;
    QLabel* m_logHeading = nullptr;
    QPlainTextEdit* m_log = nullptr;
    QLabel* m_note = nullptr;
    // The log as last shown; a transfer only appends, so usually only the
    // new tail goes into the view.
    QString m_logShown;
};
