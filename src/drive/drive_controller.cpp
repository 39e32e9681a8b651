/*
 * Turns catalog JSON into the selected product's object list and key index, and answers from them
 * which objects and operation modes may be written. loadCatalog() checks the text and hands over
 * to selectProduct(), which swaps the product in and resets the live picture; parameter() then
 * looks objects up through the index, and the access rules build on that lookup. A product can be
 * changed only while disconnected. The destructor and dispose() both end the connection's work and
 * let go of the client: one deletes it at once, the other closes it and leaves the deletion to
 * _retire().
 */
#include "drive/drive_controller.h"

#include "core/errors.h"
#include "link/uart_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

DriveController::DriveController(QObject* parent) : QObject(parent) {}

DriveController::~DriveController() {
    // Work still waiting on the line (a disconnect, above all) may resume
    // while the controller goes, or later from the event loop: it finds it
    // gone and touches nothing of it.
    *m_alive = false;
    _stopTimer();
    _nextConnection();
    m_connected = false;
    // The client goes last, once the timer is stopped and the connection generation has moved on.
    // After dispose() the pointer is already null and the delete does nothing.
    delete std::exchange(m_client, nullptr);
}

namespace {

// A product's objects, every record checked: a bad record or a key listed
// twice refuses the product whole.
QList<DriveParameter> productObjects(const QString& kind, const QJsonValue& productValue) {
    if (!productValue.isObject())
        throw TypeError(QStringLiteral("Catalog product \"%1\" must be an object").arg(kind));
    // A missing or null "objects" member is accepted: toArray() then gives an empty array and the
    // product simply has no objects. Any other type that is not a list is refused.
    const QJsonValue records = productValue.toObject().value(QStringLiteral("objects"));
    if (!records.isUndefined() && !records.isNull() && !records.isArray())
        throw TypeError(
            QStringLiteral("Catalog product \"%1\" member \"objects\" must be a list").arg(kind));
    QList<DriveParameter> objects;
    QSet<QString> keys;
    const QJsonArray list = records.toArray();
    objects.reserve(list.size());
    for (const QJsonValue& record : list) {
        if (!record.isObject())
            throw TypeError(
                QStringLiteral("Catalog product \"%1\" holds an object that is not a JSON object")
                    .arg(kind));
        DriveParameter object = DriveParameter::fromJson(record.toObject());
        // Two records under one key would leave it to chance which one a
        // read or a write means.
        if (keys.contains(object.key()))
            throw FormatError(QStringLiteral("Catalog product \"%1\" lists object %2 twice")
                                  .arg(kind, object.key()));
        // The key is recorded before the move below, which may leave the object without it.
        keys.insert(object.key());
        objects.append(std::move(object));
    }
    return objects;
}

} // namespace

void DriveController::loadCatalog(const QString& text) {
    QJsonParseError error;
    // The parser sees UTF-8, so the offset in the message counts bytes, not characters of `text`:
    // an "é" before the error counts as two.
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
    // Every product is checked before anything is replaced: a refused
    // catalog leaves the products and the selection as they were.
    const QJsonObject all = products.toObject();
    // Run only for the exceptions it may throw; the lists are dropped, and selectProduct() builds
    // the one it needs again.
    for (auto it = all.constBegin(); it != all.constEnd(); ++it)
        productObjects(it.key(), it.value());
    if (!all.contains(QStringLiteral("servo")))
        throw InvalidArgumentError(QStringLiteral("product"), QStringLiteral("servo"));
    // selectProduct() makes the same check, but only after m_products would have been replaced, so
    // it has to come first here.
    if (m_connected)
        throw StateError(QStringLiteral("Disconnect before selecting another product"));
    m_products = all;
    selectProduct(QStringLiteral("servo"));
}

void DriveController::selectProduct(const QString& kind) {
    if (m_connected)
        throw StateError(QStringLiteral("Disconnect before selecting another product"));
    if (!m_products.contains(kind))
        throw InvalidArgumentError(QStringLiteral("product"), kind);
    const QJsonValue productValue = m_products.value(kind);
    // Built completely before touching anything, so that a bad record leaves
    // the previous product in place.
    QList<DriveParameter> objects = productObjects(kind, productValue);

    m_productKind = kind;
    m_productSpec = productValue.toObject();
    m_objects = std::move(objects);
    // The index holds positions in m_objects, so it must be rebuilt whenever that list changes.
    m_keyIndex.clear();
    for (qsizetype i = 0; i < m_objects.size(); ++i)
        m_keyIndex.insert(m_objects[i].key(), i);

    m_values.clear();
    m_unitReferences.reset();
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
    // Sent last, so that listeners, who read the state themselves, find the new product complete.
    emit changed();
}

void DriveController::storeValues(const DriveValues& values) {
    if (values.isEmpty())
        return;
    // Merges into the live map: keys not in `values` keep what they had. Fields such as m_mode and
    // m_faultCode are not updated from it.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        m_values.insert(it.key(), it.value());
    emit changed();
}

std::optional<DriveParameter> DriveController::parameter(const QString& key) const {
    // Only the requested key is upper-cased, so "60ff00" finds an object whose own key is
    // "60FF00".
    const auto found = m_keyIndex.constFind(key.toUpper());
    if (found == m_keyIndex.constEnd())
        return std::nullopt;
    return m_objects.at(*found);
}

ObjectAccess& DriveController::access() {
    if (!m_access) {
        // The callbacks ask the controller at the time of each call, so the one instance built
        // here keeps working after selectProduct() changes the product.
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

bool DriveController::restorable(const QString& key) {
    return access().canWrite(key) && !capabilities().isCommand(key);
}

DriveCapabilities& DriveController::capabilities() {
    if (!m_capabilities)
        m_capabilities = std::make_unique<DriveCapabilities>(access());
    return *m_capabilities;
}

// A mode must pass two tests: the product lists its number under operationModes/en, and the
// objects it depends on are writable. Mode 3, for example, needs the entry "3" and write access to
// 606000 and 60FF00. A listed mode without a case below needs 606000 alone; a product without
// operationModes supports none.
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
        // m_client is already null here, so nothing that runs during the close can reach the
        // client through the controller.
        client->close();
        _retire(client);
    }
    // Qualified because the class's own disconnect() hides QObject's. The null arguments are
    // wildcards: every listener of every signal is dropped.
    QObject::disconnect(this, nullptr, nullptr, nullptr);
}
