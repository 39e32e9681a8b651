// Which screens and drive commands the selected product and the connection
// allow, and moving between screens.
#include "workbench/routes.h"
#include "workbench/workbench_state.h"

#include "core/errors.h"
#include "drive/motion_control.h"

#include <cmath>

namespace {

// Object keys are six hex digits, the index followed by a two-digit subindex, so 609901 is index
// 0x6099, subindex 1. routeSupported offers the homing screen as soon as one of them can be read
// or written.
const QStringList kHomingObjects = {QStringLiteral("609800"), QStringLiteral("609901"),
                                    QStringLiteral("609902"), QStringLiteral("609903"),
                                    QStringLiteral("609904"), QStringLiteral("609905"),
                                    QStringLiteral("609A00"), QStringLiteral("607C00")};

// monitorIo asks for each role twice, once for inputs and once for outputs; the order here is the
// order in which the keys are watched.
const QStringList kIoRoles = {QStringLiteral("Real"), QStringLiteral("Internal"),
                              QStringLiteral("Simulate"), QStringLiteral("Polarity")};

} // namespace

// Built on the first call and kept for the rest of the program, so the returned reference and
// references to its entries stay valid.
const QList<RouteEntry>& routeTable() {
    static const QList<RouteEntry> table = {
        {routes::commissioning, "Commissioning", QString::fromUtf8("시운전"), FrameIcon::tuning},
        {routes::io, "Digital I/O", QString::fromUtf8("디지털 입출력"), FrameIcon::input},
        {routes::parameters, "Parameters", QString::fromUtf8("파라미터"), FrameIcon::list},
        {routes::dictionary, "Object Dictionary", QString::fromUtf8("객체 사전"), FrameIcon::books},
        {routes::homing, "Homing Setup", QString::fromUtf8("원점복귀 설정"), FrameIcon::house},
        {routes::monitor, "Waveform Monitor", QString::fromUtf8("파형 모니터"),
         FrameIcon::lineChart},
        {routes::alarms, "Alarm Diagnostics", QString::fromUtf8("알람 진단"),
         FrameIcon::errorOutline},
        {routes::transfer, "Parameter Transfer", QString::fromUtf8("파라미터 전송"),
         FrameIcon::importExport},
        {routes::firmware, "Firmware Update", QString::fromUtf8("펌웨어 업데이트"),
         FrameIcon::systemUpdate},
    };
    return table;
}

// A route without a table entry is shown under its own name rather than as an empty title.
QString routeTitle(const QString& route, bool english) {
    for (const RouteEntry& entry : routeTable())
        if (entry.name == route)
            return english ? entry.english : entry.korean;
    return route;
}

// An entry's position is its action number: driveAction picks the message by index, so the order
// must match the cases there and in driverActionAllowed. For example, 2 is Save Motor Parameters
// in all three. The first entry has no completion texts.
const QList<DriveActionEntry>& driveActionTable() {
    static const QList<DriveActionEntry> table = {
        {"COM Setting",
         QString::fromUtf8("통신 설정"),
         "COM Setting",
         QString::fromUtf8("통신 설정"),
         {},
         {}},
        {"Save Control Parameters", QString::fromUtf8("제어 파라미터 저장"), "Save Control",
         QString::fromUtf8("제어값 저장"), "Save control parameters requested",
         QString::fromUtf8("제어 파라미터 저장 명령을 전송했습니다."), "SaveCtrl"},
        {"Save Motor Parameters", QString::fromUtf8("모터 파라미터 저장"), "Save Motor",
         QString::fromUtf8("모터값 저장"), "Save motor parameters requested",
         QString::fromUtf8("모터 파라미터 저장 명령을 전송했습니다."), "SaveMot"},
        {"Initialize Control Parameters",
         QString::fromUtf8("제어 파라미터 초기화"),
         {},
         {},
         "Initialize control requested",
         QString::fromUtf8("제어 파라미터 초기화 명령을 전송했습니다."),
         "InitCtrl"},
        {"Reboot Drive", QString::fromUtf8("드라이브 재시작"), "Reboot",
         QString::fromUtf8("드라이브 재시작"), "Reboot requested",
         QString::fromUtf8("드라이브 재시작 명령을 전송했습니다."), "Reboot"},
    };
    return table;
}

// Autorun is answered by its own query, which accepts any kind of autorun; other features are
// looked up directly.
bool WorkbenchState::feature(DriveFeature wanted) const {
    DriveCapabilities& capabilities = m_controller->capabilities();
    if (wanted == DriveFeature::autorun)
        return capabilities.anyAutorun();
    return capabilities.supports(wanted);
}

// Judges by the product's objects, access rights and capabilities, without testing the connection
// itself.
bool WorkbenchState::routeSupported(const QString& route) const {
    const auto& objects = m_controller->objects();
    ObjectAccess& access = m_controller->access();
    if (route == routes::commissioning)
        return feature(DriveFeature::jog) || feature(DriveFeature::position) ||
               feature(DriveFeature::autorun);
    // One object whose name starts with Din or Dout is enough; the match is case-sensitive.
    if (route == routes::io) {
        for (const DriveParameter& object : objects)
            if (object.name().startsWith(QLatin1String("Din")) ||
                object.name().startsWith(QLatin1String("Dout")))
                return true;
        return false;
    }
    if (route == routes::homing) {
        for (const QString& key : kHomingObjects)
            if (access.canRead(key) || access.canWrite(key))
                return true;
        return false;
    }
    // Both screens need values from the drive, so a catalog whose objects are all write-only
    // supports neither.
    if (route == routes::monitor || route == routes::transfer) {
        for (const DriveParameter& object : objects)
            if (access.canRead(object.key()))
                return true;
        return false;
    }
    if (route == routes::parameters || route == routes::dictionary)
        return !objects.isEmpty();
    // These two need nothing from the catalog. Any other name ends here as unsupported, which
    // makes navigate ignore it.
    return route == routes::alarms || route == routes::firmware;
}

// Action 0 is allowed without a connection. The others need one first, and then the matching
// feature.
bool WorkbenchState::driverActionAllowed(int number) const {
    if (number == 0)
        return true;
    if (!m_controller->connected())
        return false;
    switch (number) {
    case 1:
        return feature(DriveFeature::saveControl);
    case 2:
        return feature(DriveFeature::saveMotor);
    case 3:
        return feature(DriveFeature::initializeControl);
    default:
        return feature(DriveFeature::reboot);
    }
}

// Checks permission again at the time of the call and throws before any command is sent. An error
// from a command also passes to the caller.
QCoro::Task<void> WorkbenchState::driveAction(int number) {
    if (!driverActionAllowed(number))
        throw StateError(QStringLiteral("Unavailable driver action"));
    switch (number) {
    case 1:
        co_await m_controller->saveControlParameters();
        break;
    case 2:
        co_await m_controller->saveMotorParameters();
        break;
    case 3:
        co_await m_controller->initializeControl();
        break;
    default:
        co_await m_controller->reboot();
        break;
    }
    // Reached only once the awaited command has returned, so a command that throws is never
    // announced as done.
    const DriveActionEntry& entry = driveActionTable().at(number >= 1 && number <= 3 ? number : 4);
    notify(entry.doneEnglish, entry.doneKorean);
}

// An unsupported target returns before anything changes, leaving the route, the search text and a
// held jog as they were.
void WorkbenchState::navigate(const QString& target) {
    if (!routeSupported(target))
        return;
    if (target == routes::io)
        monitorIo();
    if (jogHeld) {
        // Cleared before the stop is started, so navigating again meanwhile does not start a
        // second stop for the same hold.
        jogHeld = false;
        // Started, not awaited: the new screen shows at once while the jog
        // winds down.
        auto stop = [this]() -> QCoro::Task<void> { co_await motion().stopJog(); };
        safe(stop);
    }
    route = target;
    // A search typed on one screen must not filter the next; it is cleared even when the target is
    // the current route.
    searchText.clear();
    // Keeps the order in which screens were first opened; returning to one adds no duplicate.
    if (!openRoutes.contains(target))
        openRoutes.append(target);
    refresh();
}

// Collects inputs first, then outputs, which gives at most eight keys.
void WorkbenchState::monitorIo() {
    QStringList keys;
    for (const bool input : {true, false}) {
        for (const QString& role : kIoRoles) {
            const std::optional<DriveParameter> object = m_controller->ioParameter(input, role);
            if (!object || !m_controller->parameter(object->key()))
                continue;
            // Only values that can be read and are numeric over UART are watched; other roles are
            // left out without a message.
            if (object->readable() && object->uartNumeric())
                keys.append(object->key());
        }
    }
    m_controller->watch(keys);
}

// Returns the text together with whether it was converted, so that a caller never labels a raw
// figure as rpm.
WorkbenchState::Measured WorkbenchState::measuredVelocity(double velocity) const {
    const std::optional<DriveParameter> object = parameter(QStringLiteral("606C00"));
    if (object) {
        try {
            // The conversion takes a whole raw value, so 1499.6 goes in as 1500. A result that is
            // infinite or not a number falls through to the raw figure below.
            const double rpm = m_controller->displayValue(*object, qint64(std::llround(velocity)));
            if (std::isfinite(rpm))
                return {QString::number(rpm, 'f', 1), true};
        } catch (const std::exception&) {
            // No formula, or one whose factors are not read yet: the drive's
            // own figure, never under a unit it is not in.
        }
    }
    return {QString::number(velocity, 'f', 0), false};
}

// A converted speed is returned without a unit, such as "1500.0"; an unconverted 1500 becomes
// "1500 raw".
QString WorkbenchState::measured(double velocity) const {
    const Measured shown = measuredVelocity(velocity);
    return shown.inRpm ? shown.text : shown.text + QStringLiteral(" raw");
}
