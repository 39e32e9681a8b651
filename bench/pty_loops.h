// Two loops the link benchmarks measure the client against, both over the
// pseudo-terminal's far end that a PtyDrivePeer answers: a bare write()/read()
// loop and the smallest reader-thread design.
#pragma once

#include "link/uart_protocol.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace benchloops {

// Seconds for n bare exchanges: write a request, read until the 10-byte
// answer is complete.
inline double bareLoop(int fd, int index, int n) {
    // The library leaves the line with VMIN 0 (it reads without blocking);
    // the bare loop wants read() to block until bytes come.
    termios settings{};
    ::tcgetattr(fd, &settings);
    ::cfmakeraw(&settings);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &settings);
    const QByteArray request = ZarnUartCodec::read(index, 1, 0);
    char answer[ZarnUartCodec::frameSize];
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < n; ++i) {
        if (::write(fd, request.constData(), size_t(request.size())) != request.size()) {
            std::perror("write");
            std::exit(1);
        }
        for (int got = 0; got < ZarnUartCodec::frameSize;) {
            const ssize_t r = ::read(fd, answer + got, size_t(ZarnUartCodec::frameSize - got));
            if (r <= 0) {
                std::perror("read");
                std::exit(1);
            }
            got += int(r);
        }
    }
    return double(clock.nsecsElapsed()) / 1e9;
}

// Seconds for n exchanges through the smallest design that keeps the
// program's shape: a reader thread waits on the pty and hands each block to
// the event thread as a queued call, where the next request is written. No
// libserialport, no client. It shows what the reader-thread hand-off itself
// costs on this machine.
inline double handOffLoop(int fd, int index, int n) {
    const QByteArray request = ZarnUartCodec::read(index, 1, 0);
    QEventLoop loop;
    QObject target;
    std::atomic<bool> stopping{false};
    int done = 0;
    int pending = 0;
    std::thread reader([&] {
        pollfd wait{fd, POLLIN, 0};
        char buffer[256];
        while (!stopping.load()) {
            if (::poll(&wait, 1, 500) <= 0) // long enough to cost nothing while idle
                continue;
            const ssize_t r = ::read(fd, buffer, sizeof buffer);
            if (r <= 0)
                continue;
            QMetaObject::invokeMethod(
                &target,
                [&, bytes = int(r)] {
                    if (done >= n)
                        return;
                    pending += bytes;
                    while (pending >= ZarnUartCodec::frameSize) {
                        pending -= ZarnUartCodec::frameSize;
                        if (++done == n) {
                            loop.quit();
                            return;
                        }
                        [[maybe_unused]] const auto w =
                            ::write(fd, request.constData(), size_t(request.size()));
                    }
                },
                Qt::QueuedConnection);
        }
    });
    QElapsedTimer clock;
    clock.start();
    [[maybe_unused]] const auto w = ::write(fd, request.constData(), size_t(request.size()));
    loop.exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    stopping.store(true);
    reader.join();
    return seconds;
}

} // namespace benchloops
