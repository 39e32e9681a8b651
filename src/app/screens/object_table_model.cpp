/*
 * Feeds a table view with drive objects, making the texts of a row on first request and keeping
 * them for later comparison. setObjects decides between a full reset and refreshValues, which
 * compares fresh value texts with the kept ones and reports only the cells that differ. The two
 * value texts come from functions given at construction, by default the controller's last known
 * values. The kept rows, objects and keys run in parallel by row number, so they have to be
 * replaced together.
 */
#include "app/screens/object_table_model.h"

#include "workbench/workbench_state.h"

#include <QBrush>

namespace {

const QString kNone = QString::fromUtf8("—");
const QString kPencil = QString::fromUtf8("  ✎");

struct Heading {
    const char* english;
    const char* korean;
    int width; // 0: the remaining width
};

// The widths in pixels add up to 583 for the fixed columns of an editable table and to 458 without
// the set-value column; the name has 0 because it takes the rest.
Heading headingOf(ObjectTableModel::Column column) {
    using Column = ObjectTableModel::Column;
    switch (column) {
    case Column::number:
        return {"N", "N", 38};
    case Column::index:
        return {"Index", "인덱스", 88};
    case Column::subIndex:
        return {"Sub", "서브인덱스", 45};
    case Column::type:
        return {"Type", "자료형", 100};
    case Column::name:
        return {"Name", "이름", 0};
    case Column::attribute:
        return {"Attribute", "접근 권한", 62};
    case Column::setValue:
        return {"Set Value", "설정값", 125};
    case Column::currentValue:
        return {"Current Value", "읽은 값", 125};
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can point out a column that was forgotten.
    return {"", "", 0};
}

} // namespace

// The default texts keep a reference to the state, which therefore has to outlive the model.
ObjectTableModel::ObjectTableModel(WorkbenchState& state, bool editable, QObject* parent)
    : ObjectTableModel(
          state, editable,
          [&state](const DriveParameter& object) { return setValueText(state, object); },
          [&state](const DriveParameter& object) { return currentValueText(state, object); },
          parent) {}

ObjectTableModel::ObjectTableModel(WorkbenchState& state, bool editable, ValueText setValue,
                                   ValueText currentValue, QObject* parent)
    : QAbstractTableModel(parent), m_state(state), m_editable(editable),
      m_setValue(std::move(setValue)), m_currentValue(std::move(currentValue)),
      m_english(state.english()) {
    m_columns = {Column::number, Column::index, Column::subIndex,
                 Column::type,   Column::name,  Column::attribute};
    // Without this column columnOf(Column::setValue) is -1, which callers have to allow for.
    if (m_editable)
        m_columns.append(Column::setValue);
    m_columns.append(Column::currentValue);
}

QString ObjectTableModel::setValueText(const WorkbenchState& state, const DriveParameter& object) {
    DriveController* controller = state.controller();
    const QString key = object.key();
    // The same two conditions as in canEdit, so with the default texts the pencil stands on the
    // cells that can be edited.
    if (!controller->connected() || !controller->access().canWrite(key))
        return kNone;
    // A value never read is unknown, and shown so: offering 0 as the drive's
    // value invites writing it.
    const auto found = controller->values().constFind(key);
    // A value of 1500 gives "1500  ✎", one never read "—  ✎": the object can be written even
    // though its value is unknown.
    return (found == controller->values().constEnd() ? kNone : QString::number(*found)) + kPencil;
}

QString ObjectTableModel::currentValueText(const WorkbenchState& state,
                                           const DriveParameter& object) {
    // The connection is not tested here, unlike in setValueText: a value already read stays
    // visible after disconnecting.
    DriveController* controller = state.controller();
    const QString key = object.key();
    // Refused by the drive on this connection: no value, whatever was read
    // before; the tool tip says why.
    if (!controller->access().canRead(key) || controller->refusal(key))
        return kNone;
    const auto found = controller->values().constFind(key);
    return found == controller->values().constEnd() ? kNone : QString::number(*found);
}

QList<int> ObjectTableModel::columnWidths() const {
    QList<int> widths;
    for (Column column : m_columns)
        widths.append(headingOf(column).width);
    return widths;
}

void ObjectTableModel::setObjects(const QList<DriveParameter>& objects) {
    QStringList keys;
    keys.reserve(objects.size());
    for (const DriveParameter& object : objects)
        keys.append(object.key());
    const QString product = m_state.controller()->productKind();
    // The product is compared as well, because equal keys in another product may belong to objects
    // with other names or types.
    if (keys == m_keys && product == m_product) {
        refreshValues();
        return;
    }
    // Everything that depends on the row number changes between begin and end, so a view never
    // sees a row count that does not fit the data.
    beginResetModel();
    m_objects = objects;
    m_keys = std::move(keys);
    m_product = product;
    m_english = m_state.english();
    // All rows start unbuilt, so their texts are made from the new objects when first asked for.
    m_rows = QList<Row>(m_objects.size());
    endResetModel();
}

const ObjectTableModel::Row& ObjectTableModel::row(int number) const {
    // The number must be a valid row; data() checks it before coming here. m_rows is mutable so
    // that this const method can fill it.
    Row& row = m_rows[number];
    if (!row.built) {
        const DriveParameter& object = m_objects.at(number);
        row.key = m_keys.at(number);
        row.indexLabel = object.indexLabel();
        row.subIndexLabel = object.subIndexLabel();
        row.name = object.label(!m_english);
        if (m_editable)
            row.setValue = m_setValue(object);
        row.currentValue = m_currentValue(object);
        row.built = true;
    }
    return row;
}

void ObjectTableModel::refreshValues() {
    const bool english = m_state.english();
    if (english != m_english) {
        m_english = english;
        // Rows not built yet need no new name: they take the current language when they are built.
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].built)
                m_rows[i].name = m_objects.at(i).label(!m_english);
        if (!m_rows.isEmpty()) {
            const int name = columnOf(Column::name);
            emit dataChanged(index(0, name), index(int(m_rows.size()) - 1, name));
        }
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    }
    // Is -1 in a table that is not editable; the uses below are guarded by the column test or by
    // m_editable.
    const int setColumn = columnOf(Column::setValue);
    const int currentColumn = columnOf(Column::currentValue);
    // A drive that stopped answering (or whose port went): its values are
    // the last ones read, drawn greyed until it answers again.
    const bool stale = m_state.controller()->valuesStale();
    // Going stale changes the colour and the tool tip but not the text, so the text comparison
    // below would not notice it.
    if (stale != m_stale) {
        m_stale = stale;
        if (!m_rows.isEmpty())
            for (const int column : {setColumn, currentColumn})
                if (column >= 0)
                    emit dataChanged(index(0, column), index(int(m_rows.size()) - 1, column),
                                     {Qt::ForegroundRole, Qt::ToolTipRole});
    }
    // Only rows the view has asked for: the others are made fresh when it does.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        Row& row = m_rows[i];
        if (!row.built)
            continue;
        const DriveParameter& object = m_objects.at(i);
        if (m_editable) {
            QString text = m_setValue(object);
            if (text != row.setValue) {
                // The kept text is replaced before the signal, because the view reads it back
                // through data().
                row.setValue = std::move(text);
                const QModelIndex cell = index(int(i), setColumn);
                emit dataChanged(cell, cell, {Qt::DisplayRole});
            }
        }
        QString text = m_currentValue(object);
        if (text != row.currentValue) {
            row.currentValue = std::move(text);
            const QModelIndex cell = index(int(i), currentColumn);
            emit dataChanged(cell, cell, {Qt::DisplayRole});
        }
    }
}

int ObjectTableModel::rowOfKey(const QString& key) const {
    // If a key occurs twice, the first row is found.
    return key.isEmpty() ? -1 : int(m_keys.indexOf(key));
}

bool ObjectTableModel::canEdit(int number) const {
    if (!m_editable || number < 0 || number >= m_objects.size())
        return false;
    DriveController* controller = m_state.controller();
    return controller->connected() && controller->access().canWrite(m_keys.at(number));
}

int ObjectTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: by Qt's convention a cell has no children, so a valid parent gives 0.
    return parent.isValid() ? 0 : int(m_objects.size());
}

int ObjectTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QString ObjectTableModel::textOf(const Row& row, int rowNumber, Column column) const {
    switch (column) {
    case Column::number:
        // Rows count from 0, the shown numbers from 1.
        return QString::number(rowNumber + 1);
    case Column::index:
        return row.indexLabel;
    case Column::subIndex:
        return row.subIndexLabel;
    case Column::type:
        return m_objects.at(rowNumber).type();
    case Column::name:
        return row.name;
    case Column::attribute:
        return m_objects.at(rowNumber).access();
    case Column::setValue:
        return row.setValue;
    case Column::currentValue:
        return row.currentValue;
    }
    return {};
}

QVariant ObjectTableModel::data(const QModelIndex& index, int role) const {
    // The sizes are checked too, since row() and the lists below are read without a check of their
    // own.
    if (!index.isValid() || index.row() >= m_objects.size() || index.column() >= m_columns.size())
        return {};
    const Column column = m_columns.at(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return textOf(row(index.row()), index.row(), column);
    case Qt::ToolTipRole:
        if (column == Column::currentValue) {
            // A refusal goes before the stale note: such a cell shows no value, so the reason is
            // the useful text.
            if (const std::optional<QString> reason =
                    m_state.controller()->refusal(m_keys.at(index.row())))
                return m_state.tr(QStringLiteral("Refused by the drive: "),
                                  QString::fromUtf8("드라이브가 거부함: ")) +
                       *reason;
        }
        if (m_stale && (column == Column::setValue || column == Column::currentValue))
            return textOf(row(index.row()), index.row(), column) +
                   m_state.tr(QStringLiteral(" (last known value: no response)"),
                              QString::fromUtf8(" (마지막으로 읽은 값: 응답 없음)"));
        return textOf(row(index.row()), index.row(), column);
    case Qt::ForegroundRole:
        if (m_stale && (column == Column::setValue || column == Column::currentValue))
            return QBrush(QColor(0x80, 0x80, 0x80));
        return {};
    case KeyRole:
        return m_keys.at(index.row());
    case EditableRole:
        // True only in the set-value column; a double tap elsewhere in the row asks canEdit
        // directly.
        return column == Column::setValue && canEdit(index.row());
    default:
        return {};
    }
}

QVariant ObjectTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // A heading's tool tip repeats its text, so a heading cut short by a narrow column can still
    // be read whole.
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::ToolTipRole) ||
        section < 0 || section >= m_columns.size())
        return {};
    const Heading heading = headingOf(m_columns.at(section));
    return m_english ? QString::fromUtf8(heading.english) : QString::fromUtf8(heading.korean);
}
