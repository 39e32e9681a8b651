#pragma once

#include "drive/drive_scanner.h"

#include <QAbstractTableModel>
#include <QList>

class WorkbenchState;

// The drives a search of the connection dialog found, one row each, in the
// order they answered.
class FoundDriveModel : public QAbstractTableModel {
public:
    enum Column { idColumn, baudColumn, nameColumn, versionColumn, productColumn, kColumns };

    FoundDriveModel(const WorkbenchState& state, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void append(const FoundDrive& drive);
    void clear();
    const FoundDrive& drive(int row) const { return m_drives.at(row); }
    qsizetype size() const { return m_drives.size(); }

    // The headers follow the window's language.
    void followLanguage();

private:
    const WorkbenchState& m_state;
    bool m_english;
    QList<FoundDrive> m_drives;
};
