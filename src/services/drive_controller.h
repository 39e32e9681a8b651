#pragma once

#include "models/drive_parameter.h"
#include "services/drive_capabilities.h"
#include "services/object_access.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

// Raw drive values keyed by upper-case object key ("604100").
using DriveValues = QMap<QString, qint64>;

// One telemetry sample. `values` is an implicitly shared copy, so keeping a
// thousand of them costs little until the live map changes.
struct DriveSample {
    double time = 0;
    double velocity = 0;
    double position = 0;
    double current = 0;
    DriveValues values;
};

// The one object that holds the live picture of the drive and carries every
// operation on it. This file declares the whole class; its behaviour is spread
// over drive_controller_*.cpp by concern.
class DriveController : public QObject {
    Q_OBJECT

public:
    explicit DriveController(QObject* parent = nullptr);
    ~DriveController() override;

    // --- catalog ---------------------------------------------------------
    const QJsonObject& products() const { return m_products; }
    const QString& productKind() const { return m_productKind; }
    const QJsonObject& productSpec() const { return m_productSpec; }
    const QList<DriveParameter>& objects() const { return m_objects; }

    // Decodes the catalog text, keeps its products and selects "servo".
    void loadCatalog(const QString& text);
    void selectProduct(const QString& kind);
    // First object of the selected product whose key matches, ignoring case.
    std::optional<DriveParameter> parameter(const QString& key) const;

    // --- rules -------------------------------------------------------------
    ObjectAccess& access();
    DriveCapabilities& capabilities();
    bool supportsMode(qint64 mode);

    // --- live state ---------------------------------------------------------
    const DriveValues& values() const { return m_values; }
    const DriveValues& savedValues() const { return m_savedValues; }
    const QStringList& watchedKeys() const { return m_watchedKeys; }
    const QStringList& logLines() const { return m_logLines; }
    const QList<DriveSample>& samples() const { return m_samples; }
    const QStringList& faultHistory() const { return m_faultHistory; }
    bool connected() const { return m_connected; }
    bool simulated() const { return m_simulated; }
    bool enabled() const { return m_enabled; }
    qint64 mode() const { return m_mode; }
    qint64 faultCode() const { return m_faultCode; }
    double targetVelocity() const { return m_targetVelocity; }
    double targetPosition() const { return m_targetPosition; }
    double targetTorque() const { return m_targetTorque; }
    double actualVelocity() const { return m_actualVelocity; }
    double actualPosition() const { return m_actualPosition; }
    double actualCurrent() const { return m_actualCurrent; }
    double elapsed() const { return m_elapsed; }
    bool polling() const { return m_polling; }

    // Stops timers, lets go of the link and drops every listener.
    void dispose();

signals:
    // After every change of state; carries nothing, listeners read the state.
    void changed();

private:
    QJsonObject m_products;
    QString m_productKind = QStringLiteral("servo");
    QJsonObject m_productSpec;
    QList<DriveParameter> m_objects;

    std::unique_ptr<ObjectAccess> m_access;
    std::unique_ptr<DriveCapabilities> m_capabilities;

    DriveValues m_values;
    DriveValues m_savedValues;
    QStringList m_watchedKeys;
    QStringList m_logLines;
    QList<DriveSample> m_samples;
    QStringList m_faultHistory;
    bool m_connected = false;
    bool m_simulated = false;
    bool m_enabled = false;
    qint64 m_mode = 3;
    qint64 m_faultCode = 0;
    double m_targetVelocity = 0;
    double m_targetPosition = 0;
    double m_targetTorque = 0;
    double m_actualVelocity = 0;
    double m_actualPosition = 0;
    double m_actualCurrent = 0;
    double m_elapsed = 0;
    bool m_polling = false;
};
