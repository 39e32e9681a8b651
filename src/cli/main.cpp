// molvane-cli: the drive from a terminal and from scripts.
#include "cli/cli_runner.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <memory>

#include <fcntl.h>
#include <signal.h>

#include <unistd.h>

namespace {

// The first stop signal received, 0 while none came.
int stopSignal = 0;

QCoro::Task<void> runAndExit(CliRunner& runner) {
    const int status = co_await runner.run();
    // Whoever sends SIGTERM (a supervisor, `timeout`, a service manager)
    // reads the status as "ended because terminated", whatever the command
    // managed to finish before it stopped; Ctrl-C is the user's own stop,
    // which a watch or a transfer honours cleanly and anything else aborts.
    if (runner.aborted() || stopSignal == SIGTERM)
        QCoreApplication::exit(128 + stopSignal);
    else
        QCoreApplication::exit(status);
}

// Ctrl-C and terminating signals reach the event loop through a pipe: a
// signal handler may do little more than write a byte, here the signal's number.
int signalPipe[2] = {-1, -1};

void onSignal(int number) {
    const char byte = char(number);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

void catchStopSignals() {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    // Unbuffered devices: every line reaches a pipe as soon as it is ended,
    // which is what a script reading `watch` needs.
    QFile outFile;
    QFile errFile;
    outFile.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    errFile.open(STDERR_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    QTextStream out(&outFile);
    QTextStream err(&errFile);

    CliRunner runner(QCoreApplication::arguments().mid(1), QCoreApplication::applicationDirPath(),
                     out, err, isatty(STDERR_FILENO) == 1);
    // The first signal asks the running command to stop cleanly (a watch
    // ends, a firmware transfer is cancelled) or, when it has no clean stop,
    // aborts it (exit status 128 + the signal); a second one ends the program
    // at once.
    catchStopSignals();
    int signalsSeen = 0;
    std::unique_ptr<QSocketNotifier> stopSignals;
    if (signalPipe[0] >= 0) {
        stopSignals = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(stopSignals.get(), &QSocketNotifier::activated, &app, [&] {
            char bytes[16];
            ssize_t count = 0;
            while ((count = ::read(signalPipe[0], bytes, sizeof bytes)) > 0) {
                for (ssize_t i = 0; i < count; ++i) {
                    const int number = bytes[i];
                    if (stopSignal == 0)
                        stopSignal = number;
                    // The first signal stops or aborts the command, which then
                    // winds down with nothing left running; only a second one
                    // (a drive that keeps the program waiting) ends it at once.
                    if (++signalsSeen > 1) {
                        QCoreApplication::exit(128 + number);
                        return;
                    }
                    if (!runner.stop())
                        runner.abort();
                }
            }
        });
    }

    // Started from the event loop, so that exit() always finds it running.
    QTimer::singleShot(0, &app, [&runner] { runAndExit(runner); });
    return app.exec();
}
