/*
 * Maps each feature to the object keys it reads and writes, in part by product name, and checks
 * those keys against ObjectAccess. supports() and require() go through the same reads() and
 * writes() lists, so a key added there changes both; isCommand() draws on the writes() lists too.
 * Keys are upper-case hexadecimal, four digits of index and two of subindex, so "60FF00" is
 * 0x60FF/00.
 */
#include "catalog/drive_capabilities.h"

namespace {
const QString kWheel = QStringLiteral("wheel");
const QString kServo = QStringLiteral("servo");
const QString kBrushless = QStringLiteral("brushless");

const QStringList kMotionWrites = {QStringLiteral("606000"), QStringLiteral("604000"),
                                   QStringLiteral("608300"), QStringLiteral("608400")};
} // namespace

// Keeps a reference, so the ObjectAccess must outlive this object. The product name is asked for
// again on each call and not stored here.
DriveCapabilities::DriveCapabilities(const ObjectAccess& access) : m_access(access) {}

// Brushless needs no key at all. A servo with gear needs five, and the other cases just 641003,
// which is also what autorun gets on a servo because it passes false.
QStringList DriveCapabilities::conversionReads(bool gear) const {
    const QString product = m_access.productName();
    if (product == kBrushless)
        return {};
    QStringList keys{QStringLiteral("641003")};
    if (gear && product == kServo)
        keys << QStringLiteral("609401") << QStringLiteral("609402") << QStringLiteral("609701")
             << QStringLiteral("609702");
    return keys;
}

QStringList DriveCapabilities::reads(DriveFeature feature) const {
    switch (feature) {
    case DriveFeature::jog:
    case DriveFeature::position:
        return conversionReads();
    case DriveFeature::repeatPosition:
        return conversionReads() << QStringLiteral("604100");
    case DriveFeature::autorun:
        return conversionReads(false);
    default:
        return {};
    }
}

QStringList DriveCapabilities::writes(DriveFeature feature, int autoMode) const {
    const bool wheel = m_access.productName() == kWheel;
    switch (feature) {
    case DriveFeature::jog:
        return kMotionWrites + QStringList{QStringLiteral("60FF00")};
    case DriveFeature::position:
    case DriveFeature::repeatPosition:
        return kMotionWrites + QStringList{QStringLiteral("608100"), QStringLiteral("607A00")};
    case DriveFeature::autorun: {
        QStringList keys = kMotionWrites;
        keys << QStringLiteral("231001") << QStringLiteral("231002") << QStringLiteral("231003")
             << QStringLiteral("608100") << QStringLiteral("60FF00");
        // Mode 4 needs ten keys instead of nine. It is also the default mode, so a call that names
        // no mode asks for the longer list.
        if (autoMode == 4)
            keys << QStringLiteral("231004");
        return keys;
    }
    case DriveFeature::homing:
        return {QStringLiteral("606000"), QStringLiteral("604000"), QStringLiteral("609800")};
    case DriveFeature::saveControl:
        if (wheel)
            return {QStringLiteral("2FE501"), QStringLiteral("2FE502"), QStringLiteral("2FE503"),
                    QStringLiteral("2FE505"), QStringLiteral("2FE506"), QStringLiteral("2FE507")};
        return {QStringLiteral("2FF001")};
    case DriveFeature::saveMotor:
        return {wheel ? QStringLiteral("2FE504") : QStringLiteral("2FF003")};
    case DriveFeature::initializeControl:
        return {QStringLiteral("2FF001")};
    case DriveFeature::saveEeprom:
        if (wheel)
            return {QStringLiteral("2FE501"), QStringLiteral("2FE502"), QStringLiteral("2FE503"),
                    QStringLiteral("2FE504"), QStringLiteral("2FE505"), QStringLiteral("2FE506"),
                    QStringLiteral("2FE507")};
        return {QStringLiteral("101001")};
    case DriveFeature::reboot:
        return {QStringLiteral("2FFF00")};
    case DriveFeature::resetFault:
        return {QStringLiteral("604000")};
    }
    return {};
}

// Outside the two prefixes the answer depends on the product: 2FE501 is a command on wheel only,
// and 2FF003 only on the others.
bool DriveCapabilities::isCommand(const QString& key) const {
    const QString upper = key.toUpper();
    if (upper.startsWith(QLatin1String("1010")) || upper.startsWith(QLatin1String("1011")))
        return true;
    // resetFault is not in this list: its key 604000 is also written by the motion features and
    // would then count as a command.
    for (DriveFeature feature :
         {DriveFeature::saveControl, DriveFeature::saveMotor, DriveFeature::initializeControl,
          DriveFeature::saveEeprom, DriveFeature::reboot}) {
        if (writes(feature).contains(upper))
            return true;
    }
    return false;
}

// An empty list refuses nothing, so on brushless the writes alone decide about jog.
bool DriveCapabilities::supports(DriveFeature feature, int autoMode) const {
    for (const QString& key : reads(feature)) {
        if (!m_access.canRead(key))
            return false;
    }
    for (const QString& key : writes(feature, autoMode)) {
        if (!m_access.canWrite(key))
            return false;
    }
    return true;
}

void DriveCapabilities::require(DriveFeature feature, int autoMode) const {
    for (const QString& key : reads(feature))
        m_access.require(key);
    for (const QString& key : writes(feature, autoMode))
        m_access.require(key, true);
}

// Modes 1 to 3 need the same keys and mode 4 one more, so with the present lists mode 1 already
// settles the answer.
bool DriveCapabilities::anyAutorun() const {
    for (int mode = 1; mode <= 4; ++mode) {
        if (supports(DriveFeature::autorun, mode))
            return true;
    }
    return false;
}
