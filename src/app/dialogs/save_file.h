#pragma once

#include "workbench/file_kind.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;
class WorkbenchState;

// Saves text as UTF-8 (no byte-order mark) where the user picks, starting
// from the suggested name, and reports "Saved: " with that name. A cancelled
// dialog does nothing and gives false. The file is replaced whole or not at
// all: an interrupted or failed save leaves the old file as it was and
// throws FileError "Cannot write PATH: reason". The dialog starts in the last
// folder of that kind of file; `savedPath`, when given, receives the path.
// While the product data is missing nothing is saved and no dialog shown:
// WorkbenchState::requireProductData() says why.
QCoro::Task<bool> saveFile(WorkbenchState& state, QWidget* parent, QString suggestedName,
                           QString text, FileKind kind = FileKind::other,
                           QString* savedPath = nullptr);

// The same for bytes that are not text (a picture).
QCoro::Task<bool> saveBytes(WorkbenchState& state, QWidget* parent, QString suggestedName,
                            QByteArray bytes, FileKind kind = FileKind::other,
                            QString* savedPath = nullptr);
