#pragma once

// For targets whose code under test runs on the event loop: one application
// object for the whole fuzzing run, and a way to run a task to its end.

#include "fuzz_support.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

// Created once, before the first input, and kept: Qt allows one per process.
inline void fuzzStartApplication() {
    static int argc = 1;
    static char name[] = "molvane-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = new QCoreApplication(argc, argv);
    (void)application;
}

namespace fuzz_detail {

template <typename T> struct RunState {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<T> value;
};

template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<RunState<T>> state) {
    try {
        state->value.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    state->loop.quit();
}

inline QCoro::Task<void> driveVoid(QCoro::Task<void> task, std::shared_ptr<RunState<bool>> state) {
    try {
        co_await std::move(task);
        state->value.emplace(true);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    state->loop.quit();
}

// Turns the loop until the task is done, then until nothing queued is left,
// so that no event of this input reaches the next one. A task still running
// after `limit` is a hang, and the input is kept as a finding.
template <typename T> void turnUntilDone(RunState<T>& state, std::chrono::milliseconds limit) {
    if (!state.done) {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &state.loop, &QEventLoop::quit);
        guard.start(limit);
        state.loop.exec();
    }
    if (!state.done)
        fuzzFail("the task did not end: a hang");
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace fuzz_detail

// The task's outcome: its value or the error it raised.
template <typename T> struct FuzzOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T>
FuzzOutcome<T> fuzzRun(QCoro::Task<T> task,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto state = std::make_shared<fuzz_detail::RunState<T>>();
    fuzz_detail::drive(std::move(task), state);
    fuzz_detail::turnUntilDone(*state, limit);
    return {std::move(state->value), state->error};
}

inline FuzzOutcome<bool> fuzzRun(QCoro::Task<void> task,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto state = std::make_shared<fuzz_detail::RunState<bool>>();
    fuzz_detail::driveVoid(std::move(task), state);
    fuzz_detail::turnUntilDone(*state, limit);
    return {std::move(state->value), state->error};
}
