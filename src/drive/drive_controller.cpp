#include "drive/drive_controller.h"

#include "core/errors.h"
#include "link/uart_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

DriveController::DriveController(QObject* parent) : QObject(parent) {}

DriveController::~DriveController() = default;

void DriveController::loadCatalog(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw FormatError(QStringLiteral("Catalog is not JSON: %1 at offset %2")
                              .arg(error.errorString())
                              .arg(error.offset));
    if (!document.isObject())
        throw TypeError(QStringLiteral("Catalog must be a JSON object"));
    const QJsonValue products = document.object().value(QStringLiteral("products"));
    if (!products.isObject())
        throw TypeError(QStringLiteral("Catalog member \"products\" must be an object"));
    m_products = products.toObject();
    selectProduct(QStringLiteral("servo"));
}

void DriveController::selectProduct(const QString& kind) {
    if (m_connected)
        throw StateError(QStringLiteral("Disconnect before selecting another product"));
    if (!m_products.contains(kind))
        throw InvalidArgumentError(QStringLiteral("product"), kind);
    const QJsonValue productValue = m_products.value(kind);
    if (!productValue.isObject())
        throw TypeError(QStringLiteral("Catalog product \"%1\" must be an object").arg(kind));
    const QJsonValue records = productValue.toObject().value(QStringLiteral("objects"));
    if (!records.isUndefined() && !records.isNull() && !records.isArray())
        throw TypeError(
            QStringLiteral("Catalog product \"%1\" member \"objects\" must be a list").arg(kind));

    // Build the new list completely before touching anything, so that a bad
    // record leaves the previous product in place.
    QList<DriveParameter> objects;
    const QJsonArray list = records.toArray();
    objects.reserve(list.size());
    for (const QJsonValue& record : list) {
        if (!record.isObject())
            throw TypeError(
                QStringLiteral("Catalog product \"%1\" holds an object that is not a JSON object")
                    .arg(kind));
        objects.append(DriveParameter::fromJson(record.toObject()));
    }

    m_productKind = kind;
    m_productSpec = productValue.toObject();
    m_objects = std::move(objects);
    m_keyIndex.clear();
    // Walk backwards so that the first object of a repeated key wins, as a
    // scan in catalog order would find it.
    for (qsizetype i = m_objects.size() - 1; i >= 0; --i)
        m_keyIndex.insert(m_objects[i].key(), i);

    m_values.clear();
    m_savedValues.clear();
    m_watchedKeys.clear();
    m_samples.clear();
    m_faultHistory.clear();
    m_enabled = false;
    m_mode = 3;
    m_faultCode = 0;
    m_targetVelocity = m_targetPosition = m_targetTorque = 0;
    m_profileVelocity = 0;
    m_factoryValues.clear();
    m_actualVelocity = m_actualPosition = m_actualCurrent = 0;
    emit changed();
}

void DriveController::storeValues(const DriveValues& values) {
    if (values.isEmpty())
        return;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        m_values.insert(it.key(), it.value());
    emit changed();
}

std::optional<DriveParameter> DriveController::parameter(const QString& key) const {
    const auto found = m_keyIndex.constFind(key.toUpper());
    if (found == m_keyIndex.constEnd())
        return std::nullopt;
    return m_objects.at(*found);
}

ObjectAccess& DriveController::access() {
    if (!m_access) {
        m_access = std::make_unique<ObjectAccess>(
            [this](const QString& key) { return parameter(key); }, [this] { return m_productKind; },
            [this](const DriveParameter& object, qint64 value) {
                if (object.key() == QLatin1String("606000") && !supportsMode(value))
                    throw StateError(QStringLiteral("%1: unsupported operation mode %2")
                                         .arg(m_productKind)
                                         .arg(value));
            });
    }
    return *m_access;
}

DriveCapabilities& DriveController::capabilities() {
    if (!m_capabilities)
        m_capabilities = std::make_unique<DriveCapabilities>(access());
    return *m_capabilities;
}

bool DriveController::supportsMode(qint64 mode) {
    const QJsonObject modes = m_productSpec.value(QStringLiteral("operationModes"))
                                  .toObject()
                                  .value(QStringLiteral("en"))
                                  .toObject();
    if (!modes.contains(QString::number(mode)))
        return false;
    QStringList needed;
    switch (mode) {
    case 1:
        needed = {QStringLiteral("607A00"), QStringLiteral("608100")};
        break;
    case 3:
        needed = {QStringLiteral("60FF00")};
        break;
    case 4:
        needed = {QStringLiteral("607100")};
        break;
    case 6:
        needed = {QStringLiteral("609800")};
        break;
    default:
        break;
    }
    if (!access().canWrite(QStringLiteral("606000")))
        return false;
    for (const QString& key : needed) {
        if (!access().canWrite(key))
            return false;
    }
    return true;
}

void DriveController::dispose() {
    _stopTimer();
    _nextConnection();
    m_connected = false;
    // Closing is started, not awaited: the window is going away.
    if (ZarnUartClient* client = std::exchange(m_client, nullptr)) {
        client->close();
        _retire(client);
    }
    QObject::disconnect(this, nullptr, nullptr, nullptr);
}
