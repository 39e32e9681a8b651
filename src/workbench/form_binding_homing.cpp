// The homing screen: the method is chosen by describing it, and the homing
// objects are written, some through their unit formulas.
#include "workbench/form_binding.h"

#include "core/errors.h"

#include <QJsonArray>

namespace {

// Names routed by homingAction to changeHomeSelection, and gated together in homingAvailability.
// Two of them are missing from kDescribers: home_sign_cbb takes its items from the language's
// shared signalOptions rather than from a method, and limit_cb is a plain flag with no list.
const QStringList kDescribing = {QStringLiteral("home_sign_cbb"), QStringLiteral("home_turn_cbb"),
                                 QStringLiteral("ini_direct_cbb"), QStringLiteral("stop_pos_cbb"),
                                 QStringLiteral("limit_cb")};

// Which option list and which method field each describing drop-down shows.
struct Describer {
    const char* control;
    // Name of the array in the method record that holds the drop-down's items.
    const char* list;
    // Name of the number in the same record that is the position of the current item in that
    // array.
    const char* field;
};

const Describer kDescribers[] = {
    {"home_turn_cbb", "turnOptions", "turn"},
    {"ini_direct_cbb", "directionOptions", "direction"},
    {"stop_pos_cbb", "stopOptions", "stop"},
};

// Used when the homing table holds no methods.
const QStringList kFixedSignals = {"Use Index Signal",     "Use Home Switch",
                                   "Use Positive Limit",   "Use Negative Limit",
                                   "Use Current Position", "Use Mechanical Limit"};
const QStringList kFixedTurns = {"Limit Switch", "Home Switch", "None"};
const QStringList kFixedDirections = {"Positive Dir", "Negative Dir"};
const QStringList kFixedStops = {"Index Signal", "Falling Edge", "Rising Edge"};

// Keeps every entry at its original position, because the method records refer to items by index.
// A missing value or one that is not an array gives an empty list.
QStringList texts(const QJsonValue& list) {
    QStringList result;
    for (const QJsonValue& entry : list.toArray())
        result.append(entry.toVariant().toString());
    return result;
}

// Callers pass -1 when a record lacks the index, which comes out here as an empty text instead of
// an out-of-range access.
QString entryAt(const QStringList& list, int position) {
    return position >= 0 && position < list.size() ? list.at(position) : QString();
}

// Ties a text field to the object it writes and to the unit in which the typed amount is
// understood. Both homingAvailability and homingAction walk this table, so a new row gets its
// availability and its write together.
struct ConvertedWrite {
    const char* control;
    const char* key;
    const char* unit;
};

const ConvertedWrite kConverted[] = {
    {"home_acc_tb", "609A00", "rps/s"},
    {"turn_spd_tb", "609901", "rpm"},
    {"home_spd_tb", "609902", "rpm"},
    {"home_i_tb", "609904", "Ap"},
};

} // namespace

// A missing level in the table turns into an empty object, so callers see an empty states array
// and need no error path.
QJsonObject FormBinding::homingLanguage(bool english) const {
    return m_state.homing.value(QStringLiteral("languages"))
        .toObject()
        .value(english ? QStringLiteral("en") : QStringLiteral("ko"))
        .toObject();
}

QJsonObject FormBinding::homeState() const {
    const QJsonArray states =
        homingLanguage(m_state.english()).value(QStringLiteral("states")).toArray();
    // homeIndex is a position in the states array and is applied to whichever language is asked
    // for. Both languages must therefore list the methods in the same order, or switching language
    // would select another method.
    if (m_state.homeIndex < 0 || m_state.homeIndex >= states.size())
        return {};
    return states.at(m_state.homeIndex).toObject();
}

void FormBinding::homingOptions(WorkbenchState::OptionLists& lists, bool english) const {
    const QJsonObject language = homingLanguage(english);
    const QJsonArray states = language.value(QStringLiteral("states")).toArray();
    if (states.isEmpty()) {
        lists.insert(QStringLiteral("home_sign_cbb"), kFixedSignals);
        lists.insert(QStringLiteral("home_turn_cbb"), kFixedTurns);
        lists.insert(QStringLiteral("ini_direct_cbb"), kFixedDirections);
        lists.insert(QStringLiteral("stop_pos_cbb"), kFixedStops);
    } else {
        // The index is clamped here, while homeState returns nothing for one out of range: with 30
        // states, an index of 30 offers the items of state 29. The clamp needs at least one state,
        // which the branch above ensures.
        const QJsonObject method =
            states.at(qBound(0, m_state.homeIndex, int(states.size()) - 1)).toObject();
        lists.insert(QStringLiteral("home_sign_cbb"),
                     texts(language.value(QStringLiteral("signalOptions"))));
        // These three lists belong to the selected method, so the items on offer change whenever
        // the selection does.
        for (const Describer& d : kDescribers)
            lists.insert(QString::fromLatin1(d.control),
                         texts(method.value(QLatin1String(d.list))));
    }
    // The position of an item is the number homingAction writes to 609905, so the order must stay
    // the same in both languages.
    lists.insert(QStringLiteral("home_o_m_cbb"),
                 english ? QStringList{QStringLiteral("0: Move to home offset"),
                                       QStringLiteral("1: Stop at detection point")}
                         : QStringList{QString::fromUtf8("0: 오프셋 위치로 이동"),
                                       QString::fromUtf8("1: 검출 위치에서 정지")});
}

void FormBinding::homingValues(QVariantMap& map) const {
    const QJsonObject method = homeState();
    const DriveController* controller = m_state.controller();
    const auto last = controller->values().constFind(QStringLiteral("609800"));
    // A dash stands for a value that is not held yet, so that it can't be mistaken for a real 0.
    map.insert(QStringLiteral("r_home_tb"), last != controller->values().constEnd()
                                                ? QString::number(*last)
                                                : QString::fromUtf8("—"));
    // Without a method record only the number field is filled, and a number already in the map is
    // kept.
    if (method.isEmpty()) {
        if (!map.contains(QStringLiteral("w_home_tb")))
            map.insert(QStringLiteral("w_home_tb"), QString());
        return;
    }
    map.insert(QStringLiteral("home_pb"), method.value(QStringLiteral("image")).toString());
    map.insert(QStringLiteral("describe_tb"),
               method.value(QStringLiteral("description")).toString());
    // A typed number in the store wins over the number of the selected method. changeHomeSelection
    // removes the typed one, which lets the new method's number appear here.
    if (!v().contains(QStringLiteral("w_home_tb")))
        map.insert(QStringLiteral("w_home_tb"),
                   QString::number(method.value(QStringLiteral("method")).toInteger()));
    const QStringList signalOptions =
        texts(homingLanguage(m_state.english()).value(QStringLiteral("signalOptions")));
    // The drop-downs are filled from the matched record, not from the stored pick. When narrowing
    // could not honour a pick, the form shows what the selected method really has.
    map.insert(QStringLiteral("home_sign_cbb"),
               entryAt(signalOptions, method.value(QStringLiteral("signal")).toInt(-1)));
    for (const Describer& d : kDescribers) {
        const QStringList list = texts(method.value(QLatin1String(d.list)));
        map.insert(QString::fromLatin1(d.control),
                   entryAt(list, method.value(QLatin1String(d.field)).toInt(-1)));
        // A method without items for a control gets that control disabled.
        map.insert(QString::fromLatin1(d.control) + QStringLiteral(".enabled"), !list.isEmpty());
    }
    map.insert(QStringLiteral("limit_cb"), method.value(QStringLiteral("limit")).toBool());
    const QJsonValue limitEnabled = method.value(QStringLiteral("limitEnabled"));
    // Only an explicit true or false in the record sets this entry; otherwise it is left as it
    // was.
    if (limitEnabled.isBool())
        map.insert(QStringLiteral("limit_cb.enabled"), limitEnabled.toBool());
}

void FormBinding::homingAvailability(QMap<QString, bool>& map) const {
    DriveController* controller = m_state.controller();
    const bool connected = controller->connected();
    // The describing controls and the number field depend on this alone, with no connection check
    // added here, since picking a method only moves homeIndex. The button that sends it also
    // requires a connection.
    const bool methodWritable = canWrite(QStringLiteral("609800"));
    for (const QString& name : kDescribing)
        map.insert(name, methodWritable);
    map.insert(QStringLiteral("w_home_tb"), methodWritable);
    map.insert(QStringLiteral("w_home_bt"), connected && methodWritable);
    map.insert(QStringLiteral("r_home_tb"), canRead(QStringLiteral("609800")));
    map.insert(QStringLiteral("home_o_m_cbb"), connected && canWrite(QStringLiteral("609905")));
    map.insert(QStringLiteral("auto_home"), connected && canWrite(QStringLiteral("609903")));
    map.insert(QStringLiteral("home_offset_tb"), connected && canWrite(QStringLiteral("607C00")));
    for (const ConvertedWrite& w : kConverted)
        map.insert(QString::fromLatin1(w.control),
                   connected && controller->canWriteConverted(QString::fromLatin1(w.key),
                                                              QString::fromLatin1(w.unit)));
}

void FormBinding::changeHomeSelection(const QString& name) {
    const QJsonObject language = homingLanguage(m_state.english());
    const QJsonArray states = language.value(QStringLiteral("states")).toArray();
    const QJsonObject current = homeState();
    // The search starts from the selected method's own criteria, and only the one belonging to the
    // changed control is replaced below. A missing field reads as -1 here and in the comparisons,
    // so two missing fields count as equal.
    int signal = current.value(QStringLiteral("signal")).toInt(-1);
    int turn = current.value(QStringLiteral("turn")).toInt(-1);
    int direction = current.value(QStringLiteral("direction")).toInt(-1);
    int stop = current.value(QStringLiteral("stop")).toInt(-1);
    bool limit = current.value(QStringLiteral("limit")).toBool();

    // The store holds the item's text, which is turned back into an index through the list the
    // control was showing. For turn, direction and stop that is the current method's list, so it
    // has to be read before homeIndex changes.
    const QVariant chosen = v().value(name);
    if (name == QLatin1String("home_sign_cbb"))
        signal =
            int(texts(language.value(QStringLiteral("signalOptions"))).indexOf(chosen.toString()));
    else if (name == QLatin1String("home_turn_cbb"))
        turn = int(texts(current.value(QStringLiteral("turnOptions"))).indexOf(chosen.toString()));
    else if (name == QLatin1String("ini_direct_cbb"))
        direction = int(
            texts(current.value(QStringLiteral("directionOptions"))).indexOf(chosen.toString()));
    else if (name == QLatin1String("stop_pos_cbb"))
        stop = int(texts(current.value(QStringLiteral("stopOptions"))).indexOf(chosen.toString()));
    else if (name == QLatin1String("limit_cb"))
        limit = chosen.toBool();

    // The signal is the one criterion that must match.
    QList<int> candidates;
    for (qsizetype i = 0; i < states.size(); ++i)
        if (states.at(i).toObject().value(QStringLiteral("signal")).toInt(-1) == signal)
            candidates.append(int(i));
    // With no method for the signal, or with an empty table, the selection stays as it is.
    if (candidates.isEmpty())
        return;

    // Each criterion narrows the choice only when something would remain.
    const auto narrow = [&](const std::function<bool(const QJsonObject&)>& matches) {
        QList<int> kept;
        for (const int i : candidates)
            if (matches(states.at(i).toObject()))
                kept.append(i);
        if (!kept.isEmpty())
            candidates = kept;
    };
    // The order of these calls is the priority: turn, direction, limit, stop. Say A has turn 0 and
    // stop 2, B has turn 1 and stop 0, and the wish is turn 1 with stop 2. Turn keeps only B, then
    // stop matches nothing and B remains; with stop first, A would win.
    narrow([&](const QJsonObject& m) { return m.value(QStringLiteral("turn")).toInt(-1) == turn; });
    narrow([&](const QJsonObject& m) {
        return m.value(QStringLiteral("direction")).toInt(-1) == direction;
    });
    narrow(
        [&](const QJsonObject& m) { return m.value(QStringLiteral("limit")).toBool() == limit; });
    narrow([&](const QJsonObject& m) { return m.value(QStringLiteral("stop")).toInt(-1) == stop; });

    // narrow never empties the list, so there is a first entry; among equals the earliest in the
    // table wins.
    m_state.homeIndex = candidates.first();
    // A number typed for the previous method would otherwise hide the new one's and be written by
    // w_home_bt. It must go before the refresh redraws the form.
    v().remove(QStringLiteral("w_home_tb"));
    m_state.refresh();
}

QCoro::Task<void> FormBinding::homingAction(QString name) {
    if (kDescribing.contains(name)) {
        changeHomeSelection(name);
    } else if (name == QLatin1String("w_home_bt")) {
        // When nothing was typed, the selected method's number is the fallback and gets written.
        co_await write(QStringLiteral("609800"),
                       inputFor(QStringLiteral("w_home_tb"),
                                homeState().value(QStringLiteral("method")).toInteger(),
                                QStringLiteral("609800")));
    } else if (name == QLatin1String("home_o_m_cbb")) {
        const QStringList items = options().value(name);
        // The item's position is the value, so "1: Stop at detection point" writes 1. A text that
        // is not in the list gives -1, which is raised to 0.
        co_await write(QStringLiteral("609905"),
                       qMax<qsizetype>(0, items.indexOf(v().value(name).toString())));
    } else if (name == QLatin1String("auto_home")) {
        co_await write(QStringLiteral("609903"), v().value(name).toBool() ? 1 : 0);
    } else if (name == QLatin1String("home_offset_tb")) {
        co_await write(QStringLiteral("607C00"), inputFor(name, 0, QStringLiteral("607C00")));
    } else {
        // Control names are unique in the table, so at most one row writes; a name found nowhere
        // does nothing.
        for (const ConvertedWrite& w : kConverted) {
            if (name != QLatin1String(w.control))
                continue;
            const QString key = QString::fromLatin1(w.key);
            const std::optional<DriveParameter> object = m_state.parameter(key);
            if (!object)
                throw StateError(QStringLiteral("Missing ") + key);
            const QString text = v().value(name).toString().trimmed();
            bool ok = false;
            const double amount = text.toDouble(&ok);
            // An empty field fails to parse too and is refused instead of being written as 0. The
            // parse uses the C locale, so "1.5" is accepted and "1,5" is not.
            if (!ok)
                throw FormatError(QStringLiteral("Invalid double: ") + text);
            co_await m_state.controller()->writeConvertedParameter(
                *object, QString::fromLatin1(w.unit), amount);
        }
    }
}
