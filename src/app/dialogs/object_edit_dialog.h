#pragma once

#include "catalog/drive_parameter.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;
class WorkbenchState;

// The value the user typed for an object: trimmed; "0x" then hexadecimal
// digits, or an optional sign followed by decimal digits or by 0x/0X and
// hexadecimal digits. Throws FormatError for anything else.
qint64 parseEditedValue(const QString& text);

// Shows the value dialog for one object: its title, description, a field
// pre-filled with the last known value, the type and limits, Cancel and
// Write. Completes with the text typed when the user writes (Write or Enter),
// with nothing when the dialog closes any other way.
QCoro::Task<std::optional<QString>> askObjectValue(WorkbenchState& state, DriveParameter object,
                                                   QWidget* parent);

// Edits one object on the drive: checks the connection and that the object
// can be written before any dialog, asks for the value, writes it and reports
// "<key> = <value>". Failures are thrown for the caller's guarded runner.
QCoro::Task<void> editParameter(WorkbenchState& state, DriveParameter object, QWidget* parent);
