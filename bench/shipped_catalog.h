// The benchmarks' controllers know the products the program ships with.
#pragma once

#include "drive/drive_controller.h"

#include <QFile>
#include <QString>

#include <cstdio>

namespace benchcatalog {

// Loads assets/data/catalog.json into `controller`; false, having said so on
// stderr, when the file cannot be read.
inline bool loadShipped(DriveController& controller) {
    QFile catalog(QStringLiteral(MOLVANE_SOURCE_DIR "/assets/data/catalog.json"));
    if (!catalog.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read the catalog\n");
        return false;
    }
    controller.loadCatalog(QString::fromUtf8(catalog.readAll()));
    return true;
}

} // namespace benchcatalog
