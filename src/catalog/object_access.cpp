/*
 * Turns an object key into a catalog entry that may be used over the drive link, or into an
 * exception that says why not. require() tests existence, then access, then data type, and
 * requireWrite() adds the value checks on top. canRead() and canWrite() make the same object tests
 * but answer with a bool.
 */
#include "catalog/object_access.h"

#include "core/errors.h"

ObjectAccess::ObjectAccess(Lookup lookup, ProductName productName, WriteCheck writeCheck)
    : m_lookup(std::move(lookup)), m_productName(std::move(productName)),
      m_writeCheck(std::move(writeCheck)) {}

DriveParameter ObjectAccess::require(const QString& key, bool write) const {
    const std::optional<DriveParameter> found = m_lookup(key);
    // No entry exists here, so the message can only show the caller's key, upper-cased to look
    // like key().
    if (!found)
        throw StateError(m_productName() + QStringLiteral(": unsupported object ") + key.toUpper());
    const DriveParameter& parameter = *found;
    if (write ? !parameter.writable() : !parameter.readable())
        throw StateError(QStringLiteral("%1: %2 is not %3")
                             .arg(m_productName(), parameter.key(),
                                  write ? QStringLiteral("writable") : QStringLiteral("readable")));
    if (!parameter.uartNumeric())
        throw UnsupportedError(
            parameter.key() +
            QStringLiteral(": only numeric 8/16/32-bit UART objects are supported"));
    return parameter;
}

DriveParameter ObjectAccess::requireWrite(const QString& key, qint64 value) const {
    DriveParameter parameter = require(key, true);
    if (value < parameter.minimum() || value > parameter.maximum())
        throw RangeError(parameter.name(), parameter.minimum(), parameter.maximum(), value);
    // Runs after the range test, so it only sees values within the object's limits. An empty
    // function means no further rule; calling it would throw std::bad_function_call.
    if (m_writeCheck)
        m_writeCheck(parameter, value);
    return parameter;
}

bool ObjectAccess::canRead(const QString& key) const {
    const std::optional<DriveParameter> found = m_lookup(key);
    return found && found->readable() && found->uartNumeric();
}

bool ObjectAccess::canWrite(const QString& key) const {
    const std::optional<DriveParameter> found = m_lookup(key);
    return found && found->writable() && found->uartNumeric();
}
