#pragma once

#include "core/errors.h"
#include "support/await.h"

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

// Runs the task to its end (see await.h), keeping what it throws instead of
// throwing it. Other tasks keep running meanwhile.
template <typename T> TaskOutcome<T> settle(QCoro::Task<T> task) {
    TaskOutcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            await(std::move(task));
            outcome.value = true;
        } else {
            outcome.value = await(std::move(task));
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}
