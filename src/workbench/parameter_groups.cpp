/*
 * Turns the catalog's group JSON and the user's named groups into key lists, and filters the
 * controller's objects by them. shownParameters first resolves the selected group to its keys,
 * then walks the objects in the controller's order and keeps those that pass both the group and
 * the search text. Nothing is cached, so each call reads the workbench state afresh.
 */
#include "workbench/parameter_groups.h"

#include "workbench/workbench_state.h"

#include <QJsonArray>
#include <QSet>

#include <cmath>

namespace parametergroups {

QList<QJsonObject> productGroups(const WorkbenchState& state) {
    QList<QJsonObject> list;
    for (const QJsonValue& group :
         state.controller()->productSpec().value(QStringLiteral("groups")).toArray())
        list.append(group.toObject());
    return list;
}

QString numberText(const QJsonValue& number) {
    if (number.isDouble()) {
        const double value = number.toDouble();
        // Whole numbers print without a fraction or exponent, so 3.0 gives "3" and matches a
        // stored selection "3"; the 1e15 bound also keeps the cast within qint64.
        if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 1e15)
            return QString::number(qint64(value));
        return QString::number(value);
    }
    return number.toString();
}

QStringList keysOf(const QJsonObject& group) {
    QStringList keys;
    for (const QJsonValue& key : group.value(QStringLiteral("objects")).toArray())
        keys.append(key.toString());
    return keys;
}

qsizetype customGroupIndex(const WorkbenchState& state, const QString& name) {
    for (qsizetype i = 0; i < state.customGroups.size(); ++i)
        if (state.customGroups[i].first == name)
            return i;
    return -1;
}

QList<DriveParameter> shownParameters(const WorkbenchState& state, bool parameterScreen) {
    const QList<DriveParameter>& objects = state.controller()->objects();
    QSet<QString> inGroup;
    if (parameterScreen) {
        // Custom names are tried before product numbers, so a custom group named "1" hides product
        // group 1.
        const qsizetype custom = customGroupIndex(state, state.selectedGroup);
        QStringList keys;
        if (custom >= 0) {
            keys = state.customGroups[custom].second;
        } else {
            for (const QJsonObject& group : productGroups(state)) {
                if (numberText(group.value(QStringLiteral("number"))) == state.selectedGroup) {
                    keys = keysOf(group);
                    break;
                }
            }
        }
        // A selection that matches no group leaves the set empty, and the parameter screen then
        // shows nothing.
        inGroup = QSet<QString>(keys.cbegin(), keys.cend());
    }
    QList<DriveParameter> shown;
    for (const DriveParameter& object : objects) {
        if (parameterScreen && !inGroup.contains(object.key()))
            continue;
        if (!object.matchesSearch(state.searchText))
            continue;
        shown.append(object);
    }
    return shown;
}

} // namespace parametergroups
