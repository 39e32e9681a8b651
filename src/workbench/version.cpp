#include "workbench/version.h"

// MOLVANE_VERSION comes from the build (cmake/molvane_version.cmake), the one
// place the version is written.
QString molvaneVersion() {
    return QStringLiteral(MOLVANE_VERSION);
}
