/*
 * Returns the version text, a fixed literal compiled into the program.
 */
#include "app/version.h"

QString molvaneVersion() {
    return QStringLiteral("1.0.1+1");
}
