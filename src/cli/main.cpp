// molvane-cli: the drive from a terminal and from scripts.
#include "cli/cli_runner.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <QTimer>

#include <unistd.h>

namespace {

QCoro::Task<void> runAndExit(CliRunner& runner) {
    const int status = co_await runner.run();
    QCoreApplication::exit(status);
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
    // Started from the event loop, so that exit() always finds it running.
    QTimer::singleShot(0, &app, [&runner] { runAndExit(runner); });
    return app.exec();
}
