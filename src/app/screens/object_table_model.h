#pragma once

#include "catalog/drive_parameter.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <functional>

class WorkbenchState;

// The objects of a table screen, one row each: number, index, sub-index,
// type, name, access, optionally the value to set (with the pencil when the
// object can be written now) and the current value. Rows are built when the
// view first asks for them. A refresh after a change of the drive only tells
// the view about the value cells whose text changed; the model is reset only
// when the set of objects it shows changes.
class ObjectTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum class Column { number, index, subIndex, type, name, attribute, setValue, currentValue };

    // The text of a value cell for one object.
    using ValueText = std::function<QString(const DriveParameter&)>;

    // Whether the cell at an index opens the edit dialog when tapped.
    static constexpr int EditableRole = Qt::UserRole + 1;
    // The object key of the row.
    static constexpr int KeyRole = Qt::UserRole + 2;

    // `editable` adds the "Set Value" column. The value texts default to the
    // controller's last known values (see setValueText and currentValueText);
    // a screen with its own source of values passes its own.
    ObjectTableModel(WorkbenchState& state, bool editable, QObject* parent = nullptr);
    ObjectTableModel(WorkbenchState& state, bool editable, ValueText setValue,
                     ValueText currentValue, QObject* parent = nullptr);

    // Shows these objects. Resets the model only when their keys (or the
    // product they come from) differ from the ones shown; otherwise it only
    // refreshes the values.
    void setObjects(const QList<DriveParameter>& objects);
    // Tells the view about every value cell whose text changed since it was
    // last shown, and about the names and headings after a language switch.
    void refreshValues();

    const QList<DriveParameter>& objects() const { return m_objects; }
    bool editable() const { return m_editable; }
    QList<Column> columns() const { return m_columns; }
    int columnOf(Column column) const { return int(m_columns.indexOf(column)); }
    // Widths of the columns in order; 0 for the name, which takes what is left.
    QList<int> columnWidths() const;
    // The row of an object key, or -1.
    int rowOfKey(const QString& key) const;
    // Whether tapping the object's "Set Value" cell (or double-tapping its
    // row) edits it: connected, and the object can be written.
    bool canEdit(int row) const;

    // The controller's last known value of a writable object followed by the
    // pencil while connected, else "—".
    static QString setValueText(const WorkbenchState& state, const DriveParameter& object);
    // The controller's last known value of a readable object, else "—".
    static QString currentValueText(const WorkbenchState& state, const DriveParameter& object);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    // What a row shows; made on the first request for it.
    struct Row {
        bool built = false;
        QString key;
        QString indexLabel;
        QString subIndexLabel;
        QString name;
        QString setValue;
        QString currentValue;
    };

    const Row& row(int row) const;
    QString textOf(const Row& row, int rowNumber, Column column) const;

    WorkbenchState& m_state;
    bool m_editable;
    QList<Column> m_columns;
    ValueText m_setValue;
    ValueText m_currentValue;
    QList<DriveParameter> m_objects;
    QStringList m_keys;
    QString m_product;
    bool m_english;
    // The drive has stopped answering: the values are its last known ones.
    bool m_stale = false;
    mutable QList<Row> m_rows;
};
