#pragma once

#include "app/dialogs/file_dialogs.h"

#include <QFile>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Answers the workbench's file questions from a prepared list, in order: a
// path, or none for a cancelled dialog. Records the suggested save names.
class ScriptedFileDialogs : public FileDialogs {
public:
    QList<std::optional<QString>> openAnswers;
    QList<std::optional<QString>> saveAnswers;
    QList<std::optional<QString>> folderAnswers;
    QStringList suggestedNames;
    QList<FileKind> kinds; // of every question, in order
    int opened = 0;

    QCoro::Task<std::optional<QString>> openFile(QWidget*, FileKind kind) override {
        kinds.append(kind);
        ++opened;
        co_return openAnswers.isEmpty() ? std::nullopt : openAnswers.takeFirst();
    }
    QCoro::Task<std::optional<QString>> saveFile(QWidget*, QString suggestedName,
                                                 FileKind kind) override {
        kinds.append(kind);
        suggestedNames.append(suggestedName);
        co_return saveAnswers.isEmpty() ? std::nullopt : saveAnswers.takeFirst();
    }
    QCoro::Task<std::optional<QString>> chooseFolder(QWidget*, FileKind kind) override {
        kinds.append(kind);
        co_return folderAnswers.isEmpty() ? std::nullopt : folderAnswers.takeFirst();
    }
};

// Scripted dialogs and a temporary folder to hold the files they name.
struct FileDesk {
    std::shared_ptr<ScriptedFileDialogs> dialogs = std::make_shared<ScriptedFileDialogs>();
    QTemporaryDir folder;

    // Writes a file into the folder and gives its path.
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
};
