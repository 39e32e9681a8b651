#pragma once

#include <QString>
#include <QStringList>

// Where the program finds the folder that holds "assets/": beside the program
// (a relocated bundle, or the build tree, where "assets" links to the source
// tree), then where `cmake --install` puts it (<prefix>/share/molvane).
QStringList dataFolderCandidates(const QString& programFolder);

// The first candidate that holds the product catalog; the first candidate when
// none does, so that loading reports the missing file by its full path.
QString locateDataFolder(const QString& programFolder);
