/*
 * Tests candidate folders in order for assets/data/catalog.json, so one beside the program wins.
 */
#include "workbench/asset_location.h"

#include <QDir>
#include <QFileInfo>

QStringList dataFolderCandidates(const QString& programFolder) {
    const QDir dir(programFolder);
    return {QDir::cleanPath(dir.absolutePath()),
            QDir::cleanPath(dir.absoluteFilePath(QStringLiteral("../share/molvane")))};
}

QString locateDataFolder(const QString& programFolder) {
    const QStringList candidates = dataFolderCandidates(programFolder);
    for (const QString& folder : candidates) {
        if (QFileInfo::exists(QDir(folder).filePath(QStringLiteral("assets/data/catalog.json"))))
            return folder;
    }
    // The candidate list holds two entries whatever the disk contains, so first() has an entry to
    // return.
    return candidates.first();
}
