#include "app/dialogs/project_flows.h"

#include "app/dialogs/file_dialogs.h"
#include "app/dialogs/project_wizard_dialog.h"
#include "app/dialogs/save_file.h"
#include "core/errors.h"
#include "workbench/bench_settings.h"
#include "workbench/project_state.h"
#include "workbench/workbench_state.h"

#include <QDir>
#include <QFileInfo>

QCoro::Task<void> saveProject(WorkbenchState& state, QWidget* parent) {
    const qsizetype kept = keptForeignRows(state);
    const QString name = QStringLiteral("Molvane.prj");
    QString path;
    if (!co_await saveFile(state, parent, name, projectSnapshot(state).encode(), FileKind::project,
                           &path))
        co_return;
    rememberProject(state, path);
    if (kept > 0)
        state.say([&] {
            return state
                .tr(QStringLiteral("Saved: %1 (%2 custom-group rows for objects this product "
                                   "lacks kept as they were)"),
                    QString::fromUtf8("저장 완료: %1 (이 제품에 없는 객체의 사용자 그룹 행 "
                                      "%2개는 그대로 유지)"))
                .arg(QFileInfo(path).fileName())
                .arg(kept);
        });
}

QCoro::Task<void> projectWizard(WorkbenchState& state, QWidget* parent) {
    const std::optional<ProjectChoice> choice = co_await projectWizardDialog(state, parent);
    if (!choice)
        co_return;
    co_await startProject(state, parent, choice->product, choice->openFile);
}

QCoro::Task<void> startProject(WorkbenchState& state, QWidget* parent, QString product,
                               bool openFile) {
    // Disconnect first: a product can only be chosen offline, and a file
    // choice that is cancelled or fails leaves the drive disconnected.
    if (state.controller()->connected())
        co_await state.controller()->disconnect();

    std::optional<ZarnProject> opened;
    std::optional<QString> path;
    if (openFile) {
        const std::shared_ptr<FileDialogs> dialogs = state.fileDialogs;
        path = co_await dialogs->openFile(parent, FileKind::project);
        if (!path)
            co_return;
        opened = readProject(*path);
        product = opened->product;
    }
    startOver(state, product, opened);
    if (path)
        rememberProject(state, *path);
}

QCoro::Task<void> openProject(WorkbenchState& state, QWidget* parent, std::optional<QString> path) {
    const bool recent = path.has_value();
    if (!path) {
        const std::shared_ptr<FileDialogs> dialogs = state.fileDialogs;
        path = co_await dialogs->openFile(parent, FileKind::project);
        if (!path)
            co_return;
    }
    if (recent && !QFileInfo(*path).isFile()) {
        if (BenchSettings* bench = state.benchSettings())
            bench->removeRecentProject(*path);
        state.refresh();
        throw FileError(state
                            .tr(QStringLiteral("Project file not found: %1"),
                                QString::fromUtf8("프로젝트 파일을 찾을 수 없습니다: %1"))
                            .arg(QDir::toNativeSeparators(*path)));
    }
    // Everything that can fail on the file fails here, while the drive and
    // the workbench are still as they were.
    const ZarnProject opened = readProject(*path);
    // Then as after the wizard's "Finish": the drive is stopped and let go
    // before the project replaces what it was run with.
    if (state.controller()->connected())
        co_await state.controller()->disconnect();
    startOver(state, opened.product, opened);
    rememberProject(state, *path);
}
