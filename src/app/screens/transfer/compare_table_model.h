#pragma once

#include "workbench/transfer_session.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>

#include <optional>

class WorkbenchState;

// The transfer list compared with the drive, one row per listed object (a
// key listed twice once): object, the list's value, the drive's value (both
// in the object's unit where its formula converts, else raw), what the
// comparison found, and the object's name. Rows that differ have a background of their own as
// well as their state's words, so that the difference survives a grey print.
// Rows are built when the view first asks for them; a refresh tells the view
// only about the cells whose text changed, and resets only when the listed
// objects change.
class CompareTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum class Column { object, fileValue, driveValue, state, name };

    // The object key of the row.
    static constexpr int KeyRole = Qt::UserRole + 1;
    // True when the row is not known to match: it differs, read back
    // differently or could not be read.
    static constexpr int MismatchRole = Qt::UserRole + 2;

    // Backgrounds of a row that differs, and of one whose read-back after a
    // write differs: light enough for black text, far enough from white and
    // the alternate grey to tell apart on paper.
    static constexpr QRgb kDiffers = 0xFFFFE08A;
    static constexpr QRgb kReadBackDiffers = 0xFFFFB8A8;

    CompareTableModel(WorkbenchState& state, const TransferSession& actions,
                      QObject* parent = nullptr);

    // Follows the list, the comparison and the language.
    void refresh();

    // Widths of the columns in order; 0 for the name, which takes what is left.
    static QList<int> columnWidths();
    static constexpr int kMinimumWidth = 760;

    const QStringList& keys() const { return m_keys; }
    // The row of an object key, or -1.
    int rowOfKey(const QString& key) const { return int(m_keys.indexOf(key)); }

    // The text of a value of the object: through its read formula, with the
    // unit, when the formula converts with what the drive has told so far;
    // raw otherwise.
    static QString valueText(const WorkbenchState& state, const DriveParameter& object, qint64 raw);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    struct Row {
        bool built = false;
        QString object;
        QString name;
        QString fileValue;
        QString driveValue;
        QString driveTip;
        QString stateText;
        QString stateTip;
        std::optional<ComparedValue::State> state;
    };

    Row make(int row) const;
    const Row& row(int row) const;

    WorkbenchState& m_state;
    const TransferSession& m_actions;
    QStringList m_keys;
    QList<qint64> m_values;
    QList<DriveParameter> m_objects;
    QString m_product;
    bool m_english;
    mutable QList<Row> m_rows;
};

// Shows every row, or with "Differences only" just the rows not known to
// match. Rows come and go as the comparison finds them, without a reset.
class CompareFilterModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setDifferencesOnly(bool on);
    bool differencesOnly() const { return m_differencesOnly; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    bool m_differencesOnly = false;
};
