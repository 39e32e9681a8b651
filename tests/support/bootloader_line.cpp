/*
 * Carries bytes between a file descriptor and the emulator on one thread, which polls, reads, lets
 * the emulator answer and writes the answer back. Timing is computed rather than measured:
 * lineFree tracks when the received bytes would have crossed the wire. An ordinary answer is slept
 * for and sent on the spot, while one that needs a quiet line is held and released by a later turn
 * of the loop.
 */
#include "support/bootloader_line.h"

#include "support/bootloader_emulator.h"

#include <QByteArray>

#include <cerrno>
#include <chrono>

#include <poll.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

BootloaderLine::BootloaderLine(BootloaderEmulator& emulator, int fd, int baudRate,
                               std::function<void()> hangUp)
    : m_emulator(emulator), m_fd(fd), m_baudRate(baudRate), m_hangUp(std::move(hangUp)) {}

BootloaderLine::~BootloaderLine() {
    stop();
}

// Can follow a stop(), but not a running thread: assigning to a joinable std::thread terminates
// the program.
void BootloaderLine::start() {
    m_stop = false;
    m_thread = std::thread([this] { _serve(); });
}

void BootloaderLine::stop() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void BootloaderLine::_serve() {
    // At 9600 baud a byte takes 10 / 9600 s, about 1.04 ms.
    const auto byteTime = m_baudRate > 0 ? std::chrono::duration<double>(10.0 / m_baudRate)
                                         : std::chrono::duration<double>(0);
    auto wireTime = [&](qsizetype bytes) {
        return std::chrono::duration_cast<Clock::duration>(byteTime * double(bytes));
    };
    // When the last byte sent towards the emulator has fully arrived.
    Clock::time_point lineFree = Clock::now();
    // An answer held until the line has been quiet for `quiet`.
    QByteArray held;
    Clock::duration quiet{};
    Clock::time_point release;
    auto send = [this](const QByteArray& answer) {
        qsizetype written = 0;
        while (written < answer.size()) {
            // write() may take only part of the answer, so the loop goes on from where it stopped.
            // A failure other than EINTR drops the rest.
            const ssize_t n = ::write(m_fd, answer.constData() + written, answer.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            written += n;
        }
    };
    char buffer[4096];
    while (!m_closed) {
        int wait = 20;
        if (!held.isEmpty()) {
            // Rounded up, so that 0.4 ms left counts as 1 and the answer does not leave early.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(release - Clock::now()).count();
            if (left <= 0) {
                send(std::exchange(held, {}));
                continue;
            }
            wait = int(std::min<qint64>(wait, left));
        }
        pollfd watch{m_fd, POLLIN, 0};
        const int ready = ::poll(&watch, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        // Comes before the m_stop test, so that a timeout during stop() does not discard a held
        // answer.
        if (ready == 0 && !held.isEmpty())
            continue;
        // A stop ends the loop only once the line is quiet: whatever the
        // program wrote before the test stopped us (the end header, the
        // restart command) is still in the pty and must reach the emulator.
        if (ready == 0 && m_stop)
            break;
        if (ready <= 0 || !(watch.revents & POLLIN)) {
            if (m_stop)
                break;
            continue;
        }
        const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
        if (count <= 0)
            continue;
        // Bytes arriving while the line is still busy queue behind the earlier ones; on an idle
        // line they start now.
        lineFree = std::max(lineFree, Clock::now()) + wireTime(count);
        const QByteArray answer = m_emulator.receive(QByteArrayView(buffer, count));
        const std::chrono::milliseconds quietWait = m_emulator.takeQuietWait();
        if (quietWait.count() > 0) {
            held += answer;
            quiet = quietWait;
        }
        if (!held.isEmpty()) {
            // Whatever arrived starts the quiet time again.
            release = lineFree + quiet;
            // A later answer joins the held one instead of overtaking it.
            if (quietWait.count() == 0)
                held += answer;
        } else if (!answer.isEmpty()) {
            std::this_thread::sleep_until(lineFree + wireTime(answer.size()) +
                                          m_emulator.takeAnswerDelay());
            send(answer);
        }
        // Checked after sending, so an answer to earlier bytes of the same read still leaves. An
        // answer held for a quiet line is dropped.
        if (m_emulator.lineClosed()) {
            if (m_hangUp)
                m_hangUp();
            else
                ::close(m_fd);
            m_fd = -1;
            m_closed = true;
        }
    }
}
