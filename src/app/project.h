#pragma once

#include "files/project_file.h"

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;
class WorkbenchState;

// The current product, its parameter groups with the values last known, and
// the user's own groups, as a project.
ZarnProject projectSnapshot(const WorkbenchState& state);

// Saves the snapshot where the user picks, suggesting "Molvane.prj".
QCoro::Task<void> saveProject(WorkbenchState& state, QWidget* parent);

// The wizard: asks for a product kind or a project file, then starts over on
// that product. Closing the dialog without "Finish" changes nothing.
QCoro::Task<void> projectWizard(WorkbenchState& state, QWidget* parent);

// What follows "Finish": disconnects, reads the project file when asked to,
// and starts over on the product (the file's, when one was opened).
QCoro::Task<void> startProject(WorkbenchState& state, QWidget* parent, QString product,
                               bool openFile);

// Selects the product and resets every screen's state for it in one go,
// then restores the opened project's own groups and values, if there is one.
// Throws when the catalog lacks the product; nothing has changed then.
void resetWorkbench(WorkbenchState& state, const QString& product,
                    const std::optional<ZarnProject>& opened);
