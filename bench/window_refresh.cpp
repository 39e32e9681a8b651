// What one change notification costs the window: the simulator is connected,
// each screen that this product offers is shown in turn, and for each the
// simulator advances one step (which notifies once) and the event loop runs
// until the coalesced refresh and the repaint it causes are done. Prints each
// screen's mean and worst cost and the worst screen's mean as a share of the
// simulator's 50 ms period. Target: under 4 % (2 ms).
//
//   make bench && QT_QPA_PLATFORM=offscreen ./build/bench/bench_window_refresh [steps]

#include "app/frame/main_window.h"
#include "app/frame/molvane_app.h"
#include "drive/motion_control.h"
#include "workbench/routes.h"
#include "workbench/workbench_state.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr double kPeriodMs = 50.0;

void settle(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    theme::apply(app);
    const int steps = argc > 1 ? std::atoi(argv[1]) : 300;
    if (steps <= 0) {
        std::fprintf(stderr, "usage: %s [steps per screen]\n", argv[0]);
        return 2;
    }

    WorkbenchState state(QStringLiteral(MOLVANE_SOURCE_DIR));
    MainWindow window(state);
    window.show();
    state.start();
    for (int i = 0; i < 200 && state.loading; ++i)
        settle(10);
    if (state.loading) {
        std::fprintf(stderr, "the data files did not load: %s\n", qPrintable(state.status));
        return 1;
    }
    DriveController* controller = state.controller();
    controller->connectSimulator();
    // A drive that jogs, so that every step changes what the frame shows.
    bool started = false;
    auto jog = [&]() -> QCoro::Task<void> {
        try {
            co_await state.motion().setEnabled(true, QStringLiteral("jog"));
            co_await state.motion().startJog(1000, 1000, 300);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "jog failed: %s\n", e.what());
            std::exit(1);
        }
        started = true;
    };
    QCoro::Task<void> jogging = jog();
    for (int i = 0; i < 200 && !started; ++i)
        settle(10);

    double worstMean = 0;
    QString worstRoute;
    for (const RouteEntry& entry : routeTable()) {
        if (!state.routeSupported(entry.name))
            continue;
        state.navigate(entry.name);
        settle(100); // built and drawn once; what follows is refresh only
        double total = 0;
        double worst = 0;
        for (int i = 0; i < steps; ++i) {
            controller->tick(kPeriodMs / 1000.0);
            QElapsedTimer clock;
            clock.start();
            QCoreApplication::processEvents();
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            total += ms;
            worst = std::max(worst, ms);
        }
        const double mean = total / steps;
        std::printf("%-16s mean %.3f ms, worst %.3f ms per notification\n", qPrintable(entry.name),
                    mean, worst);
        if (mean > worstMean) {
            worstMean = mean;
            worstRoute = entry.name;
        }
    }
    std::printf("worst screen %s: %.2f %% of the %g ms simulator period (target under 4 %%)\n",
                qPrintable(worstRoute), 100.0 * worstMean / kPeriodMs, kPeriodMs);
    window.close();
    return 0;
}
