/*
 * Drives the one-shot slot `Completion` and the queue `SerialChain` through real coroutines on a
 * Qt event loop. A typical test starts a waiter coroutine, which runs at once up to its first
 * suspension, then settles the slot or lets the wait run out, and passes the task to `await` to
 * get its value or exception. Copies of a slot share one outcome, so a waiter may hold its own
 * copy. Locals that a coroutine reads by reference must stay alive until its task has been
 * awaited.
 */
#include "core/async.h"

#include "support/await.h"

#include <QTest>

#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace {

// The timer lives in the coroutine frame and so survives the suspension. It is a default timer,
// which may fire slightly early, so use this only to space events out, not to prove a minimum
// time.
QCoro::Task<void> pause(std::chrono::milliseconds duration) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

} // namespace

class AsyncTest : public QObject {
    Q_OBJECT

private slots:
    void completedSlotDeliversItsValue();
    void failedSlotRethrowsToEveryWaiter();
    void waitingTimesOutWithTheGivenMessage();
    void aTimeOutNeverEndsBeforeItsTime_data();
    void aTimeOutNeverEndsBeforeItsTime();
    void aTimerThatFiresBeforeTheDeadlineDoesNotEndTheWait();
    void settlingAfterATimeOutIsHarmless();
    void theFirstOutcomeStands();
    void awaitersResumeFromTheEventLoopNotFromInsideComplete();
    void chainRunsItemsInCallOrderOneAtATime();
    void aFailedItemDoesNotBlockTheNext();
    void chainDeliversEachOutcomeOnlyToItsCaller();
};

void AsyncTest::completedSlotDeliversItsValue() {
    Completion<int> slot;
    // Should the wait below give up, the timer must not outlive the slot.
    QObject context;
    // `context` is declared after `slot` and so is destroyed first, taking a pending shot with it.
    QTimer::singleShot(5ms, &context, [&] { slot.complete(42); });
    // The slot goes in as a parameter, which is copied into the coroutine frame; a capture would
    // die with this temporary lambda.
    QCOMPARE(
        await([](Completion<int> s) -> QCoro::Task<int> { co_return co_await s.wait(); }(slot)),
        42);
    // Already settled: waiting again returns at once.
    QCOMPARE(
        await([](Completion<int> s) -> QCoro::Task<int> { co_return co_await s.wait(); }(slot)),
        42);
}

void AsyncTest::failedSlotRethrowsToEveryWaiter() {
    Completion<int> slot;
    int failures = 0;
    auto waiter = [&failures](Completion<int> s) -> QCoro::Task<void> {
        try {
            co_await s.wait();
        } catch (const StateError& e) {
            if (e.message() == QLatin1String("Disconnected"))
                ++failures;
        }
    };
    // Both waiters are already suspended on the slot when it fails, so one failure has to reach
    // two of them.
    auto first = waiter(slot);
    auto second = waiter(slot);
    slot.fail(StateError("Disconnected"));
    await(std::move(first));
    await(std::move(second));
    QCOMPARE(failures, 2);
    QVERIFY(slot.isFailed());
}

void AsyncTest::waitingTimesOutWithTheGivenMessage() {
    Completion<void> slot;
    QString caught;
    auto waiter = [&]() -> QCoro::Task<void> {
        try {
            co_await slot.wait(20ms, QStringLiteral("No response for 604100"));
        } catch (const TimeoutError& e) {
            caught = errorText(e);
        }
    };
    await(waiter());
    QCOMPARE(caught, QStringLiteral("TimeoutException: No response for 604100"));
    // A time-out ends only that wait; the slot itself stays open.
    QVERIFY(!slot.isDone());
}

void AsyncTest::aTimeOutNeverEndsBeforeItsTime_data() {
    QTest::addColumn<bool>("isPause");
    QTest::addColumn<int>("milliseconds");
    // Above 20 ms a default timer may be rounded to fire a little early.
    for (int ms : {21, 33, 47, 60}) {
        QTest::addRow("time-out of %d ms", ms) << false << ms;
        QTest::addRow("pause of %d ms", ms) << true << ms;
    }
}

void AsyncTest::aTimeOutNeverEndsBeforeItsTime() {
    QFETCH(bool, isPause);
    QFETCH(int, milliseconds);
    const std::chrono::milliseconds duration(milliseconds);
    // A lower bound only: a slow machine can make a wait longer, never shorter.
    for (int round = 0; round < 5; ++round) {
        Completion<void> slot;
        // Read before the waiter is created, because the coroutine starts its wait as soon as it
        // is called.
        const auto start = std::chrono::steady_clock::now();
        auto waiter = [&]() -> QCoro::Task<void> {
            try {
                co_await slot.wait(duration, QStringLiteral("late"));
            } catch (const TimeoutError&) {
            }
        };
        await(isPause ? pauseFor(duration) : waiter());
        QVERIFY2(std::chrono::steady_clock::now() - start >= duration,
                 qPrintable(QStringLiteral("round %1").arg(round)));
    }
}

void AsyncTest::aTimerThatFiresBeforeTheDeadlineDoesNotEndTheWait() {
    // The clock stands still until the test moves it: the wait's timer runs
    // out again and again in real time, but its deadline has not come.
    std::chrono::steady_clock::time_point now{};
    // Reads `now` by reference, so adding to `now` below moves the time the wait sees.
    const SteadyNow clock = [&now] { return now; };
    Completion<void> slot;
    bool timedOut = false;
    auto waiter = [&]() -> QCoro::Task<void> {
        try {
            co_await slot.wait(5ms, QStringLiteral("late"), clock);
        } catch (const TimeoutError&) {
            timedOut = true;
        }
    };
    // The wait begins here, at clock time 0, which puts its deadline at 5 ms. It must start before
    // `now` is moved.
    auto waiting = waiter();
    await(pause(40ms));
    QVERIFY(!timedOut);
    // 4 of the 5 ms have passed on the test's clock, so the wait must still hold; the 1 ms added
    // later reaches the deadline exactly, and that is enough to end it.
    now += 4ms;
    await(pause(20ms));
    QVERIFY(!timedOut);
    now += 1ms;
    await(std::move(waiting));
    QVERIFY(timedOut);
}

void AsyncTest::settlingAfterATimeOutIsHarmless() {
    Completion<int> slot;
    bool timedOut = false;
    auto waiter = [&]() -> QCoro::Task<void> {
        try {
            co_await slot.wait(10ms, QStringLiteral("late"));
        } catch (const TimeoutError&) {
            timedOut = true;
        }
    };
    await(waiter());
    QVERIFY(timedOut);
    // Returns true because the time-out did not count as an outcome.
    QVERIFY(slot.complete(7));
    await(pause(5ms)); // nothing may resume the finished waiter
    QCOMPARE(
        await([](Completion<int> s) -> QCoro::Task<int> { co_return co_await s.wait(); }(slot)), 7);
}

void AsyncTest::theFirstOutcomeStands() {
    Completion<int> slot;
    QVERIFY(slot.complete(1));
    // A refused call returns false and leaves the first value, 1, in place.
    QVERIFY(!slot.complete(2));
    QVERIFY(!slot.fail(StateError("too late")));
    QCOMPARE(
        await([](Completion<int> s) -> QCoro::Task<int> { co_return co_await s.wait(); }(slot)), 1);
}

void AsyncTest::awaitersResumeFromTheEventLoopNotFromInsideComplete() {
    Completion<void> slot;
    bool resumed = false;
    // A named lambda: the coroutine reads its captures through the closure,
    // which must outlive the suspension.
    auto body = [&]() -> QCoro::Task<void> {
        co_await slot.wait();
        resumed = true;
    };
    auto task = body();
    slot.complete();
    // If `complete` resumed waiters directly, the flag would already be set here.
    QVERIFY(!resumed);
    await(std::move(task));
    QVERIFY(resumed);
}

void AsyncTest::chainRunsItemsInCallOrderOneAtATime() {
    SerialChain chain;
    QStringList events;
    int running = 0;
    int mostAtOnce = 0;
    auto item = [&](QString name, std::chrono::milliseconds duration) {
        // `name` and `duration` are copied because `item` has returned by the time a queued body
        // runs; the counters are references to locals of the test.
        return chain.run<void>([&, name, duration]() -> QCoro::Task<void> {
            // Counted before the first suspension, so an overlapping item would raise the maximum
            // to 2.
            mostAtOnce = std::max(mostAtOnce, ++running);
            events << name + QStringLiteral(" start");
            co_await pause(duration);
            events << name + QStringLiteral(" end");
            --running;
        });
    };
    // The first item is the slowest: run side by side, b (1 ms) would end before a (20 ms) and
    // change the event list.
    auto a = item("a", 20ms);
    auto b = item("b", 1ms);
    auto c = item("c", 5ms);
    QCOMPARE(chain.queued(), 3);
    // Awaiting the last item first shows that the queue advances without anyone awaiting a or b.
    await(std::move(c));
    await(std::move(a));
    await(std::move(b));
    QCOMPARE(events, QStringList({"a start", "a end", "b start", "b end", "c start", "c end"}));
    QCOMPARE(mostAtOnce, 1);
    QCOMPARE(chain.queued(), 0);
}

void AsyncTest::aFailedItemDoesNotBlockTheNext() {
    SerialChain chain;
    auto failing = chain.run<int>([]() -> QCoro::Task<int> {
        co_await pause(5ms);
        throw TimeoutError("No response for 604100");
    });
    auto next = chain.run<int>([]() -> QCoro::Task<int> { co_return 5; });
    // The later item is awaited first; the failure stays in its own task until that is awaited
    // below.
    QCOMPARE(await(std::move(next)), 5);
    QVERIFY_THROWS_EXCEPTION(TimeoutError, await(std::move(failing)));
}

void AsyncTest::chainDeliversEachOutcomeOnlyToItsCaller() {
    SerialChain chain;
    auto one = chain.run<int>([]() -> QCoro::Task<int> { co_return 1; });
    auto bad = chain.run<int>([]() -> QCoro::Task<int> {
        throw StateError("mine only");
        // Never reached, but the `co_return` makes the lambda a coroutine, so the throw ends up in
        // the task instead of leaving the call.
        co_return 0;
    });
    auto two = chain.run<int>([]() -> QCoro::Task<int> { co_return 2; });
    QCOMPARE(await(std::move(two)), 2);
    QCOMPARE(await(std::move(one)), 1);
    QVERIFY_THROWS_EXCEPTION(StateError, await(std::move(bad)));
}

QTEST_GUILESS_MAIN(AsyncTest)
#include "tst_async.moc"
