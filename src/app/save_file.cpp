#include "app/save_file.h"

#include "app/file_dialogs.h"
#include "app/workbench_state.h"
#include "core/errors.h"

#include <QSaveFile>

QCoro::Task<void> saveFile(WorkbenchState& state, QWidget* parent, QString suggestedName,
                           QString text) {
    const QByteArray bytes = text.toUtf8();
    const std::optional<QString> path = co_await state.fileDialogs->saveFile(parent, suggestedName);
    if (!path)
        co_return;
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw FileError(QStringLiteral("Cannot write %1: %2").arg(*path, file.errorString()));
    state.notify(state.tr(QStringLiteral("Saved"), QString::fromUtf8("저장 완료")) +
                 QStringLiteral(": ") + suggestedName);
}
