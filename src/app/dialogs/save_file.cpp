/*
 * Saves text or bytes where the user chooses. saveFile only encodes the text and hands it to
 * saveBytes, which checks the product data, asks for the path, writes the file and reports it, in
 * that order.
 */
#include "app/dialogs/save_file.h"

#include "app/dialogs/file_dialogs.h"
#include "core/file_io.h"
#include "workbench/workbench_state.h"

#include <QFileInfo>

QCoro::Task<bool> saveFile(WorkbenchState& state, QWidget* parent, QString suggestedName,
                           QString text, FileKind kind, QString* savedPath) {
    co_return co_await saveBytes(state, parent, std::move(suggestedName), text.toUtf8(), kind,
                                 savedPath);
}

QCoro::Task<bool> saveBytes(WorkbenchState& state, QWidget* parent, QString suggestedName,
                            QByteArray bytes, FileKind kind, QString* savedPath) {
    state.requireProductData();
    const std::optional<QString> path =
        co_await state.fileDialogs->saveFile(parent, suggestedName, kind);
    if (!path)
        co_return false;
    // Throws if the write fails, so savedPath is filled and the message shown only for a file that
    // was really written.
    fileio::replaceFile(*path, bytes);
    if (savedPath)
        *savedPath = *path;
    // The file actually written, which the user may have named otherwise.
    state.say([&] {
        return state.tr(QStringLiteral("Saved"), QString::fromUtf8("저장 완료")) +
               QStringLiteral(": ") + QFileInfo(*path).fileName();
    });
    co_return true;
}
