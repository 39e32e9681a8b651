/*
 * Presents values from a file beside what the drive holds, with the outcome of comparing them.
 * refresh() takes the entries from the transfer session and either resets the model or announces
 * just the cells that changed. Row texts are built when data() first asks for a row and are kept
 * until a later refresh() replaces them. The filter model reads each row's mismatch flag through a
 * custom role to hide rows without a difference.
 */
#include "app/screens/transfer/compare_table_model.h"

#include "catalog/unit_conversion.h"
#include "workbench/workbench_state.h"

#include <QBrush>

namespace {

// Stands in the drive column while the session has no comparison for the object.
const QString kNone = QString::fromUtf8("—");

struct Heading {
    const char* english;
    const char* korean;
    int width; // 0: the remaining width
};

// In the order of CompareTableModel::Column. What the comparison found
// comes first and the name last: in a small window the work area scrolls
// sideways, and the values and their state must be what shows.
constexpr Heading kHeadings[] = {
    {"Object", "객체", 90},
    {"File Value", "파일 값", 150},
    {"Drive Value", "드라이브 값", 190},
    {"State", "상태", 170},
    {"Name", "이름", 0},
};

// Expects one of the listed states; a value outside them falls through to an empty string.
QString stateText(const WorkbenchState& state, ComparedValue::State found) {
    switch (found) {
    case ComparedValue::State::same:
        return state.tr(QStringLiteral("Same"), QString::fromUtf8("같음"));
    case ComparedValue::State::differs:
        return state.tr(QStringLiteral("Differs"), QString::fromUtf8("다름"));
    case ComparedValue::State::notRead:
        return state.tr(QStringLiteral("Not read"), QString::fromUtf8("읽지 못함"));
    case ComparedValue::State::readBackDiffers:
        // Acknowledged, yet the drive holds another value: it clamped it (or
        // keeps it locked).
        return state.tr(QStringLiteral("Clamped by the drive"),
                        QString::fromUtf8("드라이브가 값을 바꿈"));
    case ComparedValue::State::writeRefused:
        return state.tr(QStringLiteral("Write refused"), QString::fromUtf8("쓰기 거부됨"));
    }
    return QString();
}

} // namespace

// The model has no rows until the first refresh(); the language is noted here so that a later
// change can be detected.
CompareTableModel::CompareTableModel(WorkbenchState& state, const TransferSession& actions,
                                     QObject* parent)
    : QAbstractTableModel(parent), m_state(state), m_actions(actions), m_english(state.english()) {}

// Taken from the heading table, so widths and headings cannot get out of step. The 0 is passed on
// as it is, and the fixed columns add up to 90 + 150 + 190 + 170 = 600.
QList<int> CompareTableModel::columnWidths() {
    QList<int> widths;
    for (const Heading& heading : kHeadings)
        widths.append(heading.width);
    return widths;
}

// Gives the converted value followed by its unit, or the plain raw number when the object has no
// unit, has no formula for it, or the conversion throws. The formula is evaluated with the
// controller's present values, so the same raw number can read differently after a refresh.
QString CompareTableModel::valueText(const WorkbenchState& state, const DriveParameter& object,
                                     qint64 raw) {
    const std::optional<QString> unit = UnitConversion::readUnit(object);
    if (!unit)
        return QString::number(raw);
    const std::optional<QString> expression = UnitConversion::formula(object, *unit, false);
    if (!expression)
        return QString::number(raw);
    try {
        return UnitConversion::shown(*expression, state.controller()->values(), double(raw)).text +
               QLatin1Char(' ') + *unit;
    } catch (const std::exception&) {
        // A factor the drive has not told yet (or one of 0): the raw value
        // is a fact, a converted guess would not be.
        return QString::number(raw);
    }
}

// Needs m_objects, m_keys and m_values to be parallel, with `number` valid in all three. Without a
// comparison the state stays empty and the drive column shows the dash.
CompareTableModel::Row CompareTableModel::make(int number) const {
    const DriveParameter& object = m_objects.at(number);
    const QString& key = m_keys.at(number);
    const qint64 listed = m_values.at(number);
    Row row;
    row.built = true;
    row.object = object.indexLabel() + QLatin1Char(':') + object.subIndexLabel();
    row.name = object.label(!m_state.english());
    row.fileValue = valueText(m_state, object, listed);
    row.driveValue = kNone;
    const std::optional<ComparedValue> found = m_actions.compared(key);
    if (found) {
        row.state = found->state;
        row.stateText = stateText(m_state, found->state);
        row.stateTip = found->refusal.isEmpty()
                           ? row.stateText
                           : row.stateText + QStringLiteral(": ") + found->refusal;
        // When no value was read, the reason takes the place of the value.
        row.driveValue =
            found->actual ? valueText(m_state, object, *found->actual) : found->failure;
    }
    // The raw number behind a converted value, and the whole of a long
    // failure, are in the tooltip.
    row.driveTip = row.driveValue;
    // A raw 1500 shown as "150 V" gets the tooltip "150 V (1500)"; shown as plain "1500" it gets
    // no addition. The order of the tests matters, as `actual` is dereferenced last.
    if (found && found->actual && row.driveValue != QString::number(*found->actual))
        row.driveTip += QStringLiteral(" (%1)").arg(*found->actual);
    return row;
}

// Builds the row on first use and then returns the stored copy. The reference points into m_rows,
// so it must not be held across a refresh().
const CompareTableModel::Row& CompareTableModel::row(int number) const {
    Row& row = m_rows[number];
    if (!row.built)
        row = make(number);
    return row;
}

void CompareTableModel::refresh() {
    QStringList keys;
    QList<qint64> values;
    for (const auto& [key, value] : m_actions.compareEntries()) {
        keys.append(key);
        values.append(value);
    }
    const QString product = m_state.controller()->productKind();
    const bool english = m_state.english();
    // The keys are compared in order, so a mere reordering also resets the model. A new product
    // resets it even with equal keys, because the parameter objects have to be looked up again.
    if (keys != m_keys || product != m_product) {
        beginResetModel();
        m_keys = std::move(keys);
        m_values = std::move(values);
        m_product = product;
        m_english = english;
        m_objects.clear();
        // Each key must name a parameter known to the state, since the result is dereferenced at
        // once.
        for (const QString& key : std::as_const(m_keys))
            m_objects.append(*m_state.parameter(key));
        // Default rows are not yet built, so a reset costs no conversions until data() asks for
        // them.
        m_rows = QList<Row>(m_keys.size());
        endResetModel();
        return;
    }
    // Must come before the loop, because make() reads the listed values from here.
    m_values = std::move(values);
    if (english != m_english) {
        m_english = english;
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    }
    const int last = columnCount() - 1;
    // Only rows the view has asked for: the others are made fresh when it does.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (!m_rows[i].built)
            continue;
        Row fresh = make(int(i));
        Row& shown = m_rows[i];
        if (fresh.state != shown.state) {
            // The background and the filter follow the state: the whole row.
            shown = std::move(fresh);
            emit dataChanged(index(int(i), 0), index(int(i), last));
            continue;
        }
        // The state column appears twice because a refusal's wording, shown in the tooltip, can
        // change while the label stays the same.
        const std::pair<QString Row::*, Column> cells[] = {
            {&Row::object, Column::object},       {&Row::name, Column::name},
            {&Row::fileValue, Column::fileValue}, {&Row::driveValue, Column::driveValue},
            {&Row::stateText, Column::state},     {&Row::stateTip, Column::state},
        };
        for (const auto& [member, column] : cells) {
            if (fresh.*member != shown.*member) {
                const QModelIndex cell = index(int(i), int(column));
                emit dataChanged(cell, cell, {Qt::DisplayRole, Qt::ToolTipRole});
            }
        }
        shown = std::move(fresh);
    }
}

// The table is flat: only the invisible root has rows and columns, as Qt expects of a table model.
int CompareTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_keys.size());
}

int CompareTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(std::size(kHeadings));
}

QVariant CompareTableModel::data(const QModelIndex& index, int role) const {
    // The bounds are checked before row() is called, because that indexes the stored rows
    // directly.
    if (!index.isValid() || index.row() >= m_keys.size() || index.column() >= columnCount())
        return {};
    const Row& shown = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        switch (Column(index.column())) {
        case Column::object:
            return shown.object;
        case Column::name:
            return shown.name;
        case Column::fileValue:
            if (role == Qt::ToolTipRole &&
                shown.fileValue != QString::number(m_values.at(index.row())))
                return QStringLiteral("%1 (%2)").arg(shown.fileValue).arg(m_values.at(index.row()));
            return shown.fileValue;
        case Column::driveValue:
            return role == Qt::ToolTipRole ? shown.driveTip : shown.driveValue;
        case Column::state:
            return role == Qt::ToolTipRole ? shown.stateTip : shown.stateText;
        }
        return {};
    case Qt::BackgroundRole:
        // An empty state equals none of these, so rows not yet compared get no background, and
        // neither do equal or unread ones.
        if (shown.state == ComparedValue::State::differs)
            return QBrush(QColor::fromRgba(kDiffers));
        if (shown.state == ComparedValue::State::readBackDiffers ||
            shown.state == ComparedValue::State::writeRefused)
            return QBrush(QColor::fromRgba(kReadBackDiffers));
        return {};
    case KeyRole:
        return m_keys.at(index.row());
    case MismatchRole:
        // An unread value counts as a mismatch; a row not yet compared does not.
        return shown.state.has_value() && shown.state != ComparedValue::State::same;
    default:
        return {};
    }
}

QVariant CompareTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::ToolTipRole) ||
        section < 0 || section >= columnCount())
        return {};
    const Heading& heading = kHeadings[section];
    // Uses the language noted by refresh(), so the headings change together with the
    // headerDataChanged signal.
    return m_english ? QString::fromUtf8(heading.english) : QString::fromUtf8(heading.korean);
}

void CompareFilterModel::setDifferencesOnly(bool on) {
    if (on == m_differencesOnly)
        return;
    m_differencesOnly = on;
    invalidateRowsFilter();
}

bool CompareFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (!m_differencesOnly)
        return true;
    // Asking for this role builds the source row, so filtering evaluates rows the view may not
    // show; with the filter off, the early return leaves them unbuilt.
    return sourceModel()
        ->index(sourceRow, 0, sourceParent)
        .data(CompareTableModel::MismatchRole)
        .toBool();
}
