#pragma once

#include <QString>

// The version the About dialog shows: release, then "+" and the build number.
QString molvaneVersion();
