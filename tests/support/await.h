#pragma once

// Runs a coroutine to its end from plain test code.
//
// QCoro::waitFor() of this QCoro version never returns when the awaited task
// fails (the exception is swallowed inside its helper coroutine and the
// nested loop is never quit), so tests use this instead: it rethrows the
// task's error, and it gives up with a clear failure instead of hanging when
// the task does not end within the limit.

#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace testing_detail {

template <typename T> struct AwaitState {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
};

template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<AwaitState<T>> state) {
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            state->value.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    state->loop.quit();
}

} // namespace testing_detail

template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto state = std::make_shared<testing_detail::AwaitState<T>>();
    testing_detail::drive(std::move(task), state);
    if (!state->done) {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &state->loop, &QEventLoop::quit);
        guard.start(limit);
        state->loop.exec();
    }
    if (!state->done)
        throw std::runtime_error("the awaited task did not finish in time");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}
