#pragma once

#include "workbench/file_kind.h"

#include <QMap>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class BenchSettings;

// Where the workbench asks the user for a file. The window uses the
// platform's dialogs; tests put in a version that answers with prepared
// paths, so no person is needed. No type filters: drive files come with all
// sorts of endings from other tools. The kind of file says which folder the
// dialog starts in.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen file, or none when the user cancels.
    virtual QCoro::Task<std::optional<QString>> openFile(QWidget* parent,
                                                         FileKind kind = FileKind::other) = 0;
    // Where to save, starting from the suggested name; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> saveFile(QWidget* parent, QString suggestedName,
                                                         FileKind kind = FileKind::other) = 0;
    // A folder to keep files in; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseFolder(QWidget* parent,
                                                             FileKind kind = FileKind::other) = 0;
};

// The platform's open and save dialogs, shown without a nested event loop.
// Each starts in the folder last used for its kind of file (the home folder
// the first time) and remembers where the user went, in the bench settings
// when there are any, else for the run.
class PlatformFileDialogs : public FileDialogs {
public:
    explicit PlatformFileDialogs(std::shared_ptr<BenchSettings> settings = nullptr);

    QCoro::Task<std::optional<QString>> openFile(QWidget* parent, FileKind kind) override;
    QCoro::Task<std::optional<QString>> saveFile(QWidget* parent, QString suggestedName,
                                                 FileKind kind) override;
    QCoro::Task<std::optional<QString>> chooseFolder(QWidget* parent, FileKind kind) override;

    // The folder a dialog for this kind starts in.
    QString startFolder(FileKind kind) const;

private:
    void remember(FileKind kind, const QString& folder);

    std::shared_ptr<BenchSettings> m_settings;
    QMap<FileKind, QString> m_folders;
};

// Asks for a file and reads it as UTF-8 text, strictly: a file that cannot be
// read or is not valid UTF-8 throws with a message naming it. None when the
// user cancels. `fileName`, when given, receives the file's name, for the
// messages about what it holds.
QCoro::Task<std::optional<QString>> openTextFile(FileDialogs& dialogs, QWidget* parent,
                                                 FileKind kind = FileKind::other,
                                                 QString* fileName = nullptr);
