#pragma once

#include <atomic>
#include <functional>
#include <thread>

class BootloaderEmulator;

// Serves a bootloader emulator on one end of a real byte channel (the master
// side of a pseudo-terminal), on a thread of its own, so that the program's
// serial code runs unchanged on the other end.
//
// With a baud rate the channel behaves like a serial line of that speed:
// every byte takes 10 bit times, bytes queue behind each other, and an answer
// leaves only once the bytes it answers, and the answer itself, would have
// crossed the line. Without one, answers leave at once.
//
// The emulator belongs to the line's thread from start() to stop(); read its
// results only after stop().
class BootloaderLine {
public:
    // `hangUp` takes the line down when the emulator closes it; without one
    // the descriptor is closed.
    BootloaderLine(BootloaderEmulator& emulator, int fd, int baudRate = 0,
                   std::function<void()> hangUp = {});
    ~BootloaderLine();
    BootloaderLine(const BootloaderLine&) = delete;
    BootloaderLine& operator=(const BootloaderLine&) = delete;

    void start();
    // Serves what is already on the line, then ends the thread.
    void stop();
    // The emulator closed the line and it was taken down.
    bool closed() const { return m_closed; }

private:
    void _serve();

    BootloaderEmulator& m_emulator;
    int m_fd;
    int m_baudRate;
    std::function<void()> m_hangUp;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_closed{false};
    std::thread m_thread;
};
