/*
 * Event-loop helpers for coroutines: one defers a resumption, the other sleeps until a deadline.
 */
#include "core/async.h"

#include <qcoro/qcorotimer.h>

void async_detail::resumeLater(std::coroutine_handle<> handle) {
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT(app);
    // Queued even on the same thread, so the handle must stay valid until the loop runs it.
    QMetaObject::invokeMethod(
        app, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

QCoro::Task<void> pauseFor(std::chrono::milliseconds duration) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + duration;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    // Rounding up turns 0.4 ms left into another 1 ms wait instead of an early end.
    for (auto left = duration; left > std::chrono::milliseconds::zero();
         left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now())) {
        timer.start(left);
        co_await timer;
    }
}
