// What the window costs while a capture runs: the real window over the
// shipped data files, connected to the simulator, the waveform monitor
// shown and a capture of its four channels running (a long one, so that it
// does not end while measured). The process's own CPU time (every thread)
// over some seconds of wall time, while the event loop runs as it would for
// a user watching the plot, as a share of one core. The capture follows
// the simulator's 50 ms tick and the monitor redraws at its 50 ms refresh,
// so this is what an engineer's machine spends on just watching.
// Target: under 5 %.
//
//   make bench && QT_QPA_PLATFORM=offscreen ./build/bench/bench_window_cpu [seconds]
//
// The data files come from the folder MOLVANE_SOURCE_DIR names, else from
// the source tree the bench was built from.

#include "app/frame/main_window.h"
#include "app/frame/molvane_app.h"
#include "workbench/monitor_session.h"
#include "workbench/workbench_state.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

void runFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

double processSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double wallSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    theme::apply(app);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (!(seconds > 0)) {
        std::fprintf(stderr, "usage: %s [seconds]\n", argv[0]);
        return 2;
    }
    const QString dataFolder = qEnvironmentVariableIsSet("MOLVANE_SOURCE_DIR")
                                   ? qEnvironmentVariable("MOLVANE_SOURCE_DIR")
                                   : QStringLiteral(MOLVANE_SOURCE_DIR);

    WorkbenchState state(dataFolder);
    MainWindow window(state);
    window.show();
    state.start();
    for (int i = 0; i < 500 && state.loading; ++i)
        runFor(0.01);
    if (state.loading) {
        std::fprintf(stderr, "the data files did not load: %s\n", qPrintable(state.status));
        return 1;
    }

    state.controller()->connectSimulator();
    state.navigate(QLatin1String(scope::kRoute));
    state.formValues[QLatin1String(scope::kRoute)][QStringLiteral("smp_c_tb")] =
        QStringLiteral("100000");
    try {
        scope::startScope(state);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the capture did not start: %s\n", qPrintable(errorText(e)));
        return 1;
    }
    // The screen built and drawn once, the capture under way: what follows
    // is the steady state.
    runFor(1.0);
    if (!state.monitor.running || !state.monitor.capture || !state.monitor.capture->running()) {
        std::fprintf(stderr, "no capture is running to measure (the monitor %s one)\n",
                     state.monitor.running ? "shows" : "does not show");
        return 1;
    }

    const qsizetype before = state.monitor.capture->received();
    const double cpuStart = processSeconds();
    const double wallStart = wallSeconds();
    runFor(seconds);
    const double cpu = processSeconds() - cpuStart;
    const double wall = wallSeconds() - wallStart;

    if (!state.monitor.running || !state.monitor.capture->running()) {
        std::fprintf(stderr, "the capture ended while measured\n");
        return 1;
    }
    const qsizetype samples = state.monitor.capture->received() - before;
    std::printf("%.2f s of CPU in %.2f s, %lld samples captured (%.1f a second)\n", cpu, wall,
                static_cast<long long>(samples), double(samples) / wall);
    std::printf("window CPU: %.2f %% of a core\n", 100.0 * cpu / wall);
    std::printf("target: under 5 %%\n");
    scope::startScope(state);
    window.close();
    return 0;
}
