#include "link/serial_transport.h"

#include "core/errors.h"

#include <QMetaObject>

#include <libserialport.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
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

#if !defined(_WIN32)
SerialError systemError(int code) {
    return SerialError(code, QString::fromLocal8Bit(std::strerror(code)));
}
#endif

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

// What the reader thread waits on between reads: until the port may have
// input, close() asks it to stop, or the wait's limit passes.
#if defined(_WIN32)

// The library's event set: receive-ready or error on the port. Nothing can
// end such a wait from outside, so the reader waits in short slices and sees
// the stop request after one slice at most.
struct ZarnSerialTransport::Reader {
    static constexpr unsigned waitSliceMs = 50;
    static_assert(waitSliceMs <= unsigned(readerWaitMs));

    std::thread thread;
    std::atomic<bool> stopping{false};
    sp_event_set* events = nullptr;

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

    void wake() {}

    std::chrono::steady_clock::time_point waitStarted;
};

#else

// poll() on the port and on a pipe that close() writes to, so that stopping
// ends the wait at once instead of after up to 500 ms.
struct ZarnSerialTransport::Reader {
    std::thread thread;
    std::atomic<bool> stopping{false};
    int portFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;

    ~Reader() {
        if (wakeRead >= 0)
            ::close(wakeRead);
        if (wakeWrite >= 0)
            ::close(wakeWrite);
    }

    std::optional<SerialError> prepare(sp_port* port) {
        sp_get_port_handle(port, &portFd);
        int wake[2];
        if (::pipe2(wake, O_CLOEXEC) != 0)
            return systemError(errno);
        wakeRead = wake[0];
        wakeWrite = wake[1];
        return std::nullopt;
    }

    std::optional<SerialError> wait() {
        pollfd waits[2] = {{portFd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        if (::poll(waits, 2, readerWaitMs) < 0 && errno != EINTR)
            return systemError(errno);
        return std::nullopt;
    }

    // poll() has already waited for the port or for close().
    void nothingToRead() const {}

    void wake() {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(wakeWrite, &byte, 1);
    }
};

#endif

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
}

void ZarnSerialTransport::cancelListening() {
    stopReader();
}

void ZarnSerialTransport::stopReader() {
    if (!m_reader)
        return;
    ++m_session;
    m_reader->stopping.store(true);
    m_reader->wake();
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
