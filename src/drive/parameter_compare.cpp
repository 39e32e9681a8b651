#include "drive/parameter_compare.h"

#include "core/errors.h"

#include <QHash>
#include <QPointer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>

namespace ParameterCompare {

QString Row::failure() const {
    return error ? errorText(error) : QString();
}

qsizetype Result::count(State state) const {
    return std::count_if(rows.cbegin(), rows.cend(),
                         [state](const Row& row) { return row.state == state; });
}

Entries lastValues(const Entries& entries) {
    Entries last;
    // Where each key stands in `last`: the window asks on every refresh.
    QHash<QString, qsizetype> places;
    for (const auto& [given, value] : entries) {
        const QString key = given.toUpper();
        if (const auto place = places.constFind(key); place != places.constEnd()) {
            last[*place].second = value;
        } else {
            places.insert(key, last.size());
            last.append({key, value});
        }
    }
    return last;
}

QCoro::Task<Result> compare(DriveController& controller, Entries entries, Options options) {
    if (!controller.connected())
        throw StateError(QStringLiteral("COM is not connected"));
    // The controller may go away while a read waits (a window closing); then
    // nothing of it may be touched again.
    const QPointer<DriveController> alive(&controller);
    const quint64 connection = controller.connectionGeneration();
    auto ended = [&]() -> std::optional<End> {
        if (options.cancelled && options.cancelled())
            return End::cancelled;
        if (controller.connectionGeneration() != connection || !controller.connected())
            return End::connectionChanged;
        return std::nullopt;
    };

    Result result;
    for (const auto& [key, expected] : lastValues(entries)) {
        // One turn of the event loop per object: a cancel (or a stop signal
        // to the command-line tool) must be seen even where reads never wait,
        // as on the simulator.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!alive)
            throw ControllerGoneError();
        if (const std::optional<End> end = ended()) {
            result.end = *end;
            co_return result;
        }

        Row row;
        row.key = key;
        row.expected = expected;
        try {
            const DriveParameter object = controller.access().require(key);
            row.actual = co_await controller.readParameter(object);
        } catch (const ControllerGoneError&) {
            throw;
        } catch (...) {
            row.error = std::current_exception();
        }
        if (!alive)
            throw ControllerGoneError();
        // A failure while the comparison was being ended is the ending's
        // doing, not the object's; a value that arrived all the same is kept,
        // unless it came from a connection that is over.
        if (const std::optional<End> end = ended();
            end && (row.error || *end == End::connectionChanged)) {
            result.end = *end;
            co_return result;
        }
        row.state = !row.actual               ? State::notRead
                    : *row.actual == expected ? State::same
                                              : State::differs;
        result.rows.append(row);
        if (options.compared)
            options.compared(result.rows.constLast());
        if (row.state == State::notRead && options.stopAtUnread) {
            result.end = End::stoppedAtUnread;
            co_return result;
        }
    }
    co_return result;
}

} // namespace ParameterCompare
