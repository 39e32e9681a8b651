#pragma once

#include <qcoro/qcorotask.h>

class QWidget;
class WorkbenchState;

// Shows what the program is and which version runs; completes when closed.
QCoro::Task<void> about(WorkbenchState& state, QWidget* parent);
