#pragma once

#include "drive/drive_controller.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

// Comparing the drive with the values a list says it should hold. The
// window's Compare and the read-back after its writes, and the command-line
// tool's verify, write --verify and import --verify all go through here, so
// that they agree on what "the same" means and on which value of a key listed
// twice counts.
namespace ParameterCompare {

// Object key and the value the drive should hold, in list order.
using Entries = QList<std::pair<QString, qint64>>;

enum class State { same, differs, notRead };

// One object compared.
struct Row {
    QString key; // upper case
    qint64 expected = 0;
    // The drive's value, when it could be read.
    std::optional<qint64> actual;
    // Why it could not be read: the read's own error, so that a caller can
    // pass it on as it came.
    std::exception_ptr error;
    State state = State::notRead;

    // The words the user sees for the read's failure; empty when it was read.
    QString failure() const;
};

enum class End {
    complete,
    // The caller's cancel check said so before an object.
    cancelled,
    // The connection the comparison started on ended (or another began).
    connectionChanged,
    // An object could not be read and the caller asked to stop there.
    stoppedAtUnread,
};

struct Result {
    // The objects compared, in list order; fewer than listed when it ended early.
    QList<Row> rows;
    End end = End::complete;

    qsizetype count(State state) const;
};

struct Options {
    // Asked before each object, and after each read; true ends the
    // comparison there.
    std::function<bool()> cancelled;
    // Told of each row as soon as it is known, for progress or for printing
    // as it goes.
    std::function<void(const Row&)> compared;
    // Ends at the first object that cannot be read (it is the last row).
    bool stopAtUnread = false;
};

// A key listed twice counts once, at its first place, with its later value,
// as a list write sends it. Keys come out in upper case.
Entries lastValues(const Entries& entries);

// Reads every listed object from the drive, one after another, and compares
// it with its value. An object that cannot be read (not in the product, not
// readable, refused or unanswered by the drive) is a row "not read" with the
// reason, and the comparison goes on. A read cut short by a cancel or by the
// end of the connection says nothing about its object and is left out.
// Fails only when not connected at the start, or with ControllerGoneError
// when the controller is destroyed meanwhile.
QCoro::Task<Result> compare(DriveController& controller, Entries entries, Options options = {});

} // namespace ParameterCompare
