#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

// Where the workbench asks the user for a file. The window uses the
// platform's dialogs; tests put in a version that answers with prepared
// paths, so no person is needed. No type filters: drive files come with all
// sorts of endings from other tools.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen file, or none when the user cancels.
    virtual QCoro::Task<std::optional<QString>> openFile(QWidget* parent) = 0;
    // Where to save, starting from the suggested name; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> saveFile(QWidget* parent,
                                                         QString suggestedName) = 0;
    // A folder to keep files in; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseFolder(QWidget* parent) = 0;
};

// The platform's open and save dialogs, shown without a nested event loop.
class PlatformFileDialogs : public FileDialogs {
public:
    QCoro::Task<std::optional<QString>> openFile(QWidget* parent) override;
    QCoro::Task<std::optional<QString>> saveFile(QWidget* parent, QString suggestedName) override;
    QCoro::Task<std::optional<QString>> chooseFolder(QWidget* parent) override;
};

// Asks for a file and reads it as UTF-8 text, strictly: a file that cannot be
// read or is not valid UTF-8 throws with a message naming it. None when the
// user cancels.
QCoro::Task<std::optional<QString>> openTextFile(FileDialogs& dialogs, QWidget* parent);
