#pragma once

#include "files/project_file.h"

#include <QString>
#include <QStringList>

#include <optional>

class WorkbenchState;

// The workbench as a project: what a project file holds of it, and starting
// over on a product, with or without an opened project. The dialogs that
// choose the product or the file are the window's (app/dialogs/project_flows).

// The current product, its parameter groups with the values last known, and
// the user's own groups, as a project.
ZarnProject projectSnapshot(const WorkbenchState& state);

// Rows of the user's groups for objects this product lacks, which a save
// writes back as the opened file had them.
qsizetype keptForeignRows(const WorkbenchState& state);

// Reads and checks a project file; throws naming it when it cannot be read.
ZarnProject readProject(const QString& path);

// What follows the choice of product or file, whichever way it was made: the
// running sequences and capture end, and the workbench starts over on the
// product, restoring the opened project's groups and values.
void startOver(WorkbenchState& state, const QString& product,
               const std::optional<ZarnProject>& opened);

// Puts the file first among the recent projects.
void rememberProject(WorkbenchState& state, const QString& path);

// The objects the transfer screen lists for the selected product, at start
// and after every New / Open: the first objects the link can read.
QStringList defaultTransferKeys(const WorkbenchState& state);

// Moves every monitor channel on an object the product cannot capture to
// the first object it can; with none, the channels stay as they are.
void fitScopeChannels(WorkbenchState& state);

// Selects the product and resets every screen's state for it in one go,
// then restores the opened project's own groups and values, if there is one.
// Throws when the catalog lacks the product; nothing has changed then.
void resetWorkbench(WorkbenchState& state, const QString& product,
                    const std::optional<ZarnProject>& opened);
