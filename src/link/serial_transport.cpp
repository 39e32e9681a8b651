#include "link/serial_transport.h"

#include "core/errors.h"

#include <QMetaObject>

#include <libserialport.h>

#include <cerrno>
#include <cstdint>

#if defined(_WIN32)
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#else
#include <QPointer>
#include <QSocketNotifier>

#include <poll.h>
#endif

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
#if defined(_WIN32)
    // There the library hands out a HANDLE, and a closed port holds
    // INVALID_HANDLE_VALUE, which is (HANDLE)-1.
    void* handle = nullptr;
    return port && sp_get_port_handle(port, &handle) == SP_OK && handle &&
           handle != reinterpret_cast<void*>(std::intptr_t(-1));
#else
    int fd = -1;
    return port && sp_get_port_handle(port, &fd) == SP_OK && fd >= 0;
#endif
}

} // namespace

#if defined(_WIN32)

// A thread that waits on the library's event set (receive-ready or error on
// the port) and reads. Nothing can end such a wait from outside, so it waits
// in short slices and sees the stop request after one slice at most.
struct ZarnSerialTransport::Reader {
    static constexpr unsigned waitSliceMs = 50;

    std::thread thread;
    std::atomic<bool> stopping{false};
    sp_event_set* events = nullptr;
    std::chrono::steady_clock::time_point waitStarted;

    ~Reader() {
        if (events)
            sp_free_event_set(events);
    }

    std::optional<SerialError> prepare(sp_port* port) {
        int result = sp_new_event_set(&events);
        if (result == SP_OK)
            result = sp_add_port_events(events, port, sp_event(SP_EVENT_RX_READY | SP_EVENT_ERROR));
        if (result != SP_OK)
            return libraryError(result);
        return std::nullopt;
    }

    std::optional<SerialError> wait() {
        waitStarted = std::chrono::steady_clock::now();
        const int result = sp_wait(events, waitSliceMs);
        if (result != SP_OK)
            return libraryError(result);
        return std::nullopt;
    }

    // The library's wait event stays set after an event that left nothing to
    // read (an error on an idle line, say) until the next read, and every
    // wait then returns at once. Waiting out the rest of the slice keeps the
    // reader from spinning meanwhile.
    void nothingToRead() const {
        std::this_thread::sleep_until(waitStarted + std::chrono::milliseconds(waitSliceMs));
    }
};

#else

// A notifier on the port's descriptor. Whoever handles a block may stop
// listening from inside that very activation, so the notifier is switched off
// at once but deleted only once control is back in the event loop.
struct ZarnSerialTransport::Reader {
    QPointer<QSocketNotifier> notifier;

    ~Reader() {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
};

#endif

ZarnSerialTransport::ZarnSerialTransport(QObject* parent) : SerialLink(parent) {
    // The library's default debug handler looks LIBSERIALPORT_DEBUG up in the
    // environment on every message, several times for every read and write,
    // only to print nothing. Without the variable there is nothing to print.
    static const bool quiet = [] {
        if (!qEnvironmentVariableIsSet("LIBSERIALPORT_DEBUG"))
            sp_set_debug_handler(nullptr);
        return true;
    }();
    Q_UNUSED(quiet);
}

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

#if defined(_WIN32)
    auto reader = std::make_unique<Reader>();
    if (const std::optional<SerialError> failure = reader->prepare(m_port)) {
        QMetaObject::invokeMethod(
            this,
            [this, code = failure->code(), message = failure->message()] {
                emit incomingFailed(code, message);
            },
            Qt::QueuedConnection);
        return;
    }

    const quint64 session = ++m_session;
    sp_port* port = m_port;
    Reader* state = reader.get();
    reader->thread = std::thread([this, port, state, session] {
        // Runs on the reader thread: only waits, reads and posts to the
        // event thread.
        const auto postFailure = [this, session](int code, const QString& message) {
            QMetaObject::invokeMethod(
                this, [this, session, code, message] { deliverFailure(session, code, message); },
                Qt::QueuedConnection);
        };
        while (!state->stopping.load()) {
            const std::optional<SerialError> failure = state->wait();
            if (state->stopping.load())
                break;
            if (failure) {
                postFailure(failure->code(), failure->message());
                break;
            }
            const int waiting = sp_input_waiting(port);
            if (waiting < 0) {
                // A line that went away (unplugged adapter, hung-up tty) ends here.
                const SerialError error = libraryError(waiting);
                postFailure(error.code(), error.message());
                break;
            }
            if (waiting == 0) {
                state->nothingToRead();
                continue;
            }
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
#else
    int fd = -1;
    if (sp_get_port_handle(m_port, &fd) != SP_OK || fd < 0) {
        // Only a port closed behind the transport's back has no descriptor.
        QMetaObject::invokeMethod(
            this,
            [this] { emit incomingFailed(SP_ERR_ARG, QStringLiteral("Serial port is closed")); },
            Qt::QueuedConnection);
        return;
    }
    // The notifier fires on the next pass of the event loop for bytes that
    // are already waiting, so they come in the first block.
    m_reader = std::make_unique<Reader>();
    m_reader->notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_reader->notifier, &QSocketNotifier::activated, this, &ZarnSerialTransport::readInput);
#endif
}

void ZarnSerialTransport::cancelListening() {
    stopReader();
}

#if defined(_WIN32)

void ZarnSerialTransport::stopReader() {
    if (!m_reader)
        return;
    ++m_session;
    m_reader->stopping.store(true);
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

#else

void ZarnSerialTransport::stopReader() {
    m_reader.reset();
}

void ZarnSerialTransport::readInput() {
    // Whatever the port holds, in as few reads as it takes: a handler of the
    // block may stop listening or close the port, so nothing reads after it
    // has run.
    QByteArray block;
    char buffer[4096];
    for (;;) {
        errno = 0;
        const int read = sp_nonblocking_read(m_port, buffer, sizeof buffer);
        if (read < 0) {
            const SerialError error = libraryError(read);
            failInput(error.code(), error.message());
            return;
        }
        block.append(buffer, read);
        if (read < int(sizeof buffer))
            break;
    }
    if (!block.isEmpty()) {
        emit incoming(block);
        return;
    }

    // Readable, yet nothing came: that is how a line that went away looks
    // (an unplugged adapter, a far end that closed). Such a tty reads as empty
    // and refuses to count its input, which ends the stream with the
    // system's reason.
    errno = 0;
    const int waiting = sp_input_waiting(m_port);
    if (waiting < 0) {
        const SerialError error = libraryError(waiting);
        failInput(error.code(), error.message());
        return;
    }
    if (waiting > 0)
        return; // came in just now: the notifier fires again
    // The notifier goes on firing for as long as the descriptor reports a
    // hang-up or an error; a line in that state ends the stream too, instead
    // of keeping the event thread busy.
    pollfd probe{int(m_reader->notifier->socket()), POLLIN, 0};
    if (::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLERR | POLLNVAL)))
        failInput(EIO, QStringLiteral("Serial line hung up"));
}

void ZarnSerialTransport::failInput(int code, const QString& message) {
    // The stream ends here. The switched-off reader stays until the listener
    // lets go with cancelListening() or close(); until then listen() changes
    // nothing, as on Windows, where the ended thread stays until then.
    m_reader->notifier->setEnabled(false);
    emit incomingFailed(code, message);
}

#endif

void ZarnSerialTransport::write(const QByteArray& bytes) {
    if (!handleIsOpen(m_port))
        throw StateError(QStringLiteral("Serial port is closed"));
    errno = 0;
#if defined(_WIN32)
    const int written =
        sp_blocking_write(m_port, bytes.constData(), size_t(bytes.size()), writeTimeoutMs);
#else
    // A frame nearly always fits the port's output buffer at once. The
    // library's blocking write first waits for room even then, one system
    // call more for every request; it only gets what did not fit.
    int written = sp_nonblocking_write(m_port, bytes.constData(), size_t(bytes.size()));
    if (written >= 0 && written < bytes.size()) {
        const int rest = sp_blocking_write(m_port, bytes.constData() + written,
                                           size_t(bytes.size() - written), writeTimeoutMs);
        written = rest < 0 ? rest : written + rest;
    }
#endif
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
