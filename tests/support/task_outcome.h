#pragma once

#include "core/errors.h"

#include <QEventLoop>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

// What a finished task produced: its value or its error.
template <typename T> struct TaskOutcome {
    std::optional<T> value;
    std::exception_ptr error;

    bool failed() const { return error != nullptr; }
    // The raiser's message ("" when the task succeeded).
    QString message() const {
        if (!error)
            return QString();
        try {
            std::rethrow_exception(error);
        } catch (const MolvaneError& e) {
            return e.message();
        } catch (const std::exception& e) {
            return QString::fromLocal8Bit(e.what());
        }
        return QString();
    }
    template <typename E> bool failedWith() const {
        if (!error)
            return false;
        try {
            std::rethrow_exception(error);
        } catch (const E&) {
            return true;
        } catch (...) {
        }
        return false;
    }
};

template <> struct TaskOutcome<void> : TaskOutcome<bool> {};

// Runs the event loop until the task has finished, catching what it throws.
// The task keeps running while the loop runs, as do all others.
template <typename T> TaskOutcome<T> settle(QCoro::Task<T> task) {
    TaskOutcome<T> outcome;
    bool done = false;
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                outcome.value = true;
            } else {
                outcome.value = co_await task;
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    QCoro::Task<> running = runner();
    if (!done)
        loop.exec();
    return outcome;
}
