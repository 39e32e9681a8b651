#include "workbench/project_state.h"
#include "workbench/routes.h"

#include "core/errors.h"
#include "core/field_text.h"
#include "core/file_io.h"
#include "core/text_file.h"
#include "drive/motion_control.h"
#include "workbench/bench_settings.h"
#include "workbench/parameter_groups.h"
#include "workbench/transfer_session.h"
#include "workbench/workbench_state.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

namespace {

constexpr qsizetype kTransferKeyCount = 30;

// The tag the file keeps beside a value: the bracketed head of the unit
// formula ("[RPM]" of "[RPM]N*60/10000"), "[DEC]" when it has none.
QString unitTag(const std::optional<DriveParameter>& object) {
    const QString formula = object ? object->unitFormula() : QString();
    if (formula.startsWith(QLatin1Char('['))) {
        const qsizetype close = formula.indexOf(QLatin1Char(']'));
        if (close > 1)
            return formula.left(close + 1);
    }
    return QStringLiteral("[DEC]");
}

// One row per listed key the lookup accepts; a key listed twice repeats the
// position of its first listing, so the file shows the same object twice.
QList<ProjectRow> projectRows(const WorkbenchState& state, const QStringList& keys,
                              bool catalogOnly) {
    const DriveValues& values = state.controller()->values();
    QList<ProjectRow> rows;
    for (const QString& key : keys) {
        const std::optional<DriveParameter> object = state.parameter(key);
        if (catalogOnly && !object)
            continue;
        ProjectRow row;
        row.position = keys.indexOf(key) + 1;
        row.index = key.left(4);
        row.subIndex = key.mid(4);
        // Live values are keyed in upper case, whatever case the list uses.
        // A value never read is left empty rather than saved as a 0 that
        // would come back as the drive's; opening skips an empty value.
        const auto found = values.constFind(key.toUpper());
        row.value = found != values.constEnd() ? QString::number(*found) : QString();
        row.unitTag = unitTag(object);
        rows.append(row);
    }
    return rows;
}

// A key of the new product that the link can read and show as a number.
bool readable(WorkbenchState& state, const QString& key) {
    return state.controller()->access().canRead(key);
}

// What opening a project could not take in.
struct Restored {
    // Values not restored: not a number, out of the object's range, not
    // readable, or for an object the product lacks.
    qsizetype skipped = 0;
    // Custom-group rows for objects the product lacks, kept for the next save.
    qsizetype kept = 0;
};

// Whether a row of a kept custom group names an object the product has.
bool placed(const WorkbenchState& state, const ProjectRow& row) {
    return state.parameter(row.key()).has_value();
}

// Restores the custom groups and the values.
Restored restoreProject(WorkbenchState& state, const ZarnProject& project) {
    for (const ProjectGroup& group : project.groups) {
        if (!group.number.startsWith(QLatin1Char('C')))
            continue;
        QStringList keys;
        for (const ProjectRow& row : group.rows) {
            if (placed(state, row))
                keys.append(row.key());
        }
        auto same = std::find_if(state.customGroups.begin(), state.customGroups.end(),
                                 [&](const auto& entry) { return entry.first == group.name; });
        if (same != state.customGroups.end())
            same->second = keys;
        else
            state.customGroups.append({group.name, keys});
        // The group's number and the rows it cannot show stay for the save.
        state.keptCustomGroups.insert(group.name, {group.number, group.rows, keys});
    }
    Restored restored;
    for (const WorkbenchState::KeptCustomGroup& group : std::as_const(state.keptCustomGroups))
        restored.kept += std::count_if(group.rows.begin(), group.rows.end(),
                                       [&](const ProjectRow& row) { return !placed(state, row); });
    // Of custom groups of one name the last one counts.
    QHash<QString, qsizetype> lastOfName;
    for (qsizetype i = 0; i < project.groups.size(); ++i) {
        if (project.groups[i].number.startsWith(QLatin1Char('C')))
            lastOfName.insert(project.groups[i].name, i);
    }
    DriveValues values;
    for (qsizetype i = 0; i < project.groups.size(); ++i) {
        const ProjectGroup& group = project.groups[i];
        const bool kept = lastOfName.value(group.name, -1) == i;
        for (const ProjectRow& row : group.rows) {
            // Left empty where the value was never read: nothing to restore.
            if (row.value.trimmed().isEmpty())
                continue;
            const std::optional<qint64> value = fieldtext::readInteger(row.value, true);
            const std::optional<DriveParameter> object = state.parameter(row.key());
            // Kept in its group as the file has it, and counted there.
            if (kept && !object)
                continue;
            // A value the object cannot hold would pass for the drive's own.
            if (value && object && readable(state, row.key()) && *value >= object->minimum() &&
                *value <= object->maximum())
                values.insert(row.key(), *value);
            else
                ++restored.skipped;
        }
    }
    state.controller()->storeValues(values);
    return restored;
}

// The rows of a custom group. One opened from a project gets back what it
// held for objects this product lacks: in the file's order, with the file's
// positions, while the group holds what it was opened with; after the
// objects it holds now, once the user has changed it.
QList<ProjectRow> customRows(const WorkbenchState& state, const QString& name,
                             const QStringList& keys, qsizetype* kept = nullptr) {
    const auto found = state.keptCustomGroups.constFind(name);
    if (found == state.keptCustomGroups.constEnd())
        return projectRows(state, keys, false);
    QList<ProjectRow> foreign;
    for (const ProjectRow& row : found->rows) {
        if (!placed(state, row))
            foreign.append(row);
    }
    if (kept)
        *kept += foreign.size();
    if (found->placedKeys != keys) {
        QList<ProjectRow> rows = projectRows(state, keys, false);
        qsizetype position = keys.size();
        for (ProjectRow row : std::as_const(foreign)) {
            row.position = ++position;
            rows.append(row);
        }
        return rows;
    }
    QList<ProjectRow> rows;
    for (const ProjectRow& row : found->rows) {
        if (!placed(state, row)) {
            rows.append(row);
            continue;
        }
        ProjectRow live = projectRows(state, {row.key()}, false).constFirst();
        live.position = row.position;
        rows.append(live);
    }
    return rows;
}

} // namespace

ZarnProject readProject(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const QString text = textfile::decodeUtf8(fileio::readFile(path), name);
    return textfile::namingFile(name, [&] { return ZarnProject::parse(text); });
}

void startOver(WorkbenchState& state, const QString& product,
               const std::optional<ZarnProject>& opened) {
    state.motion().cancelAlternating();
    state.cancelScopeTimer();
    resetWorkbench(state, product, opened);
}

void rememberProject(WorkbenchState& state, const QString& path) {
    if (BenchSettings* bench = state.benchSettings()) {
        bench->addRecentProject(path);
        state.refresh();
    }
}

qsizetype keptForeignRows(const WorkbenchState& state) {
    qsizetype kept = 0;
    for (const auto& [name, keys] : state.customGroups)
        customRows(state, name, keys, &kept);
    return kept;
}

ZarnProject projectSnapshot(const WorkbenchState& state) {
    ZarnProject project;
    project.product = state.product;
    for (const QJsonObject& group : parametergroups::productGroups(state)) {
        const QStringList keys = parametergroups::keysOf(group);
        project.groups.append({parametergroups::numberText(group.value(QStringLiteral("number"))),
                               group.value(QStringLiteral("nameKo")).toString() + QLatin1Char(',') +
                                   group.value(QStringLiteral("name")).toString(),
                               projectRows(state, keys, true)});
    }
    for (const auto& [name, keys] : state.customGroups) {
        const auto kept = state.keptCustomGroups.constFind(name);
        project.groups.append(
            {kept != state.keptCustomGroups.constEnd() ? kept->number : QStringLiteral("C"), name,
             customRows(state, name, keys)});
    }
    return project;
}

QStringList defaultTransferKeys(const WorkbenchState& state) {
    QStringList keys;
    for (const DriveParameter& object : state.controller()->objects()) {
        if (keys.size() >= kTransferKeyCount)
            break;
        if (state.controller()->access().canRead(object.key()))
            keys.append(object.key());
    }
    return keys;
}

void fitScopeChannels(WorkbenchState& state) {
    // A channel on an object the new product cannot read would fail the next
    // capture; it moves to the first object that can be captured.
    QString firstReadable;
    for (const DriveParameter& object : state.controller()->objects()) {
        if (readable(state, object.key())) {
            firstReadable = object.key();
            break;
        }
    }
    if (firstReadable.isEmpty())
        return;
    for (QString& channel : state.monitor.channels) {
        if (!readable(state, channel))
            channel = firstReadable;
    }
}

void resetWorkbench(WorkbenchState& state, const QString& product,
                    const std::optional<ZarnProject>& opened) {
    DriveController* controller = state.controller();
    controller->selectProduct(product);

    // Everything below lands in the same redraw: nothing waits in between.
    state.cancelScopeTimer();
    state.monitor.running = false;
    state.monitor.paused = false;
    state.monitor.wave = WaveData();
    state.monitor.trigger.reset();
    state.monitor.stepRuns.clear();
    state.jogHeld = false;
    state.homeIndex = 0;
    state.selectedKey.clear();
    state.transfer().values.clear();

    state.transfer().keys = defaultTransferKeys(state);

    fitScopeChannels(state);

    if (!state.routeSupported(state.route))
        state.route = routes::dictionary;
    state.openRoutes.removeIf([&](const QString& route) { return !state.routeSupported(route); });
    if (state.route == routes::io)
        state.monitorIo();
    if (!state.openRoutes.contains(state.route))
        state.openRoutes.append(state.route);

    state.product = product;
    state.selectedGroup = QStringLiteral("1");
    state.formValues.clear();
    state.customGroups.clear();
    state.keptCustomGroups.clear();

    Restored restored;
    if (opened)
        restored = restoreProject(state, *opened);
    state.refresh();
    QStringList said;
    if (restored.skipped > 0)
        said.append(state
                        .tr(QStringLiteral("%1 values skipped (not a number, out of range or not "
                                           "readable)"),
                            QString::fromUtf8("값 %1개를 건너뛰었습니다(숫자가 아님, 범위 초과 "
                                              "또는 읽을 수 없음)."))
                        .arg(restored.skipped));
    if (restored.kept > 0)
        said.append(state
                        .tr(QStringLiteral("%1 custom-group rows for objects this product lacks "
                                           "kept and saved with the project"),
                            QString::fromUtf8("이 제품에 없는 객체의 사용자 그룹 행 %1개는 그대로 "
                                              "두고 프로젝트와 함께 저장합니다."))
                        .arg(restored.kept));
    if (!said.isEmpty())
        state.notify(state.tr(QStringLiteral("Project opened; "),
                              QString::fromUtf8("프로젝트를 열었습니다. ")) +
                     said.join(state.tr(QStringLiteral("; "), QStringLiteral(" "))));
}
