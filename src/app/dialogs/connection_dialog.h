#pragma once

#include <qcoro/qcorotask.h>

class QWidget;
class WorkbenchState;

// Takes the port list, shows the dialog and completes when it has closed.
// The choices reach the workbench only through a successful Open or Close.
QCoro::Task<void> connection(WorkbenchState& state, QWidget* parent);
