#pragma once

#include <QString>

// The profile and maker objects that motion and stopping write, and the
// controlwords they use. One place, so that a stop clears exactly what the
// motion sequences set.
namespace driveobject {
inline const QString controlword = QStringLiteral("604000");
inline const QString statusword = QStringLiteral("604100");
inline const QString modes = QStringLiteral("606000");
inline const QString acceleration = QStringLiteral("608300");
inline const QString deceleration = QStringLiteral("608400");
inline const QString profileVelocity = QStringLiteral("608100");
inline const QString targetVelocity = QStringLiteral("60FF00");
inline const QString targetPosition = QStringLiteral("607A00");
inline const QString quickStopOption = QStringLiteral("605A00");
inline const QString quickStopDeceleration = QStringLiteral("608500");
inline const QString actualVelocity = QStringLiteral("606C00");
inline const QString autoPositive = QStringLiteral("231001");
inline const QString autoNegative = QStringLiteral("231002");
inline const QString autoMode = QStringLiteral("231003");
inline const QString autoHalt = QStringLiteral("231004");
} // namespace driveobject

namespace controlword {
// Shutdown with a fault-reset edge: the product's disable. A drive in quick
// stop active does not leave it on this word.
constexpr qint64 disable = 0x0086;
// The quick-stop command, and disable voltage: the way out of quick stop
// active that every drive obeys, and the last resort of every stop.
constexpr qint64 quickStop = 0x0002;
constexpr qint64 disableVoltage = 0x0000;
} // namespace controlword
