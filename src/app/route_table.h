#pragma once

#include <QList>
#include <QString>

// The pictures of the frame: one per screen of the navigation, and the
// toolbar's commands. Painted, so they stay crisp at any scale.
enum class FrameIcon {
    tuning,
    input,
    list,
    books,
    house,
    lineChart,
    errorOutline,
    importExport,
    systemUpdate,
    newProject,
    saveProject,
    serialPort,
    saveControl,
    saveMotor,
    reboot,
};

// One screen of the workbench, in navigation order.
struct RouteEntry {
    QString name;
    QString english;
    QString korean;
    FrameIcon icon;
};

const QList<RouteEntry>& routeTable();
// The route's title in one language; the name itself for an unknown route.
QString routeTitle(const QString& route, bool english);

// One command of the Driver menu; `toolbarEnglish` empty when it has no
// toolbar button.
struct DriveActionEntry {
    QString menuEnglish;
    QString menuKorean;
    QString toolbarEnglish;
    QString toolbarKorean;
    QString doneEnglish;
    QString doneKorean;
    // The drive's own short name for the command, kept as a tooltip for
    // engineers who know it from the drive's manual.
    QString shortName = {};
};

// Indexed by the action number 0-4.
const QList<DriveActionEntry>& driveActionTable();
