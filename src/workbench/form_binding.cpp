// The form binding's shared part and the commissioning screen.
#include "workbench/form_binding.h"
#include "workbench/commissioning_keys.h"
#include "workbench/routes.h"

#include "core/errors.h"
#include "drive/motion_control.h"

#include <chrono>
#include <limits>

namespace {

// Compared with m_state.route to choose which screen's part of the binding answers.
const QString kEasy = routes::commissioning;
const QString kHoming = routes::homing;
const QString kIo = routes::io;

// One entry of the automatic run's list. Both texts must begin with the number and a colon,
// because chosenAutoMode() reads the mode back from the chosen text, not from a list position.
struct AutoMode {
    int number;
    const char* english;
    const char* korean;
};

const AutoMode kAutoModes[] = {
    {0, "0: Disabled", "0: 사용 안 함"},
    {1, "1: Position limits", "1: 위치 기준 왕복"},
    {2, "2: Velocity limits", "2: 속도 기준 왕복"},
    {3, "3: Timed reversal", "3: 시간 기준 왕복"},
    {4, "4: Profile position", "4: 프로파일 위치 왕복"},
};

// All three show the same picture, since the drive has one enabled flag whatever mode it was
// enabled for.
const QStringList kEnablePictures = {QStringLiteral("jog_enable_mbt"),
                                     QStringLiteral("auto_enable_mbt"),
                                     QStringLiteral("pos_enable_mbt")};
// valueMap() gives these their first enabled flag from the drive's state alone. The availability
// of the screen can then still switch them off.
const QStringList kMoveButtons = {QStringLiteral("cw_bt"), QStringLiteral("ccw_bt"),
                                  QStringLiteral("left_go_bt"), QStringLiteral("right_go_bt"),
                                  QStringLiteral("go_bt")};

// The number fields by the names the user knows them by.
struct FieldName {
    const char* control;
    const char* english;
    const char* korean;
};

// Serves the message of input(). A control that is not listed appears there under its control
// name, so a new number field needs a row here to be named in the user's words.
const FieldName kFieldNames[] = {
    {"jogvel_tb", "Jog velocity", "조그 속도"},
    {"jog_acce_tb", "Jog acceleration", "조그 가속도"},
    {"jog_dece_tb", "Jog deceleration", "조그 감속도"},
    {"pos_vel_tb", "Move velocity", "위치 이동 속도"},
    {"acce_tb", "Acceleration", "가속도"},
    {"dece_bt", "Deceleration", "감속도"},
    {"left_pos_tb", "Left position", "왼쪽 위치"},
    {"right_pos_tb", "Right position", "오른쪽 위치"},
    {"run_time_tb", "Cycles to run", "반복 횟수"},
    {"run_interval_tb", "Pause after move (ms)", "이동 후 대기(ms)"},
    {"auto_vel_tb", "Automatic run velocity", "자동 운전 속도"},
    {"auto_acce_tb", "Automatic run acceleration", "자동 운전 가속도"},
    {"auto_dece_tb", "Automatic run deceleration", "자동 운전 감속도"},
    {"auto_pos_tb", "Positive value", "정방향 값"},
    {"auto_neg_tb", "Negative value", "역방향 값"},
    {"halt_time_tb", "Halt time (ms)", "정지 시간(ms)"},
    {"w_home_tb", "Method number", "원점 복귀 방법 번호"},
    {"home_offset_tb", "Home offset", "원점 오프셋"},
};

// What the alternation accepts: the repeat count, and the interval as far
// as a timer can wait.
constexpr qint64 kMaxRepeatCount = 100000;
// 2147483647 ms, a little under 25 days.
constexpr qint64 kMaxIntervalMs = std::numeric_limits<int>::max();

} // namespace

// One text for every reason, because the availability maps hold only yes or no.
const QString FormBinding::kUnavailableEnglish =
    QStringLiteral("Unavailable: unsupported object/access, disconnected, or drive disabled.");
const QString FormBinding::kUnavailableKorean =
    QString::fromUtf8("지원 객체·접근 권한·통신 연결·운전 허가 조건을 확인하십시오.");

// Keeps a reference, so the state must outlive the binding.
FormBinding::FormBinding(WorkbenchState& state) : m_state(state) {}

// The store of the current screen, created empty on first use. The reference belongs to the route
// of this moment: do not keep it across a co_await, after which another screen may be current.
QVariantMap& FormBinding::v() {
    return m_state.formValues[m_state.route];
}

// Returns a copy, and an empty map when the screen has no store yet. Changing the result does not
// change the store.
const QVariantMap FormBinding::v() const {
    return m_state.formValues.value(m_state.route);
}

// The fallback counts only while the field has never been stored, and it is not checked against
// the limits. A field that is present must parse: with limits 1 to 100000, " 12 " gives 12, while
// an empty text, "1.5" and "0" all raise FieldError.
qint64 FormBinding::input(const QString& name, qint64 fallback, qint64 minimum,
                          qint64 maximum) const {
    const QVariantMap store = v();
    if (!store.contains(name))
        return fallback;
    bool ok = false;
    const qint64 number = store.value(name).toString().trimmed().toLongLong(&ok, 10);
    if (ok && number >= minimum && number <= maximum)
        return number;
    QString english = name;
    QString korean = name;
    // Names are looked up only once the field has been refused.
    for (const FieldName& field : kFieldNames) {
        if (name == QLatin1String(field.control)) {
            english = QString::fromUtf8(field.english);
            korean = QString::fromUtf8(field.korean);
        }
    }
    throw FieldError(m_state.tr(QStringLiteral("%1: enter a whole number from %2 to %3.")
                                    .arg(english)
                                    .arg(minimum)
                                    .arg(maximum),
                                QString::fromUtf8("%1: %2부터 %3까지의 정수를 입력하십시오.")
                                    .arg(korean)
                                    .arg(minimum)
                                    .arg(maximum)));
}

// Takes the limits from the drive's own object, so the same field may accept different numbers on
// different products. When the object is unknown the range is all of qint64, and only text that is
// no whole number is refused here.
qint64 FormBinding::inputFor(const QString& name, qint64 fallback, const QString& key) const {
    // Without the object the action is refused further on, in its own words.
    const std::optional<DriveParameter> object = m_state.parameter(key);
    if (!object)
        return input(name, fallback, std::numeric_limits<qint64>::min(),
                     std::numeric_limits<qint64>::max());
    return input(name, fallback, object->minimum(), object->maximum());
}

// The key is taken by value because the coroutine may outlive the caller's string. A missing
// object is raised inside the coroutine, so the caller sees it when awaiting the task.
QCoro::Task<void> FormBinding::write(QString key, qint64 value) {
    const std::optional<DriveParameter> object = m_state.parameter(key);
    if (!object)
        throw StateError(QStringLiteral("Object ") + key + QStringLiteral(" unavailable"));
    co_await m_state.controller()->writeParameter(*object, value);
}

bool FormBinding::canRead(const QString& key) const {
    return m_state.controller()->access().canRead(key);
}

bool FormBinding::canWrite(const QString& key) const {
    return m_state.controller()->access().canWrite(key);
}

// The choices of the list controls, for all screens at once and whatever the route. Mode 0 is
// always offered, the other automatic modes only when the drive's capabilities include them.
WorkbenchState::OptionLists FormBinding::options(bool english) const {
    WorkbenchState::OptionLists lists;
    QStringList modes;
    DriveCapabilities& capabilities = m_state.controller()->capabilities();
    for (const AutoMode& mode : kAutoModes)
        if (mode.number == 0 || capabilities.supports(DriveFeature::autorun, mode.number))
            modes.append(english ? QString::fromUtf8(mode.english)
                                 : QString::fromUtf8(mode.korean));
    lists.insert(QStringLiteral("auto_cbb"), modes);
    homingOptions(lists, english);
    ioOptions(lists, english);
    return lists;
}

// The number before the colon: "3: Timed reversal" gives 3, and so does its Korean text, so the
// choice survives a change of language. Nothing chosen, or a text without a leading number, gives
// 0, for which no run can be started.
int FormBinding::chosenAutoMode() const {
    const QString chosen = v().value(QStringLiteral("auto_cbb")).toString();
    if (chosen.isEmpty())
        return 0;
    bool ok = false;
    const int number = chosen.section(QLatin1Char(':'), 0, 0).trimmed().toInt(&ok);
    return ok ? number : 0;
}

// Holds only controls of the current screen that depend on the drive. A name that is not in the
// map is not restricted: action() lets it through and valueMap() leaves its enabled flag alone.
QMap<QString, bool> FormBinding::controlAvailability() const {
    QMap<QString, bool> map;
    if (m_state.route == kEasy)
        commissioningAvailability(map);
    else if (m_state.route == kHoming)
        homingAvailability(map);
    else if (m_state.route == kIo)
        ioAvailability(map);
    return map;
}

// Input fields follow the product's features, so they can be filled in before the drive is
// enabled. The buttons that move the motor also need a connected, enabled drive that is not held.
void FormBinding::commissioningAvailability(QMap<QString, bool>& map) const {
    const DriveController* controller = m_state.controller();
    const bool connected = controller->connected();
    const bool enabled = controller->enabled();
    const bool jog = feature(DriveFeature::jog);
    const bool position = feature(DriveFeature::position);
    const bool repeat = feature(DriveFeature::repeatPosition);
    const bool autorun = feature(DriveFeature::autorun);

    for (const char* name : {"jogvel_tb", "jog_acce_tb", "jog_dece_tb"})
        map.insert(QString::fromLatin1(name), jog);
    for (const char* name : {"pos_vel_tb", "acce_tb", "dece_bt", "left_pos_tb", "right_pos_tb"})
        map.insert(QString::fromLatin1(name), position);
    for (const char* name : {"run_time_tb", "run_interval_tb"})
        map.insert(QString::fromLatin1(name), repeat);
    for (const char* name :
         {"auto_vel_tb", "auto_acce_tb", "auto_dece_tb", "auto_pos_tb", "auto_neg_tb", "auto_cbb"})
        map.insert(QString::fromLatin1(name), autorun);
    map.insert(QStringLiteral("halt_time_tb"), autorun && canWrite(QStringLiteral("231004")));

    // Any enable button can switch an enabled drive off. While a stop runs
    // or the drive holds in quick stop nothing may start it: an enable word
    // there takes it straight back to operation.
    const bool held = controller->motionHeld();
    // Switching off depends only on this write access, not on the feature of the button's mode.
    const bool canDisable = canWrite(QStringLiteral("604000"));
    // For example, while the drive is held: if it is enabled, all three buttons stay usable for
    // switching off, given write access. If it is disabled, none of them is, since pressing one
    // would enable it.
    map.insert(QStringLiteral("jog_enable_mbt"),
               connected && (enabled ? canDisable : jog && !held));
    map.insert(QStringLiteral("pos_enable_mbt"),
               connected && (enabled ? canDisable : position && !held));
    map.insert(QStringLiteral("auto_enable_mbt"),
               connected && (enabled ? canDisable : autorun && !held));

    // Common condition for everything that starts a movement; each control adds its own feature to
    // it.
    const bool running = connected && enabled && !held;
    for (const char* name : {"cw_bt", "ccw_bt", commissioning::runContinuously})
        map.insert(QString::fromLatin1(name), running && jog);
    for (const char* name : {"left_go_bt", "right_go_bt"})
        map.insert(QString::fromLatin1(name), running && position);
    map.insert(QLatin1String(commissioning::backAndForth), running && repeat);

    const int mode = chosenAutoMode();
    const bool autoRunning = v().value(QLatin1String(commissioning::automaticRun)).toBool();
    // The same button starts and ends the run. A run under way keeps it usable whatever the list
    // now says, so that choosing mode 0 meanwhile does not take away the way to end it.
    map.insert(QStringLiteral("go_bt"),
               running && (autoRunning || (mode >= 1 && mode <= 4 &&
                                           m_state.controller()->capabilities().supports(
                                               DriveFeature::autorun, mode))));

    map.insert(QStringLiteral("actual_pos_tb"), canRead(QStringLiteral("606300")));
    map.insert(QStringLiteral("real_speed_tb"), canRead(QStringLiteral("606C00")));
    map.insert(QStringLiteral("stateWord_tb"), canRead(QStringLiteral("604100")));
}

// Builds what the screen shows from a copy of the store, so measured values and flags laid over it
// never become typed input. Later steps overwrite earlier ones: stored values, then the screen's
// own, then pictures and button flags, and availability last.
QVariantMap FormBinding::valueMap() const {
    QVariantMap map = v();
    const DriveController* controller = m_state.controller();
    if (m_state.route == kEasy)
        commissioningValues(map);
    else if (m_state.route == kHoming)
        homingValues(map);

    const bool enabled = controller->enabled();
    const QString picture = QStringLiteral("assets/images/Properties.Resources_S_") +
                            (enabled ? QStringLiteral("enable") : QStringLiteral("disable")) +
                            QStringLiteral(".png");
    for (const QString& name : kEnablePictures)
        map.insert(name + QStringLiteral(".image"), picture);
    // Set on every route, before the availability below, which may narrow it further.
    for (const QString& name : kMoveButtons)
        map.insert(name + QStringLiteral(".enabled"), enabled && !controller->motionHeld());
    ioValues(map);

    const QString unavailable = m_state.tr(kUnavailableEnglish, kUnavailableKorean);
    const QMap<QString, bool> availability = controlAvailability();
    for (auto it = availability.cbegin(); it != availability.cend(); ++it) {
        const QString enabledKey = it.key() + QStringLiteral(".enabled");
        if (it.value()) {
            const QVariant given = map.value(enabledKey);
            // Availability permits but does not force: a false set by an earlier step stays. Only
            // a real bool counts, so a missing entry, which is an invalid QVariant, becomes true.
            if (!(given.typeId() == QMetaType::Bool && !given.toBool()))
                map.insert(enabledKey, true);
        } else {
            // The reverse case has no exception: an unavailable control is off whatever an earlier
            // step said.
            map.insert(enabledKey, false);
            map.insert(it.key() + QStringLiteral(".unavailable"), unavailable);
        }
    }
    return map;
}

void FormBinding::commissioningValues(QVariantMap& map) const {
    const DriveController* controller = m_state.controller();
    // Fixed notation without decimals keeps large positions readable: 1234567.6 shows as
    // "1234568", where the default format would give "1.23457e+06".
    map.insert(QStringLiteral("actual_pos_tb"),
               QString::number(controller->actualPosition(), 'f', 0));
    const WorkbenchState::Measured velocity =
        m_state.measuredVelocity(controller->actualVelocity());
    // The formula is worked out once per refresh, for the text and the label.
    map.insert(QStringLiteral("real_speed_tb"),
               velocity.inRpm ? velocity.text : velocity.text + QStringLiteral(" raw"));
    // The field says "raw" itself while the factors are unknown: the unit
    // beside it would call the raw count rpm.
    if (!velocity.inRpm)
        map.insert(QStringLiteral("real_speed_tb_unit.caption"), QString());
    // The drive's own word where it has been read: a drive in quick stop,
    // fault or switched on is not "0x0040". The enabled flag's stand-in only
    // while no word is known.
    const auto word = controller->values().constFind(QStringLiteral("604100"));
    map.insert(QStringLiteral("stateWord_tb"),
               controller->connected() && word != controller->values().constEnd()
                   ? QStringLiteral("0x") +
                         QStringLiteral("%1").arg(quint16(*word), 4, 16, QLatin1Char('0')).toUpper()
               : controller->enabled() ? QStringLiteral("0x0027")
                                       : QStringLiteral("0x0040"));
}

// Stores the value as it came. Number fields are checked by input() when an action needs them, so
// a half-typed number raises nothing here.
void FormBinding::changed(const QString& name, const QVariant& value) {
    v().insert(name, value);
    m_state.refresh();
}

// Availability is worked out afresh, so a press on a button drawn before the state changed is
// still refused. The name is held by value because the caller's string may be gone while the drive
// is awaited.
QCoro::Task<void> FormBinding::action(QString name) {
    const QMap<QString, bool> availability = controlAvailability();
    if (availability.contains(name) && !availability.value(name))
        throw StateError(m_state.tr(
            QStringLiteral("This control is unavailable for the selected product or state."),
            QString::fromUtf8("선택 제품 또는 현재 상태에서 사용할 수 없는 기능입니다.")));
    if (m_state.route == kEasy)
        co_await commissioningAction(name);
    else if (m_state.route == kHoming)
        co_await homingAction(name);
    else if (m_state.route == kIo)
        co_await ioAction(name);
}

// Chooses the action by control name; a name that fits no branch does nothing. For the two check
// boxes the store decides between start and stop, so changed() must have stored the new tick
// before this runs.
QCoro::Task<void> FormBinding::commissioningAction(QString name) {
    MotionControl& motion = m_state.motion();
    DriveController* controller = m_state.controller();
    // The current store may be another route's by the time the drive
    // answers (or gone, with a new project): it is looked up each time.
    const QString route = m_state.route;
    // A run refused before it started leaves its box unticked.
    auto untick = [this, route, name] {
        m_state.formValues[route].insert(name, false);
        m_state.refresh();
    };
    if (name.contains(QLatin1String("enable"))) {
        const QString mode = name == QLatin1String("pos_enable_mbt")    ? QStringLiteral("position")
                             : name == QLatin1String("auto_enable_mbt") ? QStringLiteral("auto")
                                                                        : QStringLiteral("jog");
        // Toggles: an enabled drive is switched off, a disabled one enabled. The mode tells the
        // motion control which button asked.
        co_await motion.setEnabled(!controller->enabled(), mode);
    } else if (name == QLatin1String("left_go_bt") || name == QLatin1String("right_go_bt")) {
        // Target and profile are read before the first co_await, so a bad field raises its error
        // with nothing sent to the drive.
        const double target = targetInput(name == QLatin1String("left_go_bt"));
        const Profile move = moveInput();
        co_await motion.startPosition(move.acceleration, move.deceleration, target, move.velocity);
    } else if (name == QLatin1String(commissioning::runContinuously)) {
        if (v().value(name).toBool()) {
            // Covers both the reading of the fields and the start itself: a refusal by either
            // would otherwise leave the box ticked with no jog running.
            try {
                const Profile jog = jogInput();
                co_await motion.startJog(jog.acceleration, jog.deceleration, jog.velocity);
            } catch (...) {
                untick();
                // Passed on after the box is cleared, so the caller still learns why the run did
                // not start.
                throw;
            }
        } else {
            co_await motion.stopJog();
        }
    } else if (name == QLatin1String("go_bt")) {
        // This flag, not a box, says whether the run is on. It changes only after the drive call
        // has returned, so a call that throws leaves it as it was.
        const QString running = QLatin1String(commissioning::automaticRun);
        if (v().value(running).toBool()) {
            // Ending the run is a stop like any other: the motor comes to
            // rest, the drive is left off and nothing queued behind it may
            // start it again.
            co_await m_state.stopDrive();
            m_state.formValues[route].insert(running, false);
        } else {
            // Mode 0 is not refused at this point: action() has already done so, because go_bt is
            // unavailable without a supported mode. As with the moves, all fields are read before
            // the run starts.
            const int mode = chosenAutoMode();
            const qint64 halt =
                inputFor(QStringLiteral("halt_time_tb"), 1000, QStringLiteral("231004"));
            const qint64 positive =
                inputFor(QStringLiteral("auto_pos_tb"), 0, QStringLiteral("231001"));
            const qint64 negative =
                inputFor(QStringLiteral("auto_neg_tb"), 0, QStringLiteral("231002"));
            const double acceleration =
                double(inputFor(QStringLiteral("auto_acce_tb"), 10, QStringLiteral("608300")));
            const double deceleration =
                double(inputFor(QStringLiteral("auto_dece_tb"), 10, QStringLiteral("608400")));
            // Mode 4 runs on the profile velocity, the others on the target
            // velocity.
            const double velocity =
                double(inputFor(QStringLiteral("auto_vel_tb"), 50,
                                mode == 4 ? QStringLiteral("608100") : QStringLiteral("60FF00")));
            // The negative value goes before the positive one here, the reverse of the order they
            // are read in. Both are plain integers, so the compiler would not notice a swap.
            co_await motion.startDriverAutorun(halt, mode, negative, positive, acceleration,
                                               deceleration, velocity);
            m_state.formValues[route].insert(running, true);
            // The box ticks as on a drive, but nothing will turn: the user
            // must not wait for a run the simulator cannot make.
            if (MotionControl::autorunOnlyConfigures(*controller))
                m_state.notify(
                    QStringLiteral("Simulator: the automatic run is not simulated; its settings "
                                   "were written only."),
                    QString::fromUtf8("시뮬레이터: 자동 운전은 시뮬레이션되지 않습니다. 설정값만 "
                                      "기록했습니다."));
        }
        m_state.refresh();
    } else if (name == QLatin1String(commissioning::backAndForth)) {
        if (v().value(name).toBool()) {
            try {
                // Only a refused field is caught here. The run itself goes on after this call
                // returns, so a later failure does not reach this handler.
                startAlternation();
            } catch (...) {
                untick();
                throw;
            }
        } else {
            // Ending the run is a stop like the Stop button's: the motor
            // comes to rest on the ramp rather than coasting.
            co_await m_state.stopDrive();
        }
    }
}

// The fields are read from left to right, so with several bad ones the message names the
// acceleration first. The velocity is limited by the target velocity object, unlike in
// moveInput().
FormBinding::Profile FormBinding::jogInput() const {
    return {double(inputFor(QStringLiteral("jog_acce_tb"), 10, QStringLiteral("608300"))),
            double(inputFor(QStringLiteral("jog_dece_tb"), 10, QStringLiteral("608400"))),
            double(inputFor(QStringLiteral("jogvel_tb"), 500, QStringLiteral("60FF00")))};
}

// Positioning runs on the profile velocity, so its limits come from 608100 and not from the 60FF00
// of the jog.
FormBinding::Profile FormBinding::moveInput() const {
    return {double(inputFor(QStringLiteral("acce_tb"), 10, QStringLiteral("608300"))),
            double(inputFor(QStringLiteral("dece_bt"), 10, QStringLiteral("608400"))),
            double(inputFor(QStringLiteral("pos_vel_tb"), 1000, QStringLiteral("608100")))};
}

// Reads only the side asked for: a bad number in the right field does not stop a move to the left.
double FormBinding::targetInput(bool left) const {
    return left
               ? double(inputFor(QStringLiteral("left_pos_tb"), -100000, QStringLiteral("607A00")))
               : double(inputFor(QStringLiteral("right_pos_tb"), 100000, QStringLiteral("607A00")));
}

// A plain function, not a coroutine, so a refused field is raised directly to the caller, which
// can untick the box.
void FormBinding::startAlternation() {
    // Every field is read (and refused) before the run starts.
    const qint64 repeat = input(QStringLiteral("run_time_tb"), 1, 1, kMaxRepeatCount);
    // Zero is allowed and means no pause between moves.
    const qint64 interval = input(QStringLiteral("run_interval_tb"), 1000, 0, kMaxIntervalMs);
    const double left = targetInput(true);
    const double right = targetInput(false);
    const Profile move = moveInput();
    const double velocity = move.velocity;
    const double acceleration = move.acceleration;
    const double deceleration = move.deceleration;
    // The lambdas below hold the state and copies of the inputs but not the binding, so editing a
    // field during the run does not alter its moves.
    WorkbenchState* state = &m_state;
    const QString route = m_state.route;
    // The progress counts down in the store of the screen that started it.
    auto progress = [state, route, repeat](int done) {
        // Reports that arrive while the state is not shown are dropped, leaving the store
        // untouched.
        if (!state->shown())
            return;
        // Looked up at every report, since the store may have been replaced since the last one.
        QVariantMap& store = state->formValues[route];
        store.insert(QStringLiteral("run_timed_tb"), QString::number(done));
        // Counted from the number taken at the start, not from the field, which this line itself
        // rewrites. With 5 cycles, the report after 2 shows 2 done and 3 left.
        store.insert(QStringLiteral("run_time_tb"), QString::number(repeat - done));
        state->refresh();
    };
    // Captures of a lambda coroutine live in the lambda object, not in the coroutine's frame, so
    // whatever runs it must keep that object until the run ends.
    auto run = [state, repeat, interval, left, right, velocity, acceleration, deceleration,
                progress]() -> QCoro::Task<void> {
        // The narrowing to int is sound because input() has limited the repeat count to 100000 and
        // the pause to the largest int.
        co_await state->motion().alternatePositions(
            int(repeat), std::chrono::milliseconds(interval), progress, acceleration, deceleration,
            left, right, velocity);
    };
    // Started, not awaited: the check box returns at once and the run goes on.
    state->safe(run);
}

// Jogs while a direction button is held: down starts the jog and up stops it. Both need a
// connection, which is tested first.
QCoro::Task<void> FormBinding::press(QString name, bool down) {
    DriveController* controller = m_state.controller();
    if (!controller->connected())
        throw StateError(m_state.tr(QStringLiteral("COM is not connected"),
                                    QString::fromUtf8("드라이브 통신이 연결되지 않았습니다.")));
    MotionControl& motion = m_state.motion();
    if (down) {
        // Refused before the jog counts as held: the release has nothing to
        // undo.
        const Profile jog = jogInput();
        // Set before the wait, so the jog already counts as held while the start is still on its
        // way to the drive.
        m_state.jogHeld = true;
        // The direction is only the sign: with 500 in the field, ccw_bt runs at -500 and any other
        // button at 500.
        co_await motion.startJog(jog.acceleration, jog.deceleration,
                                 name == QLatin1String("ccw_bt") ? -jog.velocity : jog.velocity);
    } else {
        // Cleared before the stop is awaited, so the button counts as released even while the
        // drive has yet to answer.
        m_state.jogHeld = false;
        co_await motion.stopJog();
    }
}
