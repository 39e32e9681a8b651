#include "app/save_file.h"

#include "app/file_dialogs.h"
#include "app/workbench_state.h"
#include "core/file_io.h"

QCoro::Task<bool> saveFile(WorkbenchState& state, QWidget* parent, QString suggestedName,
                           QString text) {
    co_return co_await saveBytes(state, parent, std::move(suggestedName), text.toUtf8());
}

QCoro::Task<bool> saveBytes(WorkbenchState& state, QWidget* parent, QString suggestedName,
                            QByteArray bytes) {
    const std::optional<QString> path = co_await state.fileDialogs->saveFile(parent, suggestedName);
    if (!path)
        co_return false;
    fileio::replaceFile(*path, bytes);
    state.notify(state.tr(QStringLiteral("Saved"), QString::fromUtf8("저장 완료")) +
                 QStringLiteral(": ") + suggestedName);
    co_return true;
}
