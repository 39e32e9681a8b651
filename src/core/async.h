#pragma once

#include "core/errors.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace async_detail {

// Resumes a suspended coroutine from the event loop rather than from inside
// whoever settled the slot, so that a reply handler never finds itself
// running the next request on its own stack.
void resumeLater(std::coroutine_handle<> handle);

template <typename T> struct Outcome { std::optional<T> value; };
template <> struct Outcome<void> {};

} // namespace async_detail

// The steady clock's now(). Waits take it as a parameter so that a test can
// hold time still and see that only the deadline ends a wait.
using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

// Waits at least `duration` on the steady clock. The event loop's timers may
// fire early (a default one by up to 5 %); this never ends before its time.
QCoro::Task<void> pauseFor(std::chrono::milliseconds duration);

// A one-shot result that one party settles (complete or fail) and others
// await, optionally with a time-out. Copies share the same result.
template <typename T = void> class Completion {
    struct Waiter;

    struct State {
        bool done = false;
        async_detail::Outcome<T> outcome;
        std::exception_ptr error;
        std::vector<Waiter*> waiters;

        void settle() {
            done = true;
            auto pending = std::move(waiters);
            waiters.clear();
            for (Waiter* w : pending)
                w->wake();
        }
    };

    struct Waiter {
        std::shared_ptr<State> state;
        std::coroutine_handle<> handle;
        std::optional<std::chrono::milliseconds> timeout;
        QString timeoutMessage;
        SteadyNow now;
        std::chrono::steady_clock::time_point deadline;
        std::unique_ptr<QTimer> timer;
        bool timedOut = false;
        bool woken = false;

        bool await_ready() const noexcept { return state->done; }

        void await_suspend(std::coroutine_handle<> h) {
            handle = h;
            state->waiters.push_back(this);
            if (timeout) {
                deadline = now() + *timeout;
                timer = std::make_unique<QTimer>();
                // A default timer may fire up to 5 % early; a time-out that
                // ends early fails a drive that would still have answered.
                timer->setTimerType(Qt::PreciseTimer);
                timer->setSingleShot(true);
                QObject::connect(timer.get(), &QTimer::timeout, [this] { expire(); });
                timer->start(*timeout);
            }
        }

        // Only the deadline ends the wait: a timer that fired before it is
        // started again for the rest.
        void expire() {
            if (woken)
                return;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now());
            if (left > std::chrono::milliseconds::zero()) {
                timer->start(left);
                return;
            }
            timedOut = true;
            std::erase(state->waiters, this);
            wake();
        }

        void wake() {
            if (woken)
                return;
            woken = true;
            if (timer)
                timer->stop();
            async_detail::resumeLater(handle);
        }

        T await_resume() {
            timer.reset();
            if (timedOut)
                throw TimeoutError(timeoutMessage);
            if (state->error)
                std::rethrow_exception(state->error);
            if constexpr (!std::is_void_v<T>)
                return *state->outcome.value;
        }
    };

public:
    Completion() : m_state(std::make_shared<State>()) {}

    bool isDone() const { return m_state->done; }
    bool isFailed() const { return m_state->done && m_state->error; }

    // Settling twice is ignored: the first outcome stands.
    template <typename U = T>
    requires(!std::is_void_v<U>) bool complete(U value) {
        if (m_state->done)
            return false;
        m_state->outcome.value.emplace(std::move(value));
        m_state->settle();
        return true;
    }

    template <typename U = T>
    requires std::is_void_v<U>
    bool complete() {
        if (m_state->done)
            return false;
        m_state->settle();
        return true;
    }

    bool fail(std::exception_ptr error) {
        if (m_state->done)
            return false;
        m_state->error = std::move(error);
        m_state->settle();
        return true;
    }

    template <typename E>
    requires std::is_base_of_v<std::exception, E>
    bool fail(E error) { return fail(std::make_exception_ptr(std::move(error))); }

    // Awaitable that delivers the outcome: co_await slot.wait();
    Waiter wait() const { return Waiter{m_state, {}, std::nullopt, {}, {}, {}, {}}; }

    // Awaitable that throws TimeoutError(timeoutMessage) when the slot is not
    // settled within the time-out, measured on `now`, never earlier. The slot
    // itself stays open.
    Waiter wait(
        std::chrono::milliseconds timeout, QString timeoutMessage,
        SteadyNow now = [] { return std::chrono::steady_clock::now(); }) const {
        return Waiter{m_state, {}, timeout, std::move(timeoutMessage), std::move(now), {}, {}};
    }

private:
    std::shared_ptr<State> m_state;
};

// Runs work items one after another: each starts when the previous one has
// ended, whatever its outcome, and delivers its result only to its caller.
//
// g++ 12 destroys the captures of a lambda written inside a co_await
// expression twice. Bind a capturing work item to a local first:
//     auto step = [this, object]() -> QCoro::Task<void> { ... };
//     co_await chain.run<void>(step);
class SerialChain {
public:
    template <typename T> QCoro::Task<T> run(std::function<QCoro::Task<T>()> work) {
        Completion<void> previous = m_tail;
        Completion<void> mine;
        m_tail = mine;
        auto queued = m_queued;
        ++*queued;
        co_await previous.wait();
        // The end is signalled before the outcome is delivered, on every path,
        // so that the next item never waits on a failed one.
        std::exception_ptr failure;
        if constexpr (std::is_void_v<T>) {
            try {
                co_await work();
            } catch (...) {
                failure = std::current_exception();
            }
            --*queued;
            mine.complete();
            if (failure)
                std::rethrow_exception(failure);
        } else {
            std::optional<T> result;
            try {
                result.emplace(co_await work());
            } catch (...) {
                failure = std::current_exception();
            }
            --*queued;
            mine.complete();
            if (failure)
                std::rethrow_exception(failure);
            co_return std::move(*result);
        }
    }

    // Items started and not yet ended.
    int queued() const { return *m_queued; }

private:
    Completion<void> m_tail = [] {
        Completion<void> done;
        done.complete();
        return done;
    }();
    // Shared with running items so that they may end after the chain is gone.
    std::shared_ptr<int> m_queued = std::make_shared<int>(0);
};
