#pragma once

#include <qcoro/qcorotask.h>

class QWidget;
class WorkbenchState;

// The transfer screen's file commands: they ask for the file, then leave the
// list to the workbench's transfer session.

// Loads a parameter list (write tab) or a mapping file (read tab) the user
// picks; nothing on a cancel, and nothing changes when the file does not read.
QCoro::Task<void> importTransferList(WorkbenchState& state, bool writeTab, QWidget* parent);

// Saves the transfer objects as a parameter list where the user picks,
// suggesting "parameters.iparam".
QCoro::Task<void> saveTransferList(WorkbenchState& state, QWidget* parent);
