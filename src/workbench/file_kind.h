#pragma once

#include <QString>

// What a file the user picks is for. Each kind remembers its own folder, so
// the project dialog opens where the projects are and the firmware dialog
// where the images are, whatever was picked last for something else.
enum class FileKind {
    other,
    project,
    parameterList, // parameter lists written to or read from the drive
    mapping,       // object mappings of the transfer screen
    wave,          // captures of the waveform monitor, and their pictures and tables
    firmware,
    alarmCaptures, // the folder captures on alarm are written to
};

// The name a kind is remembered under; empty for `other`, which is not.
inline QString fileKindName(FileKind kind) {
    switch (kind) {
    case FileKind::project:
        return QStringLiteral("project");
    case FileKind::parameterList:
        return QStringLiteral("parameterList");
    case FileKind::mapping:
        return QStringLiteral("mapping");
    case FileKind::wave:
        return QStringLiteral("wave");
    case FileKind::firmware:
        return QStringLiteral("firmware");
    case FileKind::alarmCaptures:
        return QStringLiteral("alarmCaptures");
    case FileKind::other:
        break;
    }
    return QString();
}
