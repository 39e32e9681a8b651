#include "link/serial_transport.h"

#include "core/errors.h"

#include <QMetaObject>

#include <libserialport.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

// The system's text for the library's last failure; empty when it has none.
QString lastErrorMessage() {
    if (sp_last_error_code() == 0)
        return QString();
    char* text = sp_last_error_message();
    const QString message = text ? QString::fromUtf8(text) : QString();
    sp_free_error_message(text);
    return message;
}

// The error for a negative library result, with the library's code and text.
SerialError libraryError(int result) {
    if (result == SP_ERR_FAIL)
        return SerialError(sp_last_error_code(), lastErrorMessage());
    QString message = lastErrorMessage();
    if (message.isEmpty()) {
        switch (result) {
        case SP_ERR_ARG:
            message = QStringLiteral("Invalid argument");
            break;
        case SP_ERR_MEM:
            message = QStringLiteral("Memory allocation failed");
            break;
        case SP_ERR_SUPP:
            message = QStringLiteral("Operation not supported");
            break;
        default:
            message = QStringLiteral("Serial port error %1").arg(result);
        }
    }
    return SerialError(result, message);
}

bool handleIsOpen(const sp_port* port) {
    int fd = -1;
    return port && sp_get_port_handle(port, &fd) == SP_OK && fd >= 0;
}

} // namespace

struct ZarnSerialTransport::Reader {
    std::thread thread;
    // Written once by close() so that the reader's wait ends at once instead
    // of running out its 500 ms.
    int wakeRead = -1;
    int wakeWrite = -1;
    std::atomic<bool> stopping{false};

    ~Reader() {
        if (wakeRead >= 0)
            ::close(wakeRead);
        if (wakeWrite >= 0)
            ::close(wakeWrite);
    }
};

ZarnSerialTransport::ZarnSerialTransport(QObject* parent) : SerialLink(parent) {}

ZarnSerialTransport::~ZarnSerialTransport() {
    close();
}

QStringList ZarnSerialTransport::availablePorts() {
    QStringList names;
    sp_port** ports = nullptr;
    if (sp_list_ports(&ports) != SP_OK)
        return names;
    for (sp_port** entry = ports; *entry; ++entry) {
        const char* name = sp_get_port_name(*entry);
        if (name && *name)
            names.append(QString::fromUtf8(name));
    }
    sp_free_port_list(ports);
    return names;
}

void ZarnSerialTransport::open(const QString& portName, int baudRate) {
    close();

    sp_port* port = nullptr;
    const QByteArray name = portName.toUtf8();
    errno = 0;
    const int found = sp_get_port_by_name(name.constData(), &port);
    if (found != SP_OK)
        throw libraryError(found);

    errno = 0;
    if (sp_open(port, SP_MODE_READ_WRITE) != SP_OK) {
        QString message = lastErrorMessage();
        if (message.isEmpty())
            message = QStringLiteral("Could not open ") + portName;
        sp_free_port(port);
        throw StateError(message);
    }

    sp_port_config* config = nullptr;
    int result = sp_new_config(&config);
    if (result == SP_OK) {
        const int steps[] = {
            sp_set_config_baudrate(config, baudRate),
            sp_set_config_bits(config, 8),
            sp_set_config_stopbits(config, 1),
            sp_set_config_parity(config, SP_PARITY_NONE),
            sp_set_config_flowcontrol(config, SP_FLOWCONTROL_NONE),
            sp_set_config(port, config),
        };
        for (int step : steps) {
            if (step < 0) {
                result = step;
                break;
            }
        }
    }
    if (result < 0) {
        // Taken before the clean-up calls can overwrite the system's reason.
        const SerialError error = libraryError(result);
        if (config)
            sp_free_config(config);
        sp_close(port);
        sp_free_port(port);
        throw error;
    }
    sp_free_config(config);
    m_port = port;
}

bool ZarnSerialTransport::isOpen() const {
    return handleIsOpen(m_port);
}

void ZarnSerialTransport::listen() {
    if (!m_port) {
        QMetaObject::invokeMethod(this, &SerialLink::incomingDone, Qt::QueuedConnection);
        return;
    }
    if (m_reader)
        return;

    int fd = -1;
    sp_get_port_handle(m_port, &fd);
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        const int code = errno;
        QMetaObject::invokeMethod(
            this,
            [this, code] { emit incomingFailed(code, QString::fromLocal8Bit(strerror(code))); },
            Qt::QueuedConnection);
        return;
    }

    auto reader = std::make_unique<Reader>();
    reader->wakeRead = wake[0];
    reader->wakeWrite = wake[1];
    const quint64 session = ++m_session;
    sp_port* port = m_port;
    Reader* state = reader.get();
    reader->thread = std::thread([this, port, fd, state, session] {
        // Runs on the reader thread: only waits, reads and posts to the
        // event thread.
        const auto postFailure = [this, session](int code, const QString& message) {
            QMetaObject::invokeMethod(
                this, [this, session, code, message] { deliverFailure(session, code, message); },
                Qt::QueuedConnection);
        };
        pollfd waits[2] = {{fd, POLLIN, 0}, {state->wakeRead, POLLIN, 0}};
        while (!state->stopping.load()) {
            const int ready = ::poll(waits, 2, readerWaitMs);
            if (state->stopping.load())
                break;
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                postFailure(errno, QString::fromLocal8Bit(std::strerror(errno)));
                break;
            }
            const int waiting = sp_input_waiting(port);
            if (waiting < 0) {
                // A line that went away (unplugged adapter, hung-up tty) ends here.
                const SerialError error = libraryError(waiting);
                postFailure(error.code(), error.message());
                break;
            }
            if (waiting == 0)
                continue;
            QByteArray block(waiting, '\0');
            const int read = sp_nonblocking_read(port, block.data(), size_t(waiting));
            if (read < 0) {
                const SerialError error = libraryError(read);
                postFailure(error.code(), error.message());
                break;
            }
            block.truncate(read);
            if (!block.isEmpty())
                QMetaObject::invokeMethod(
                    this, [this, session, block] { deliver(session, block); },
                    Qt::QueuedConnection);
        }
    });
    m_reader = std::move(reader);
}

void ZarnSerialTransport::cancelListening() {
    stopReader();
}

void ZarnSerialTransport::stopReader() {
    if (!m_reader)
        return;
    ++m_session;
    m_reader->stopping.store(true);
    const char wake = 1;
    [[maybe_unused]] const auto written = ::write(m_reader->wakeWrite, &wake, 1);
    if (m_reader->thread.joinable())
        m_reader->thread.join();
    m_reader.reset();
}

void ZarnSerialTransport::deliver(quint64 session, const QByteArray& block) {
    if (session == m_session)
        emit incoming(block);
}

void ZarnSerialTransport::deliverFailure(quint64 session, int code, const QString& message) {
    if (session == m_session)
        emit incomingFailed(code, message);
}

void ZarnSerialTransport::write(const QByteArray& bytes) {
    if (!handleIsOpen(m_port))
        throw StateError(QStringLiteral("Serial port is closed"));
    errno = 0;
    const int written =
        sp_blocking_write(m_port, bytes.constData(), size_t(bytes.size()), writeTimeoutMs);
    if (written < 0)
        throw libraryError(written);
    if (written < bytes.size())
        throw StateError(QStringLiteral("Incomplete serial write"));
}

void ZarnSerialTransport::close() {
    const bool wasListening = m_reader != nullptr;
    stopReader();
    sp_port* port = m_port;
    m_port = nullptr;
    if (port) {
        if (handleIsOpen(port))
            sp_close(port);
        sp_free_port(port);
    }
    if (wasListening)
        emit incomingDone();
}
