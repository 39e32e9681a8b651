/*
 * Implements the file dialogs with QFileDialog and adds a helper that reads a picked text file.
 * The three methods only configure a dialog; ask() then shows it, waits without blocking the event
 * loop, takes the first selected path and disposes of the dialog.
 */
#include "app/file_dialogs.h"

#include "app/dialogs/dialog_closing.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/text_file.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace {

QCoro::Task<std::optional<QString>> ask(QFileDialog* dialog) {
    QPointer<QFileDialog> guard(dialog);
    // The dialog must survive its own closing, because the result and the selected files are read
    // afterwards; ask() releases it with deleteLater().
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    co_await untilClosed(dialog);
    // The parent window may have closed meanwhile and taken the dialog with it.
    if (!guard)
        co_return std::nullopt;
    std::optional<QString> chosen;
    if (dialog->result() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        chosen = dialog->selectedFiles().constFirst();
    dialog->deleteLater();
    co_return chosen;
}

} // namespace

QCoro::Task<std::optional<QString>> PlatformFileDialogs::openFile(QWidget* parent) {
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(QStringLiteral("openFileDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    co_return co_await ask(dialog);
}

QCoro::Task<std::optional<QString>> PlatformFileDialogs::saveFile(QWidget* parent,
                                                                  QString suggestedName) {
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(QStringLiteral("saveFileDialog"));
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Sets both the starting folder and the proposed name: "a.txt" becomes that name inside the
    // home folder.
    dialog->selectFile(QDir::home().filePath(suggestedName));
    co_return co_await ask(dialog);
}

QCoro::Task<std::optional<QString>> PlatformFileDialogs::chooseFolder(QWidget* parent) {
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(QStringLiteral("folderDialog"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    co_return co_await ask(dialog);
}

// Cancelling gives nothing and reads no file, while errors thrown in reading or decoding pass to
// the caller. The dialogs object is held by reference and must live until the user has answered.
QCoro::Task<std::optional<QString>> openTextFile(FileDialogs& dialogs, QWidget* parent) {
    const std::optional<QString> path = co_await dialogs.openFile(parent);
    if (!path)
        co_return std::nullopt;
    co_return textfile::decodeUtf8(fileio::readFile(*path), QFileInfo(*path).fileName());
}
