#pragma once

#include "catalog/object_access.h"

#include <QStringList>

// The features of the program that depend on which objects a product has.
enum class DriveFeature {
    jog,
    position,
    repeatPosition,
    autorun,
    homing,
    saveControl,
    saveMotor,
    initializeControl,
    saveEeprom,
    reboot,
    resetFault,
};

// Knows which objects each feature reads and writes, and so whether the
// selected product supports it. Screens grey out what it refuses; operations
// call require() before they send anything.
class DriveCapabilities {
public:
    static constexpr int kDefaultAutoMode = 4;

    explicit DriveCapabilities(const ObjectAccess& access);

    QStringList reads(DriveFeature feature) const;
    QStringList writes(DriveFeature feature, int autoMode = kDefaultAutoMode) const;
    QStringList conversionReads(bool gear = true) const;
    bool supports(DriveFeature feature, int autoMode = kDefaultAutoMode) const;
    void require(DriveFeature feature, int autoMode = kDefaultAutoMode) const;
    bool anyAutorun() const;
    // Objects that act when written rather than hold a setting: store and
    // restore (0x1010, 0x1011), the save, initialise and reboot commands.
    // A parameter backup must never write them back.
    bool isCommand(const QString& key) const;

private:
    const ObjectAccess& m_access;
};
