#pragma once

#include "app/file_dialogs.h"

#include <QList>
#include <QStringList>

// Answers the workbench's file questions from a prepared list, in order: a
// path, or none for a cancelled dialog. Records the suggested save names.
class ScriptedFileDialogs : public FileDialogs {
public:
    QList<std::optional<QString>> openAnswers;
    QList<std::optional<QString>> saveAnswers;
    QStringList suggestedNames;
    int opened = 0;

    QCoro::Task<std::optional<QString>> openFile(QWidget*) override {
        ++opened;
        co_return openAnswers.isEmpty() ? std::nullopt : openAnswers.takeFirst();
    }
    QCoro::Task<std::optional<QString>> saveFile(QWidget*, QString suggestedName) override {
        suggestedNames.append(suggestedName);
        co_return saveAnswers.isEmpty() ? std::nullopt : saveAnswers.takeFirst();
    }
};
