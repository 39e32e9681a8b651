/*
 * Runs the screen's two file commands as coroutines that wait for a dialog without blocking the
 * window. The transfer session parses the opened text, builds the saved text and reports the
 * outcome.
 */
#include "app/screens/transfer/transfer_files.h"

#include "app/dialogs/file_dialogs.h"
#include "app/dialogs/save_file.h"
#include "workbench/transfer_session.h"
#include "workbench/workbench_state.h"

#include <QFileInfo>

QCoro::Task<void> importTransferList(WorkbenchState& state, bool writeTab, QWidget* parent) {
    TransferSession& session = state.transfer();
    // Refused before a dialog opens while a job runs through the list.
    session.requireIdle();
    QString fileName;
    // This shared pointer of its own keeps the dialogs alive while the coroutine is suspended.
    const std::shared_ptr<FileDialogs> dialogs = state.fileDialogs;
    const std::optional<QString> text = co_await openTextFile(
        *dialogs, parent, writeTab ? FileKind::parameterList : FileKind::mapping, &fileName);
    if (!text)
        co_return;
    session.importText(writeTab, *text, fileName);
}

QCoro::Task<void> saveTransferList(WorkbenchState& state, QWidget* parent) {
    TransferSession& session = state.transfer();
    qsizetype unknown = 0;
    // Taken before the dialog opens, so the file and the unknown count both describe the list as
    // it was then.
    const QString text = session.listText(&unknown);
    QString path;
    if (!co_await saveFile(state, parent, QStringLiteral("parameters.iparam"), text,
                           FileKind::parameterList, &path))
        co_return;
    session.reportListSaved(QFileInfo(path).fileName(), unknown);
}
