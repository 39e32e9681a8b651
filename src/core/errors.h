#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <exception>

// The error kinds of the product. Each carries the message its raiser gave;
// errorText() turns any of them into the words the user sees.

class MolvaneError : public std::exception {
public:
    explicit MolvaneError(QString message);
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }
    // The text shown to the user and written to the log.
    virtual QString displayText() const = 0;

protected:
    void refreshWhat();

private:
    QString m_message;
    QByteArray m_what;
};

// A request that does not fit the object's current state ("Bad state: ...").
class StateError : public MolvaneError {
public:
    using MolvaneError::MolvaneError;
    QString displayText() const override;
};

// An operation the product or object cannot do ("Unsupported operation: ...").
class UnsupportedError : public MolvaneError {
public:
    using MolvaneError::MolvaneError;
    QString displayText() const override;
};

// Text that does not have the expected form ("FormatException: ...").
class FormatError : public MolvaneError {
public:
    using MolvaneError::MolvaneError;
    QString displayText() const override;
};

// A member of a data file that has the wrong kind of value, e.g. a number
// where text is required. Shown as its message alone.
class TypeError : public MolvaneError {
public:
    using MolvaneError::MolvaneError;
    QString displayText() const override;
};

// An argument that was rejected. Either named with its value
// ("Invalid argument (nodeId): 256") or a bare message
// ("Invalid argument(s): Node, index or sub-index is out of range").
class InvalidArgumentError : public MolvaneError {
public:
    InvalidArgumentError(QString name, QVariant value);
    explicit InvalidArgumentError(QString message);
    const QString& name() const { return m_name; }
    const QVariant& value() const { return m_value; }
    bool hasName() const { return !m_name.isEmpty(); }
    QString displayText() const override;

private:
    QString m_name;
    QVariant m_value;
};

// A value outside an inclusive range, named by what it was meant for.
class RangeError : public MolvaneError {
public:
    RangeError(QString name, qint64 minimum, qint64 maximum, qint64 value);
    const QString& name() const { return m_name; }
    qint64 minimum() const { return m_minimum; }
    qint64 maximum() const { return m_maximum; }
    qint64 value() const { return m_value; }
    QString displayText() const override;

private:
    QString m_name;
    qint64 m_minimum;
    qint64 m_maximum;
    qint64 m_value;
};

// Something that did not happen in time ("TimeoutException: ...").
class TimeoutError : public MolvaneError {
public:
    using MolvaneError::MolvaneError;
    QString displayText() const override;
};

// The drive refused a request with an abort code: it answered, it said no.
class DriveAbortError : public StateError {
public:
    using StateError::StateError;
};

// The drive does not answer on its line: a connection whose drive never
// answered, or a request refused because the drive has stopped answering.
// The message already says what to check, so it is shown as it stands. It
// names the port, baud rate and drive ID so that a window can say it again
// in its own language.
class NoResponseError : public TimeoutError {
public:
    enum class Kind { neverAnswered, stoppedAnswering };
    NoResponseError(Kind kind, QString port, int baudRate, int nodeId);
    Kind kind() const { return m_kind; }
    const QString& port() const { return m_port; }
    int baudRate() const { return m_baudRate; }
    int nodeId() const { return m_nodeId; }
    QString displayText() const override;

private:
    Kind m_kind;
    QString m_port;
    int m_baudRate;
    int m_nodeId;
};

// The serial port went away under a connection (an unplugged adapter, a far
// end that closed): the connection has ended, and nothing could tell the
// drive to stop. Names the port and the system's reason so that a window can
// say it again in its own language.
class PortLostError : public StateError {
public:
    PortLostError(QString port, QString reason);
    const QString& port() const { return m_port; }
    // Says all there is to say: shown as it stands.
    QString displayText() const override;
    const QString& reason() const { return m_reason; }

private:
    QString m_port;
    QString m_reason;
};

// The user stopped a firmware transfer; its text is shown as it stands.
class FirmwareCancelledError : public MolvaneError {
public:
    using MolvaneError::MolvaneError;
    QString displayText() const override;
};

// A value typed into a field that the field cannot take, in the words of the
// window's language; shown as its message alone.
class FieldError : public MolvaneError {
public:
    using MolvaneError::MolvaneError;
    QString displayText() const override;
};

// Work that a stop (or the end of its connection) overtook: it ends without
// sending anything more. The stop reports what happened; whoever ran the
// ended work stays quiet about it.
class StoppedError : public MolvaneError {
public:
    using MolvaneError::MolvaneError;
    QString displayText() const override;
};

// A failure reported by the serial port library, with its own code and text.
class SerialError : public MolvaneError {
public:
    SerialError(int code, QString message);
    int code() const { return m_code; }
    QString displayText() const override;

private:
    int m_code;
};

// A file that could not be read or written, with the system's reason.
class FileError : public MolvaneError {
public:
    using MolvaneError::MolvaneError;
    QString displayText() const override;
};

// The text the user sees for any error, ours or not.
QString errorText(const std::exception& error);
QString errorText(const std::exception_ptr& error);
