#pragma once

#include "catalog/drive_parameter.h"

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;
class WorkbenchState;

// The object picker: every object of the product in catalog order under a
// filter of its own (empty at every opening), each shown with its key and
// name and, below, its type and access. Completes with the object tapped, or
// with nothing when the dialog closes any other way. It does not judge the
// object: callers check what they need (readable, writable).
QCoro::Task<std::optional<DriveParameter>> pickObject(WorkbenchState& state, QWidget* parent);
