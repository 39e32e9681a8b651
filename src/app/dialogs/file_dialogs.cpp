/*
 * Runs Qt's file dialogs as coroutines. Each chooser builds a QFileDialog, points it at
 * startFolder's answer and hands it to ask, which opens it, suspends until it ends and yields one
 * path or nothing. A chosen path then passes through remember, which feeds the next startFolder.
 * openTextFile builds only on the FileDialogs interface, so it works with any implementation.
 */
#include "app/dialogs/file_dialogs.h"

#include "app/dialogs/dialog_closing.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/text_file.h"
#include "workbench/bench_settings.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace {

QCoro::Task<std::optional<QString>> ask(QFileDialog* dialog) {
    QPointer<QFileDialog> guard(dialog);
    // The result and the selection are read after closing, so the dialog must not delete itself;
    // ask disposes of it instead.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    co_await untilClosed(dialog);
    // The parent window may have closed meanwhile and taken the dialog with it.
    if (!guard)
        co_return std::nullopt;
    std::optional<QString> chosen;
    if (dialog->result() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        chosen = dialog->selectedFiles().constFirst();
    // Deferred deletion, because this coroutine may have been resumed from inside the dialog's own
    // finished signal.
    dialog->deleteLater();
    co_return chosen;
}

} // namespace

PlatformFileDialogs::PlatformFileDialogs(std::shared_ptr<BenchSettings> settings)
    : m_settings(std::move(settings)) {}

QString PlatformFileDialogs::startFolder(FileKind kind) const {
    // This run's choice wins; a kind with no entry yields an empty string and falls through to the
    // settings.
    QString folder = m_folders.value(kind);
    if (folder.isEmpty() && m_settings)
        folder = m_settings->folder(kind);
    // A folder that has gone since (an unplugged stick) is no place to start.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return QDir::homePath();
    return folder;
}

void PlatformFileDialogs::remember(FileKind kind, const QString& folder) {
    // FileKind::other never gets an entry, so unrelated files do not influence each other's start
    // folder.
    if (kind == FileKind::other || folder.isEmpty())
        return;
    m_folders.insert(kind, folder);
    if (m_settings)
        m_settings->setFolder(kind, folder);
}

QCoro::Task<std::optional<QString>> PlatformFileDialogs::openFile(QWidget* parent, FileKind kind) {
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(QStringLiteral("openFileDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setDirectory(startFolder(kind));
    const std::optional<QString> chosen = co_await ask(dialog);
    if (chosen)
        remember(kind, QFileInfo(*chosen).absolutePath());
    co_return chosen;
}

QCoro::Task<std::optional<QString>>
PlatformFileDialogs::saveFile(QWidget* parent, QString suggestedName, FileKind kind) {
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(QStringLiteral("saveFileDialog"));
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // A full path sets both folder and name: /home/u with a.txt selects /home/u/a.txt.
    dialog->selectFile(QDir(startFolder(kind)).filePath(suggestedName));
    const std::optional<QString> chosen = co_await ask(dialog);
    if (chosen)
        remember(kind, QFileInfo(*chosen).absolutePath());
    co_return chosen;
}

QCoro::Task<std::optional<QString>> PlatformFileDialogs::chooseFolder(QWidget* parent,
                                                                      FileKind kind) {
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(QStringLiteral("folderDialog"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setDirectory(startFolder(kind));
    const std::optional<QString> chosen = co_await ask(dialog);
    // The choice is itself the folder, so its own path is kept: /data/drives stays /data/drives,
    // where absolutePath would give /data.
    if (chosen)
        remember(kind, QFileInfo(*chosen).absoluteFilePath());
    co_return chosen;
}

QCoro::Task<std::optional<QString>> openTextFile(FileDialogs& dialogs, QWidget* parent,
                                                 FileKind kind, QString* fileName) {
    const std::optional<QString> path = co_await dialogs.openFile(parent, kind);
    if (!path)
        co_return std::nullopt;
    const QString name = QFileInfo(*path).fileName();
    // Set before reading, so the caller has the name even when reading or decoding throws; a
    // cancel leaves it untouched. The pointer must stay valid until the task completes.
    if (fileName)
        *fileName = name;
    co_return textfile::decodeUtf8(fileio::readFile(*path), name);
}
