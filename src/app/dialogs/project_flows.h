#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

#include <optional>

class QWidget;
class WorkbenchState;

// The project commands as the window runs them: they ask for the product or
// the file, then leave the rest to the workbench's project state.

// Saves the snapshot where the user picks, suggesting "Molvane.prj", and
// puts the file first among the recent projects.
QCoro::Task<void> saveProject(WorkbenchState& state, QWidget* parent);

// Opens a project file without the wizard: the file named (a recent
// project), or one the user picks. The file is read and checked before
// anything changes; then, as after the wizard's "Finish", the drive is let
// go and the workbench starts over on the project's product. A recent
// project whose file has gone is dropped from the list, with a message.
QCoro::Task<void> openProject(WorkbenchState& state, QWidget* parent,
                              std::optional<QString> path = std::nullopt);

// The wizard: asks for a product kind or a project file, then starts over on
// that product. Closing the dialog without "Finish" changes nothing.
QCoro::Task<void> projectWizard(WorkbenchState& state, QWidget* parent);

// What follows "Finish": disconnects, reads the project file when asked to,
// and starts over on the product (the file's, when one was opened).
QCoro::Task<void> startProject(WorkbenchState& state, QWidget* parent, QString product,
                               bool openFile);
