#pragma once

#include "catalog/drive_parameter.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

class WorkbenchState;

// The parameter groups: the product's own, as the catalog lists them, and the
// user's custom groups. The parameter screen shows them and a project saves
// them, through these same functions.
namespace parametergroups {

// The product groups of the selected product, as the catalog lists them.
QList<QJsonObject> productGroups(const WorkbenchState& state);
// A group number, stored as a number or as text, as decimal text.
QString numberText(const QJsonValue& number);
// The objects a product group lists, as keys.
QStringList keysOf(const QJsonObject& group);
// Where the custom group of this name stands, -1 for none.
qsizetype customGroupIndex(const WorkbenchState& state, const QString& name);
// The objects the table of a screen shows now: catalog order, the selected
// group on the parameter screen, then the search text.
QList<DriveParameter> shownParameters(const WorkbenchState& state, bool parameterScreen);

} // namespace parametergroups
