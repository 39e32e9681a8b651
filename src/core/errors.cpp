/*
 * Words each error's message when the error is built and its display text when it is shown. The
 * base class keeps the message both as text and as bytes for what(), while the virtual
 * displayText() either puts a prefix in front of it or returns it bare. errorText() leads back
 * from a caught exception to words: it takes displayText() from a MolvaneError and what() from any
 * other standard exception.
 */
#include "core/errors.h"

MolvaneError::MolvaneError(QString message) : m_message(std::move(message)) {
    refreshWhat();
}

// what() hands out a pointer into m_what, so the bytes must live in the error itself and not in a
// temporary. They hold the bare message in UTF-8, without the prefix that displayText() may add.
void MolvaneError::refreshWhat() {
    m_what = m_message.toUtf8();
}

// DriveAbortError has no override of its own and so shows this prefix too; PortLostError overrides
// it to show its message bare.
QString StateError::displayText() const {
    return QStringLiteral("Bad state: ") + message();
}

QString UnsupportedError::displayText() const {
    return QStringLiteral("Unsupported operation: ") + message();
}

QString FormatError::displayText() const {
    return QStringLiteral("FormatException: ") + message();
}

QString TypeError::displayText() const {
    return message();
}

namespace {
QString describeValue(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QStringLiteral("null");
    // The quotes keep the text "256" apart from the number 256, and make an empty string visible
    // as "".
    if (value.typeId() == QMetaType::QString)
        return QLatin1Char('"') + value.toString() + QLatin1Char('"');
    return value.toString();
}
} // namespace

// The base is built before the members, so the message is formed while name and value are still
// whole; only then are they moved. One arg() call with both texts keeps a "%1" inside either of
// them from being taken for a placeholder.
InvalidArgumentError::InvalidArgumentError(QString name, QVariant value)
    : MolvaneError(QStringLiteral("Invalid argument (%1): %2").arg(name, describeValue(value))),
      m_name(std::move(name)), m_value(std::move(value)) {}

InvalidArgumentError::InvalidArgumentError(QString message) : MolvaneError(std::move(message)) {}

QString InvalidArgumentError::displayText() const {
    // A named error's message already begins with "Invalid argument (name)", so a prefix would say
    // it twice.
    if (hasName())
        return message();
    return QStringLiteral("Invalid argument(s): ") + message();
}

// The message holds only the numbers; displayText() adds the name. For nodeId with 1, 127 and 200
// the user sees "RangeError (nodeId): Invalid value: Not in inclusive range 1..127: 200".
RangeError::RangeError(QString name, qint64 minimum, qint64 maximum, qint64 value)
    : MolvaneError(
          QStringLiteral("Not in inclusive range %1..%2: %3").arg(minimum).arg(maximum).arg(value)),
      m_name(std::move(name)), m_minimum(minimum), m_maximum(maximum), m_value(value) {}

QString RangeError::displayText() const {
    return QStringLiteral("RangeError (%1): Invalid value: %2").arg(m_name, message());
}

QString TimeoutError::displayText() const {
    return QStringLiteral("TimeoutException: ") + message();
}

namespace {
QString noResponseText(NoResponseError::Kind kind, const QString& port, int baudRate, int nodeId) {
    if (kind == NoResponseError::Kind::neverAnswered)
        return QStringLiteral("No answer from the drive on %1 at %2 baud, ID %3. Check that the "
                              "port, the baud rate and the drive ID match the drive, and that "
                              "the cable is connected and the drive is powered.")
            .arg(port)
            .arg(baudRate)
            .arg(nodeId);
    return QStringLiteral("No response from the drive on %1 (%2 baud, ID %3): it has stopped "
                          "answering. Check the cable and the drive's power; the connection "
                          "recovers by itself when the drive answers again.")
        .arg(port)
        .arg(baudRate)
        .arg(nodeId);
}
} // namespace

NoResponseError::NoResponseError(Kind kind, QString port, int baudRate, int nodeId)
    : TimeoutError(noResponseText(kind, port, baudRate, nodeId)), m_kind(kind),
      m_port(std::move(port)), m_baudRate(baudRate), m_nodeId(nodeId) {}

QString NoResponseError::displayText() const {
    return message();
}

QString FirmwareCancelledError::displayText() const {
    return message();
}

QString FieldError::displayText() const {
    return message();
}

QString StoppedError::displayText() const {
    return message();
}

QString FileError::displayText() const {
    return message();
}

// As the base comes first, the message reads port and reason before the member initialisers move
// them away.
PortLostError::PortLostError(QString port, QString reason)
    : StateError(QStringLiteral("Serial port %1 was lost (%2). The drive could not be told to "
                                "stop: check it before going on.")
                     .arg(port, reason)),
      m_port(std::move(port)), m_reason(std::move(reason)) {}

QString PortLostError::displayText() const {
    return message();
}

SerialError::SerialError(int code, QString message)
    : MolvaneError(std::move(message)), m_code(code) {}

QString SerialError::displayText() const {
    return message();
}

QString errorText(const std::exception& error) {
    if (auto ours = dynamic_cast<const MolvaneError*>(&error))
        return ours->displayText();
    // Bytes of a foreign exception are read in the system's local encoding. Our own are UTF-8 and
    // must not come this way, which the branch above ensures.
    return QString::fromLocal8Bit(error.what());
}

QString errorText(const std::exception_ptr& error) {
    if (!error)
        return QString();
    // An exception_ptr gives no direct access to its object, so it is thrown again and caught
    // here. Catching by reference keeps the real type, which the other overload needs for its
    // dynamic_cast.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
