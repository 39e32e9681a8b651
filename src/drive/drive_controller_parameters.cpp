// Reading and writing objects on the user's behalf, and the drive commands.
#include "drive/drive_controller.h"

#include "catalog/unit_conversion.h"
#include "core/errors.h"

#include <cmath>
#include <limits>

namespace {
const QString kSimulationSuffix = QStringLiteral(" (simulation)");
// The CiA 301 store-parameters signature: "save" as a little-endian number.
constexpr qint64 kSaveSignature = 0x65766173;
constexpr qint64 kInitializeControl = 10;
constexpr qint64 kFaultReset = 0x80;

QList<std::pair<QString, qint64>> eachOne(const QStringList& keys) {
    QList<std::pair<QString, qint64>> writes;
    for (const QString& key : keys)
        writes.append({key, 1});
    return writes;
}
} // namespace

void DriveController::setSimulatedEnabled(bool on) {
    if (!m_simulated)
        return;
    m_enabled = on;
    // The simulated statusword says the same at once, not only at the next tick.
    m_values.insert(QStringLiteral("604100"), on ? 0x0027 : 0x0040);
}

void DriveController::setSimulatedProfileVelocity(double velocity) {
    if (m_simulated)
        m_profileVelocity = velocity;
}

QCoro::Task<qint64> DriveController::readParameter(DriveParameter parameter) {
    _requireConnection();
    _requireAnswer();
    const QString key = access().require(parameter.key()).key();
    qint64 value = 0;
    const quint64 connection = m_connectionGeneration;
    try {
        value = m_simulated ? m_values.value(key, 0) : co_await _linkRead(parameter);
    } catch (const ControllerGoneError&) {
        throw;
    } catch (const DriveAbortError& error) {
        if (connection == m_connectionGeneration)
            _noteRefused(key, error);
        emit changed();
        throw;
    } catch (const std::exception& error) {
        log(QStringLiteral("Read %1: %2").arg(key, errorText(error)));
        emit changed();
        throw;
    }
    m_values.insert(key, value);
    m_refused.remove(key);
    log(QStringLiteral("Read %1 = %2").arg(key).arg(value) +
        (m_simulated ? kSimulationSuffix : QString()));
    emit changed();
    co_return value;
}

QCoro::Task<DriveController::ReadReport>
DriveController::readParameters(QList<DriveParameter> objects) {
    ReadReport report;
    for (const DriveParameter& object : std::as_const(objects)) {
        try {
            co_await readParameter(object);
            ++report.read;
        } catch (const DriveAbortError& error) {
            report.refused.append({object.key(), errorText(error)});
        }
    }
    co_return report;
}

QCoro::Task<void> DriveController::writeParameter(DriveParameter parameter, qint64 value) {
    // A single write belongs to the moment it was asked for: a stop that
    // comes while it waits for the line still refuses it.
    co_await _writeParameter(std::move(parameter), value, binding(), WriteKind::ordinary);
}

QCoro::Task<void> DriveController::writeParameter(DriveParameter parameter, qint64 value,
                                                  Binding binding) {
    co_await _writeParameter(std::move(parameter), value, binding, WriteKind::ordinary);
}

QCoro::Task<void>
DriveController::_writeParameter(DriveParameter parameter, qint64 value, Binding binding,
                                 WriteKind kind,
                                 std::optional<std::chrono::milliseconds> answerWait) {
    _requireConnection();
    const bool stopping = kind == WriteKind::stop;
    // A stop is tried whatever the line did last: it may get through.
    if (!stopping)
        _requireAnswer();
    // Whether the write is still wanted: a stop's own writes only need their
    // connection; everything else also ends with a stop.
    auto check = [this, binding, stopping] {
        if (!stopping)
            requireCurrent(binding);
        else if (!m_connected || binding.connection != m_connectionGeneration)
            throw StateError(QStringLiteral("COM is not connected"));
    };
    check();
    const QString key = access().requireWrite(parameter.key(), value).key();
    if (!m_simulated) {
        // Checked again when the write's turn on the line comes: a stop or a
        // new connection may have come while it waited.
        try {
            co_await _linkWrite(parameter, value, check, stopping, answerWait);
        } catch (const StoppedError&) {
            // Overtaken, not failed: nothing went out.
            throw;
        } catch (const std::exception& error) {
            log(QStringLiteral("Write %1: %2").arg(key, errorText(error)));
            emit changed();
            throw;
        }
    }
    m_values.insert(key, value);
    // A drive may keep another value than the one written to a conversion
    // factor (one it clamps or rounds): the next poll reads what it holds,
    // and values show raw until then rather than through a guess.
    if (!m_simulated && unitReferenceKeys().contains(key))
        m_values.remove(key);
    if (key == QLatin1String("606000"))
        m_mode = value;
    else if (key == QLatin1String("60FF00"))
        m_targetVelocity = m_profileVelocity = double(value);
    else if (key == QLatin1String("607A00"))
        m_targetPosition = double(value);
    else if (key == QLatin1String("607100"))
        m_targetTorque = double(value);
    // An enable word from here: a disconnect must switch the drive off
    // first. (A target written to a drive that is off moves nothing, and
    // every enable from here clears the velocity first.)
    if (!stopping && key == QLatin1String("604000") && (value & 0x0F) == 0x0F)
        m_mayMove = true;
    log(QStringLiteral("Write %1 = %2").arg(key).arg(value) +
        (m_simulated ? kSimulationSuffix : QString()));
    emit changed();
}

QCoro::Task<void> DriveController::writeParameters(QList<std::pair<QString, qint64>> entries) {
    _requireConnection();
    _requireAnswer();
    // Check everything before the first write: a bad entry anywhere means
    // nothing reaches the drive.
    for (const auto& [key, value] : entries)
        access().requireWrite(key, value);
    // The whole batch belongs to this connection and ends with a stop.
    const Binding started = binding();
    for (const auto& [key, value] : entries)
        co_await writeParameter(access().require(key, true), value, started);
}

QCoro::Task<qint64> DriveController::writeConvertedParameter(DriveParameter parameter, QString unit,
                                                             double amount) {
    const DriveParameter object = access().require(parameter.key(), true);
    // The reads below wait on the line; the write belongs to now.
    const Binding started = binding();
    const std::optional<QString> expression = UnitConversion::formula(object, unit, true);
    if (!expression)
        throw UnsupportedError(
            QStringLiteral("No %1 write conversion for %2").arg(unit, object.key()));
    for (const QString& key : UnitConversion::dependencies(*expression)) {
        const DriveParameter reference = access().require(key);
        // A drive may have changed its factors since we last looked.
        if (!(m_simulated && m_values.contains(reference.key())))
            co_await readParameter(reference);
    }
    const double converted = UnitConversion::evaluate(*expression, m_values, amount);
    const qint64 raw = UnitConversion::roundToRaw(converted);
    co_await writeParameter(object, raw, started);
    co_return raw;
}

bool DriveController::canWriteConverted(const QString& key, const QString& unit) {
    if (!access().canWrite(key))
        return false;
    const std::optional<QString> expression = UnitConversion::formula(*parameter(key), unit, true);
    if (!expression)
        return false;
    for (const QString& reference : UnitConversion::dependencies(*expression)) {
        if (!access().canRead(reference))
            return false;
    }
    return true;
}

double DriveController::displayValue(const DriveParameter& parameter, qint64 raw) const {
    const std::optional<QString> expression =
        UnitConversion::formula(parameter, QStringLiteral("rpm"), false);
    if (!expression)
        throw UnsupportedError(
            QStringLiteral("No rpm read conversion for %1").arg(parameter.key()));
    return UnitConversion::evaluate(*expression, m_values, double(raw));
}

QCoro::Task<void> DriveController::_write(QString key, qint64 value, Binding binding) {
    co_await writeParameter(access().require(key, true), value, binding);
}

QCoro::Task<void> DriveController::_runCommand(Command command) {
    if (command.feature)
        capabilities().require(*command.feature);
    // A command's writes go to the drive it started on, and not after a stop.
    const Binding started = binding();
    for (const auto& [key, value] : command.writes)
        co_await _write(key, value, started);
    if (command.afterWrites)
        command.afterWrites();
    if (m_simulated && command.simulationExtras)
        command.simulationExtras();
    log(command.logLine);
    if (command.notify)
        emit changed();
}

QCoro::Task<void> DriveController::saveToEeprom() {
    const bool wheel = m_productKind == QLatin1String("wheel");
    Command command;
    command.feature = DriveFeature::saveEeprom;
    command.writes =
        wheel ? eachOne(capabilities().writes(DriveFeature::saveEeprom))
              : QList<std::pair<QString, qint64>>{{QStringLiteral("101001"), kSaveSignature}};
    // The simulated non-volatile copy gains entries and never loses any.
    command.simulationExtras = [this] { m_savedValues.insert(m_values); };
    command.logLine = QStringLiteral("Save parameters requested");
    co_await _runCommand(std::move(command));
}

QCoro::Task<void> DriveController::saveMotorParameters() {
    Command command;
    command.feature = DriveFeature::saveMotor;
    command.writes = eachOne(capabilities().writes(DriveFeature::saveMotor));
    command.simulationExtras = [this] { m_savedValues.insert(m_values); };
    command.logLine = QStringLiteral("Save motor parameters requested");
    co_await _runCommand(std::move(command));
}

QCoro::Task<void> DriveController::saveControlParameters() {
    Command command;
    command.feature = DriveFeature::saveControl;
    command.writes = eachOne(capabilities().writes(DriveFeature::saveControl));
    command.simulationExtras = [this] { m_savedValues.insert(m_values); };
    command.logLine = QStringLiteral("Save control parameters requested");
    co_await _runCommand(std::move(command));
}

QCoro::Task<void> DriveController::initializeControl() {
    Command command;
    command.feature = DriveFeature::initializeControl;
    command.writes = {{QStringLiteral("2FF001"), kInitializeControl}};
    command.simulationExtras = [this] {
        // Back to the state the simulated drive had when it was connected.
        m_values = m_factoryValues;
        m_enabled = false;
        m_targetVelocity = m_targetPosition = m_targetTorque = 0;
        m_profileVelocity = 0;
    };
    command.logLine = QStringLiteral("Initialize control parameters requested");
    command.notify = true;
    co_await _runCommand(std::move(command));
}

QCoro::Task<void> DriveController::reboot() {
    Command command;
    command.feature = DriveFeature::reboot;
    command.writes = {{QStringLiteral("2FFF00"), kRebootKey}};
    command.simulationExtras = [this] {
        // What was never saved comes back as it was at connection.
        m_values = m_factoryValues;
        m_values.insert(m_savedValues);
        m_enabled = false;
        m_actualVelocity = m_actualCurrent = 0;
        m_targetVelocity = m_profileVelocity = double(m_values.value(QStringLiteral("60FF00"), 0));
        m_targetPosition = double(m_values.value(QStringLiteral("607A00"), 0));
        m_targetTorque = double(m_values.value(QStringLiteral("607100"), 0));
    };
    command.logLine = QStringLiteral("Reboot requested");
    command.notify = true;
    co_await _runCommand(std::move(command));
}

QCoro::Task<void> DriveController::resetFault() {
    Command command;
    command.writes = {{QStringLiteral("604000"), kFaultReset}};
    command.simulationExtras = [this] { m_faultCode = 0; };
    command.logLine = QStringLiteral("Reset errors requested");
    command.notify = true;
    co_await _runCommand(std::move(command));
}

QCoro::Task<void> DriveController::disable() {
    co_await stop(StopKind::immediate);
}
