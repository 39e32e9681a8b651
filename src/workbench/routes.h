#pragma once

#include <QList>
#include <QString>

// The names of the workbench's screens, as the navigation, the settings and
// the project remember them.
namespace routes {
inline const QString commissioning = QStringLiteral("Easy_form");
inline const QString io = QStringLiteral("Io_form");
inline const QString parameters = QStringLiteral("Parameter_form");
inline const QString dictionary = QStringLiteral("ObjDictionary");
inline const QString homing = QStringLiteral("Homing_form");
inline const QString monitor = QStringLiteral("Scope_form");
inline const QString alarms = QStringLiteral("Err_form");
inline const QString transfer = QStringLiteral("ExPara_form");
inline const QString firmware = QStringLiteral("FwDl_form");
} // namespace routes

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
